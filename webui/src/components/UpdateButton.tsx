import { Download, Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import {
  APP_TITLE,
  BUTTON_QUESTION_TITLE,
  LATER,
  UPDATE_NOW,
  buttonQuestion,
  desktopUpdateShell,
  failureText,
  installFailureMessage,
  updateFlow,
  type Update,
} from '../update/updateFlow';

/**
 * The title bar's pill offering the update the quiet check found; it reads the
 * page-wide answer once, when it mounts, and shows nothing without an update.
 */
export function UpdateButton() {
  const [update, setUpdate] = useState<Update | null>(null);
  const [installing, setInstalling] = useState(false);
  // Held from the click to the end of the install, so a second quick click
  // neither asks again nor starts a second install beside the first.
  const offering = useRef(false);
  useEffect(() => {
    let alive = true;
    void updateFlow.getAvailableUpdate().then((u) => alive && setUpdate(u));
    return () => {
      alive = false;
    };
  }, []);
  if (!update) return null;

  const offer = async () => {
    if (offering.current) return;
    offering.current = true;
    try {
      const yes = await desktopUpdateShell.ask(buttonQuestion(update), BUTTON_QUESTION_TITLE, UPDATE_NOW, LATER).catch(() => false);
      if (!yes) return;
      setInstalling(true);
      try {
        await updateFlow.installUpdate(update);
      } catch (err) {
        setInstalling(false);
        await desktopUpdateShell.message(installFailureMessage(failureText(err)), APP_TITLE, 'error').catch(() => {});
      }
    } finally {
      offering.current = false;
    }
  };

  return (
    <button
      type="button"
      data-testid="update-button"
      title={`更新到 v${update.version}`}
      disabled={installing}
      onClick={() => void offer()}
      className={`inline-flex items-center gap-1 rounded-full bg-accent px-2 py-0.5 text-[10px] font-bold text-on-accent disabled:cursor-not-allowed ${installing ? '' : 'animate-pulse'}`}
    >
      {installing ? <Loader2 size={11} className="animate-spin" aria-hidden /> : <Download size={11} aria-hidden />}
      {installing ? '更新中…' : `更新 v${update.version}`}
    </button>
  );
}
