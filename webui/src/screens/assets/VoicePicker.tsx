import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { mediaSrc, voiceApi } from '../../api/client';
import { failureKeys } from '../../api/failure';
import { useSingleRun } from '../../components/useSingleRun';
import { toast } from '../../stores/toast';
import { presetsForGender, type Gender, type VoiceEntry, type VoiceListing } from './assetLook';

const USABLE = new Set(['ready', 'success']);

/** Assigns one voice to a character; presets are filtered by the character's gender. */
export function VoicePicker({
  projectId,
  value,
  onChange,
  listing,
  gender,
}: {
  projectId: string;
  value: string;
  onChange: (voiceId: string) => void;
  listing: VoiceListing;
  gender: Gender;
}) {
  const { t } = useTranslation();
  const audio = useRef<HTMLAudioElement>(null);
  const [previewing, setPreviewing] = useState<string | null>(null);
  // Speech is paid: one preview at a time, whichever row was pressed.
  const [, runPreview] = useSingleRun();
  const presets = presetsForGender(listing.presets, gender);

  const preview = (voice: VoiceEntry) =>
    runPreview(async () => {
      setPreviewing(voice.id);
      try {
        const result = await voiceApi.tts(projectId, t('voice.previewText'), voice.id);
        if (audio.current) {
          audio.current.src = mediaSrc(result.path);
          audio.current.play().catch(() => {});
        }
      } catch (err) {
        toast(t(failureKeys(err)), 'error');
      } finally {
        setPreviewing(null);
      }
    });

  const row = (voice: VoiceEntry | null, sub?: string) => {
    const id = voice?.id ?? '';
    const chosen = id === value;
    return (
      <div
        key={id || 'none'}
        role="button"
        tabIndex={0}
        data-testid="voice-row"
        data-voice-id={id}
        onClick={() => onChange(id)}
        onKeyDown={(e) => e.key === 'Enter' && onChange(id)}
        className={`flex cursor-pointer items-center gap-2.5 rounded-lg border px-2.5 py-1.5 ${chosen ? 'border-accent bg-accent/10' : 'border-transparent hover:bg-white/5'}`}
      >
        <span
          className={`flex h-4 w-4 shrink-0 items-center justify-center rounded-full border text-[10px] ${chosen ? 'border-accent bg-accent text-on-accent' : 'border-line-btn'}`}
        >
          {chosen ? '✓' : ''}
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate text-[12.5px] text-t1">
            {voice ? voice.name : t('assets.voiceNone')}
            {voice?.status && !USABLE.has(voice.status) && <span className="ml-1 text-info">({voice.status})</span>}
          </span>
          {sub && <span className="block truncate text-[11px] text-t4">{sub}</span>}
        </span>
        {voice && (
          <button
            type="button"
            title={t('voice.preview')}
            disabled={previewing !== null}
            onClick={(e) => {
              e.stopPropagation();
              void preview(voice);
            }}
            className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full border border-line-btn text-[10px] text-t2 disabled:opacity-45"
          >
            {previewing === voice.id ? <span className="h-3 w-3 animate-spin rounded-full border border-t3 border-t-transparent" /> : '▶'}
          </button>
        )}
      </div>
    );
  };

  return (
    <div className="max-h-[208px] overflow-y-auto rounded-xl border border-line p-1.5" data-testid="voice-picker">
      {row(null)}
      {listing.cloned.length > 0 && <div className="px-2.5 pb-1 pt-2 text-[11px] text-t4">{t('assets.voiceCloned')}</div>}
      {listing.cloned.map((v) => row(v))}
      {presets.length > 0 && <div className="px-2.5 pb-1 pt-2 text-[11px] text-t4">{t('assets.voicePreset')}</div>}
      {presets.map((v) => row(v, [v.gender, v.tag].filter(Boolean).join(' · ')))}
      <audio ref={audio} className="hidden" />
    </div>
  );
}
