import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { appApi, errorCode, hasErrorCode, mediaSrc, projectsApi, voiceApi } from '../../api/client';
import { failureKeys } from '../../api/failure';
import { qk } from '../../api/queryClient';
import { Badge, Button, TextInput } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { dialog } from '../../shell';
import { askConfirm } from '../../stores/confirm';
import { toast } from '../../stores/toast';
import { readVoiceListing, type VoiceEntry } from './assetLook';
import { CostEstimateBadge } from './CostEstimateBadge';
import { EMOTIONS, statusBadgeColor, statusKey, voiceAssetInput } from './voiceLook';

/** The voices tab: cloning, then the user's cloned voices, then the service's presets. */
export function VoiceLibrary({ projectId }: { projectId: string }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const voices = useQuery({ queryKey: qk.voices(), queryFn: () => voiceApi.list(), retry: false });
  const refresh = () => void queryClient.invalidateQueries({ queryKey: qk.voices() });

  if (voices.isError) {
    const key = hasErrorCode(voices.error) ? `errors.${errorCode(voices.error)}` : 'voice.notConfigured';
    return (
      <div className="p-10 text-center text-[13px] text-t3" data-testid="voices-failed">
        {t([key, 'voice.notConfigured'])}
      </div>
    );
  }
  if (voices.isPending) return <div className="p-10 text-center text-[13px] text-t4">{t('common.loading')}</div>;
  const listing = readVoiceListing(voices.data);
  const grid = { gridTemplateColumns: 'repeat(auto-fill, minmax(300px, 1fr))' };
  return (
    <div className="flex flex-col gap-5" data-testid="voice-library">
      <VoiceCloneCard onCloned={refresh} />
      {listing.cloned.length > 0 && (
        <div>
          <h2 className="mb-3 text-[14px] font-bold text-t1">{t('voice.cloned')}</h2>
          <div className="grid gap-3" style={grid}>
            {listing.cloned.map((v) => (
              <VoiceCard key={v.id} voice={{ ...v, gender: '', tag: '' }} projectId={projectId} onSaved={refresh} />
            ))}
          </div>
        </div>
      )}
      <div>
        <h2 className="mb-3 text-[14px] font-bold text-t1">{t('voice.presets')}</h2>
        <div className="grid gap-3" style={grid}>
          {listing.presets.map((v) => (
            <VoiceCard key={v.id} voice={v} projectId={projectId} onSaved={refresh} />
          ))}
        </div>
      </div>
    </div>
  );
}

