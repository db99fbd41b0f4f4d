import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { EXPORT_PROGRESS, editApi, exportApi, aiApi } from '../../api/client';
import type { Episode } from '../../api/types';
import { Button, Modal } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { dialog, downloadDir, listen, revealInFolder } from '../../shell';
import { toast } from '../../stores/toast';
import { estimateMb, exportFailureKeys, exportFileName, progressOf, targetPath } from './exportVideo';
import { timeLabel } from './stage';
import { savePayload, timelineLength, type Lists } from './timeline';

interface Props {
  projectId: string;
  title: string | undefined;
  lists: Lists;
  open: boolean;
  onClose: () => void;
  /** Told the lists the export stored, so the editor counts them as saved. */
  onStored: (stored: Lists) => void;
}

/** Saves the timeline and renders it to an MP4 in a chosen folder, with the render's progress. */
export function ExportDialog({ projectId, title, lists, open, onClose, onStored }: Props) {
  const { t } = useTranslation();
  const [folder, setFolder] = useState('');
  const [file, setFile] = useState('');
  const [height, setHeight] = useState<720 | 1080>(720);
  const [exporting, runExport] = useSingleRun();
  const [picking, runPick] = useSingleRun();
  const [progress, setProgress] = useState(0);
  const [result, setResult] = useState<string | null>(null);
  const wasOpen = useRef(false);

  useEffect(() => listen(EXPORT_PROGRESS, (p) => {
    const n = progressOf(p);
    if (n !== null) setProgress(n);
  }), []);

  useEffect(() => {
    if (open && !wasOpen.current) {
      setFile(exportFileName(title, new Date()));
      setProgress(0);
      setResult(null);
      if (!folder) downloadDir().then((d) => setFolder((f) => f || String(d ?? '')), () => undefined);
    }
    wasOpen.current = open;
  }, [open, title, folder]);

  const run = () =>
    runExport(async () => {
      if (!folder) return;
      const path = targetPath(folder, file);
      setProgress(0);
      setResult(null);
      try {
        const { clips, tracks } = savePayload(lists);
        await editApi.save(projectId, clips, tracks);
        onStored(lists);
        await editApi.exportVideo(projectId, path, height);
        setProgress(100);
        setResult(path);
      } catch (err) {
        const message = err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string' ? (err as { message: string }).message : '';
        toast(t(exportFailureKeys(err)) + (message ? `: ${message}` : ''), 'error');
      }
    });

  // One folder dialog at a time: a double click must not ask twice.
  const pick = () =>
    runPick(async () => {
      const d = await dialog.folder({ title: t('edit.pickDir') }).catch(() => null);
      if (typeof d === 'string' && d) setFolder(d);
    });

  const length = timelineLength(lists.clips);
  const close = () => !exporting && onClose();
  return (
    <Modal open={open} onClose={close} title={t('edit.exportTitle')} width={460}>
      <div className="space-y-4 text-[13px]" data-testid="export-dialog">
        <div>
          <div className="mb-1 text-t3">{t('edit.exportDir')}</div>
          <div className="flex items-center gap-2">
            <div className="min-w-0 flex-1 truncate rounded border border-line bg-card-deep px-2 py-1.5 font-mono text-[12px]" title={folder} data-testid="export-folder">
              {folder || t('edit.exportDirNone')}
            </div>
            <Button variant="secondary" disabled={exporting || picking} onClick={pick}>{t('edit.choose')}</Button>
          </div>
          <div className="mt-1 text-[12px] text-t3">{t('edit.exportFileName')}: <span className="font-mono" data-testid="export-file">{file}</span></div>
        </div>
        <div className="flex items-center gap-2">
          <span className="text-t3">{t('edit.exportRes')}</span>
          {([720, 1080] as const).map((h) => (
            <Button key={h} variant={h === height ? 'primary' : 'secondary'} disabled={exporting} onClick={() => setHeight(h)}>{h}P</Button>
          ))}
        </div>
        <div className="text-t3">
          {t('edit.exportEst')}: ~{estimateMb(length, height)} MB · {timeLabel(length)}
        </div>
        {(exporting || result) && (
          <div data-testid="export-progress">
            <div className="mb-1 flex justify-between">
              <span className={result ? 'text-ok' : ''}>{result ? t('edit.exportOk') : t('edit.exporting')}</span>
              <span className="font-mono">{progress}%</span>
            </div>
            <div className="h-1.5 overflow-hidden rounded bg-line">
              <div className="h-full bg-accent transition-all" style={{ width: `${progress}%` }} />
            </div>
          </div>
        )}
        <div className="flex justify-end gap-2">
          {result ? (
            <>
              <Button variant="secondary" onClick={() => revealInFolder(result).catch(() => undefined)}>{t('edit.openFolder')}</Button>
              <Button onClick={onClose} data-testid="export-done">{t('edit.done')}</Button>
            </>
          ) : (
            <>
              <Button variant="secondary" disabled={exporting} onClick={close}>{t('common.cancel')}</Button>
              <Button disabled={exporting || !folder} onClick={run} data-testid="export-run">
                {exporting ? t('edit.exporting') : t('edit.export')}
              </Button>
            </>
          )}
        </div>
      </div>
    </Modal>
  );
}