/** One voice: hear it at a speed and emotion, or keep it as a voice asset of the project. */
export function VoiceCard({ voice, projectId, onSaved }: { voice: VoiceEntry; projectId: string; onSaved: () => void }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const audio = useRef<HTMLAudioElement>(null);
  const [speed, setSpeed] = useState(1);
  const [emotion, setEmotion] = useState('');
  // Both synthesise speech, which is paid: once per press.
  const [previewing, runPreview] = useSingleRun();
  const [binding, runBind] = useSingleRun();
  const locked = voice.status === 'training' || voice.status === 'failed';
  const sentence = t('voice.previewText');
  const synth = () => voiceApi.tts(projectId, sentence, voice.id, speed, emotion);

  const preview = () =>
    runPreview(async () => {
      try {
        const { path } = await synth();
        if (audio.current) {
          audio.current.src = mediaSrc(path);
          audio.current.play().catch(() => {});
        }
      } catch (err) {
        toast(t(failureKeys(err)), 'error');
      }
    });

  const bind = () =>
    runBind(async () => {
      try {
        const { path } = await synth();
        await projectsApi.assetCreate(voiceAssetInput(projectId, voice, speed, emotion, path));
        await queryClient.invalidateQueries({ queryKey: qk.assets(projectId) });
        toast(t('voice.bound', { name: voice.name }), 'success');
        onSaved();
      } catch {
        toast(t('errors.unknown'), 'error');
      }
    });

  return (
    <div className="rounded-xl border border-line bg-card p-4" data-testid="voice-card">
      <div className="mb-3 flex items-center gap-2">
        <span className="truncate text-[14px] font-bold text-t1">{voice.name}</span>
        {voice.gender && <Badge color={voice.gender === 'female' ? 'prop' : 'info'}>{t([`voice.${voice.gender}`, voice.gender])}</Badge>}
        {voice.status && <Badge color={statusBadgeColor(voice.status)}>{t([statusKey(voice.status), voice.status])}</Badge>}
        {voice.tag && <span className="ml-auto truncate text-[11px] text-t4">{voice.tag}</span>}
      </div>
      <div className="mb-3 flex items-center gap-2 text-[12px] text-t3">
        <span>{t('voice.speed')}</span>
        <input
          type="range"
          min={0.7}
          max={1.5}
          step={0.1}
          value={speed}
          disabled={locked}
          onChange={(e) => setSpeed(Math.round(Number(e.target.value) * 10) / 10)}
          className="w-24 accent-[var(--color-accent)]"
        />
        <span className="w-7 font-mono">{speed.toFixed(1)}</span>
        <select
          value={emotion}
          disabled={locked}
          onChange={(e) => setEmotion(e.target.value)}
          className="ml-auto rounded-md border border-line-input bg-input px-2 py-1 text-[12px] text-t1"
        >
          {EMOTIONS.map((e) => (
            <option key={e} value={e}>
              {t(`voice.emotions.${e}`)}
            </option>
          ))}
        </select>
      </div>
      <div className="flex items-center gap-2">
        <Button variant="secondary" className="px-3 py-1.5 text-[12px]" disabled={locked || previewing} onClick={preview}>
          {previewing ? t('voice.previewing') : `▶ ${t('voice.preview')}`}
        </Button>
        <CostEstimateBadge kind="tts" params={{ chars: [...sentence].length }} />
        <Button className="ml-auto px-3 py-1.5 text-[12px]" disabled={locked || binding} onClick={bind}>
          {t('voice.bind')}
        </Button>
      </div>
      <audio ref={audio} className="hidden" />
    </div>
  );
}

/** Starts training a voice from a recording the user picks. */
export function VoiceCloneCard({ onCloned }: { onCloned: () => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const [running, runClone] = useSingleRun();

  // Busy from the file dialog on: a second click must not open a second dialog and clone twice.
  const clone = () =>
    runClone(async () => {
      const trimmed = name.trim();
      if (!trimmed) {
        toast(t('voice.nameNeeded'), 'warning');
        return;
      }
      const file = await dialog.open({ filters: [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a'] }] }).catch(() => null);
      const path = Array.isArray(file) ? file[0] : file;
      if (!path) return;
      try {
        const estimate = (await appApi.aiEstimate('voice_clone').catch(() => null)) as { credits?: number } | null;
        if (estimate && typeof estimate.credits === 'number') {
          if (!(await askConfirm({ message: t('voice.cloneConfirm', { credits: estimate.credits }) }))) return;
        }
        await voiceApi.clone(trimmed, path);
        toast(t('voice.cloneStarted'), 'success');
        setName('');
        onCloned();
      } catch (err) {
        toast(t(failureKeys(err)), 'error');
      }
    });

  return (
    <div className="rounded-xl border border-line bg-card p-4" data-testid="voice-clone">
      <div className="mb-1 flex items-center gap-2">
        <span className="text-[14px] font-bold text-t1">{t('voice.clone')}</span>
        <span className="ml-auto text-[11.5px] text-t4">{t('assets.willCost')}</span>
        <CostEstimateBadge kind="voice_clone" />
      </div>
      <div className="mb-3 text-[12px] text-t4">{t('voice.cloneHint')}</div>
      <div className="flex gap-2">
        <TextInput name="clone-name" placeholder={t('voice.cloneName')} value={name} onChange={(e) => setName(e.target.value)} />
        <Button className="shrink-0" data-testid="clone-upload" disabled={running} onClick={() => void clone()}>
          {t('voice.cloneUpload')}
        </Button>
      </div>
    </div>
  );
}