type Side = 'takes' | 'nle' | 'srt';

/** The top bar's drop-down that exports one episode's takes, an editing project or subtitles. */
export function ExportAssetsMenu({ episodes, plan, disabled }: { episodes: Episode[]; plan: string; disabled: boolean }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [chosen, setChosen] = useState('');
  // Busy from the folder dialog on: a second press while it is open exports nothing more.
  const [running, runSide] = useSingleRun();
  const episode = episodes.find((e) => e.id === chosen) ?? episodes[0];

  const run = (side: Side) =>
    runSide(async () => {
      if (!episode) return;
      if (side === 'nle' && plan === 'free') return toast(t('edit.expVipOnly'), 'warning');
      const dir = await dialog.folder({ title: t('edit.pickDir') }).catch(() => null);
      if (typeof dir !== 'string' || !dir) return;
      setOpen(false);
      try {
        if (side === 'takes') {
          const r = await aiApi.exportTakes(episode.id, dir);
          toast(t('edit.expTakesDone', { count: r.exported, skipped: r.skipped }), 'success');
        } else if (side === 'nle') {
          const r = (await exportApi.exportFcpxml(episode.id, dir)) as { exported?: number };
          toast(t('edit.expNleDone', { count: r?.exported ?? 0 }), 'success');
        } else {
          const r = (await exportApi.exportSrt(episode.id, dir)) as { subtitles?: number };
          toast(t('edit.expSrtDone', { count: r?.subtitles ?? 0 }), 'success');
        }
      } catch {
        toast(t('errors.unknown'), 'error');
      }
    });

  const entries: [Side, string, string][] = [
    ['takes', 'edit.expTakes', 'edit.expTakesHint'],
    ['nle', 'edit.expNle', 'edit.expNleHint'],
    ['srt', 'edit.expSrt', 'edit.expSrtHint'],
  ];
  return (
    <div className="relative">
      <Button variant="secondary" disabled={disabled || running || episodes.length === 0} onClick={() => setOpen(!open)}>
        {t('edit.exportAssets')} ▾
      </Button>
      {open && (
        <>
          <div className="fixed inset-0 z-20" onClick={() => setOpen(false)} />
          <div className="absolute right-0 z-30 mt-1 w-72 rounded-lg border border-line bg-card p-1 shadow-lg">
            {episodes.length > 1 && (
              <select className="mb-1 w-full rounded border border-line bg-card-deep p-1 text-[12px]" value={episode?.id} onChange={(e) => setChosen(e.target.value)}>
                {episodes.map((e) => (
                  <option key={e.id} value={e.id}>E{String(e.no).padStart(2, '0')} {e.title ?? ''}</option>
                ))}
              </select>
            )}
            {entries.map(([side, title, hint]) => (
              <button
                key={side}
                type="button"
                disabled={running}
                className="block w-full rounded px-2 py-1.5 text-left hover:bg-navsel disabled:cursor-not-allowed disabled:opacity-45"
                onClick={() => void run(side)}
              >
                <div className="text-[13px] text-t1">
                  {t(title)}
                  {side === 'nle' && plan === 'free' && <span className="ml-1 rounded bg-accent/15 px-1 text-[10px] text-accent">VIP</span>}
                </div>
                <div className="text-[11px] text-t4">{t(hint)}</div>
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
