import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Check, Copy, Download, Loader2, ShieldCheck, Sparkles, Trash2, Wand2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { aiApi, appApi, exportApi, projectsApi, mediaRoot, mediaSrc, parseRefImages } from '../../api/client';
import { failureKeys } from '../../api/failure';
import { ESTIMATE_STALE_MS, qk } from '../../api/queryClient';
import type { Asset, AssetKind, GenMode, ShotDetail, Take } from '../../api/types';
import { CreditsPill } from '../../components/CreditsPill';
import { ReviewDialog } from '../../components/review/ReviewDialog';
import { Button, TextArea } from '../../components/ui';
import { StillVideo } from '../../components/StillVideo';
import { pathInFolder } from '../../components/fileName';
import { useSingleRun } from '../../components/useSingleRun';
import { dialog, downloadDir } from '../../shell';
import { askConfirm } from '../../stores/confirm';
import { toast } from '../../stores/toast';
import { useUnsavedWork } from '../../stores/unsaved';
import { exportFailureKeys } from '../editor/exportVideo';
import {
  changedFields,
  continuityTake,
  estimateShotDuration,
  insertAt,
  isGenerating,
  mentionText,
  removeMentions,
  sliderBounds,
  takeFileName,
  takeNumber,
  togglePick,
} from './shotCard';
import { sceneLabel, shotLabel } from './shotList';
import { useShotWrites } from './useShotWrites';

const SEGMENT_COLOR: Record<string, string> = {
  style: 'text-info',
  scene: 'text-info',
  character: 'text-accent',
  prop: 'text-prop',
  action: 'text-t1',
  dialogue: 'text-accent-hi',
  negative: 'text-err',
};

const GROUPS: { kind: AssetKind; label: string }[] = [
  { kind: 'character', label: 'shots.cast' },
  { kind: 'scene', label: 'shots.set' },
  { kind: 'prop', label: 'shots.props' },
];

const MODES: GenMode[] = ['t2v', 'i2v_firstframe', 'multimodal'];

/** The picture of an asset tile: the avatar in `extra`, else the primary reference image, else the first. */
function tilePicture(asset: Asset): string | null {
  try {
    const extra = asset.extra ? JSON.parse(asset.extra) : null;
    if (extra && typeof extra.avatar === 'string' && extra.avatar) return extra.avatar;
  } catch {
    // Text that is not JSON carries no avatar.
  }
  const refs = parseRefImages(asset.ref_images);
  return (refs.find((r) => r.primary) ?? refs[0])?.path ?? null;
}

/**
 * A field's caption; once the field's text failed to store, the failure and a
 * retry at its right, in the caption's own line so nothing below it moves.
 */
function FieldLabel({ label, failed, retrying, onRetry }: { label: string; failed: boolean; retrying: boolean; onRetry: () => void }) {
  const { t } = useTranslation();
  return (
    <span className="mb-1.5 flex items-baseline gap-2 text-[12px]">
      <span className="font-medium text-t3">{label}</span>
      {failed && (
        <span className="ml-auto flex items-baseline gap-2 text-err" role="alert" data-testid="shot-save-failed">
          {t('shots.saveFailed')}
          <button type="button" disabled={retrying} onClick={onRetry} className="font-medium underline disabled:opacity-45" data-testid="shot-save-retry">
            {t('common.retry')}
          </button>
        </span>
      )}
    </span>
  );
}

interface ShotCardProps {
  shot: ShotDetail;
  projectId: string;
  prevShotId?: string;
}

/** The editor of one shot: assets, texts, prompt, duration, generation and takes. */
export function ShotCard({ shot, projectId, prevShotId }: ShotCardProps) {
  const { t } = useTranslation();
  const qc = useQueryClient();
  const [action, setAction] = useState(shot.action_prompt ?? '');
  const [dialogue, setDialogue] = useState(shot.dialogue ?? '');
  const [override, setOverride] = useState<string | null>(null);
  const [mediaReady, setMediaReady] = useState(false);
  const [continuePrev, setContinuePrev] = useState(false);
  const [duration, setDuration] = useState(shot.duration_s);
  const [reviewOpen, setReviewOpen] = useState(false);
  const [actionFocused, setActionFocused] = useState(false);
  const [submitting, runGenerate] = useSingleRun();
  const [reviewPreparing, runReview] = useSingleRun();
  const [, runSaveTake] = useSingleRun();
  const [retrying, runRetry] = useSingleRun();
  const [deleting, setDeleting] = useState(false);
  const actionRef = useRef<HTMLTextAreaElement>(null);
  // The picks last sent and not yet seen in the stored shot: a quick second
  // pick starts from them, never from the shot as last loaded.
  const sentPicks = useRef<string[] | null>(null);
  const [shownPicks, setShownPicks] = useState<string[] | null>(null);

  useEffect(() => {
    let alive = true;
    mediaRoot().then(
      () => alive && setMediaReady(true),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  const settings = useQuery({ queryKey: qk.settings(), queryFn: () => appApi.settingsGet() });
  const models = useQuery({ queryKey: qk.aiModels(), queryFn: () => appApi.aiModels() });
  const assets = useQuery({ queryKey: [...qk.assets(projectId), 'all'], queryFn: () => projectsApi.assetList(projectId) });
  const storedPicks = (shot.assets ?? []).map((a) => a.asset_id);
  const picked = shownPicks ?? storedPicks;
  const compose = useQuery({
    queryKey: qk.compose(shot.id, storedPicks.join(','), shot.action_prompt, shot.dialogue),
    queryFn: () => appApi.shotComposePrompt(shot.id),
  });
  const takes = useQuery({ queryKey: qk.takes(shot.id), queryFn: () => appApi.takeList(shot.id) });
  const estimate = useQuery({
    queryKey: qk.estimateVideo(duration),
    queryFn: () => appApi.aiEstimate('video', { duration_s: duration }) as Promise<{ credits?: number; balance?: number; sufficient?: boolean }>,
    retry: false,
    staleTime: ESTIMATE_STALE_MS,
  });

  const { min, max } = sliderBounds(models.data, settings.data?.model_video);
  const generating = isGenerating(shot.last_task_status);
  const insufficient = estimate.data?.sufficient === false;
  const refCount = compose.data?.ref_images.length ?? 0;
  const refLimit = compose.data?.ref_limit ?? 4;
  const truncated = (compose.data?.truncated.length ?? 0) > 0;
  const projectAssets = assets.data ?? [];

  const refresh = useCallback(
    () => Promise.all([qc.invalidateQueries({ queryKey: qk.shots(shot.episode_id) }), qc.invalidateQueries({ queryKey: qk.compose(shot.id) })]),
    [qc, shot.episode_id, shot.id],
  );

  // A failed save keeps the typed text in its field, marked, with a retry.
  const writes = useShotWrites(shot, refresh, () => toast(t('shots.saveFailed'), 'error'));
  const { save, stored, pending } = writes;
  const unsavedFields = () => changedFields({ action_prompt: action, dialogue, duration_s: duration }, stored.current);

  const setPicks = (ids: string[]) => {
    sentPicks.current = ids;
    setShownPicks(ids);
    return writes.setPicks(ids).then(async (ok) => {
      await refresh();
      // Once the last picks sent are stored (or refused), the stored shot shows them.
      if (sentPicks.current === ids) {
        sentPicks.current = null;
        setShownPicks(null);
      }
      return ok;
    });
  };
  const latestPicks = () => sentPicks.current ?? storedPicks;

  const toggle = (asset: Asset) => void setPicks(togglePick(latestPicks(), asset, projectAssets));

  const mention = (asset: Asset) => {
    const field = actionRef.current;
    if (latestPicks().includes(asset.id)) {
      const next = removeMentions(action, asset);
      if (next !== action) {
        setAction(next);
        void save({ action_prompt: next });
      }
      toggle(asset);
      return;
    }
    const { text, caret } = insertAt(action, mentionText(asset), field?.selectionStart ?? null, field?.selectionEnd ?? null);
    setAction(text);
    void save({ action_prompt: text });
    void setPicks([...latestPicks(), asset.id]);
    requestAnimationFrame(() => field?.setSelectionRange(caret, caret));
  };

  const saveDuration = (value: number) => {
    if (value !== stored.current.duration_s) void save({ duration_s: value });
  };

  const estimateDuration = () => {
    const value = estimateShotDuration(dialogue, action, max);
    setDuration(value);
    saveDuration(value);
  };

  /**
   * Stores every field of this shot, since the generation and the review read the stored shot:
   * saves on their way are awaited, and text whose save failed earlier is sent again. Answers
   * false when any save failed (the failure is already shown).
   */
  const storeFields = async () => {
    const saves = [...pending.current];
    const card = { action_prompt: action, dialogue, duration_s: duration };
    for (const field of unsavedFields()) saves.push(save({ [field]: card[field] }));
    return !(await Promise.all(saves)).includes(false);
  };

  // Typed text not yet stored (or still on its way) is asked about before the
  // card goes: another shot, another screen, the window closing.
  useUnsavedWork(() => pending.current.size > 0 || unsavedFields().length > 0, storeFields, writes.settling);
  const failedFields = unsavedFields().filter((f) => writes.failed.has(f));
  const retry = () => runRetry(storeFields);

  const openReview = () =>
    runReview(async () => {
      if (await storeFields()) setReviewOpen(true);
    });

  const generate = () =>
    runGenerate(async () => {
      try {
        if (!(await storeFields())) return;
        let frame: string | undefined;
        if (continuePrev && prevShotId) {
          try {
            const prev = continuityTake(await appApi.takeList(prevShotId));
            if (prev) {
              const { extractLastFrame } = await import('../../images/lastFrame');
              frame = await extractLastFrame(mediaSrc(prev.file_path));
            }
          } catch {
            toast(t('shots.continueFail'), 'warning');
            frame = undefined;
          }
        }
        await appApi.shotGenerate(shot.id, override ?? undefined, frame);
        toast(t('shots.generating'), 'info');
        refresh();
        void qc.invalidateQueries({ queryKey: qk.tasks() });
      } catch (err) {
        toast(t(failureKeys(err)), 'error');
      }
    });

  const selectTake = async (take: Take) => {
    try {
      await appApi.takeSelect(shot.id, shot.selected_take_id === take.id ? null : take.id);
    } catch {
      toast(t('errors.unknown'), 'error');
    }
    refresh();
  };

  // Busy from the save dialog on: a double click must not ask twice and copy twice.
  const saveTake = (take: Take, no: number) =>
    runSaveTake(async () => {
      try {
        const folder = await downloadDir().catch(() => '');
        const dest = await dialog.save({
          defaultPath: pathInFolder(String(folder ?? ''), takeFileName(shot.shot_no, no)),
          filters: [{ name: t('edit.filterVideo'), extensions: ['mp4'] }],
        });
        if (!dest) return;
        await exportApi.saveTakeFile(take.file_path, dest);
        toast(t('shots.downloaded'), 'success');
      } catch (err) {
        toast(t(exportFailureKeys(err)), 'error');
      }
    });

  const remove = async () => {
    const yes = await askConfirm({ title: t('shots.delete'), message: t('shots.deleteConfirm'), danger: true });
    if (!yes) return;
    setDeleting(true);
    try {
      await appApi.shotDelete(shot.id);
      toast(t('shots.deleted'), 'success');
      void qc.invalidateQueries({ queryKey: qk.shots(shot.episode_id) });
    } catch {
      toast(t('errors.unknown'), 'error');
    } finally {
      setDeleting(false);
    }
  };

  const copyPrompt = () => {
    void navigator.clipboard?.writeText(override ?? compose.data?.text ?? '').catch(() => undefined);
    toast(t('shots.copied'), 'success');
  };

  const takeList = takes.data ?? [];

  return (
    <div className="animate-vs-slide space-y-5 p-6" data-testid="shot-card">
      <header className="flex items-center gap-3">
        <h2 className="font-mono text-[19px] font-bold text-accent">{shotLabel(shot.shot_no)}</h2>
        <span className="font-mono text-[13px] text-t3">
          {sceneLabel(shot.scene_no)} · {duration}s
        </span>
        <div className="ml-auto flex gap-2">
          <Button variant="secondary" disabled={reviewPreparing} onClick={() => void openReview()} data-testid="shot-review">
            <ShieldCheck size={14} aria-hidden />
            {t('review.button')}
          </Button>
          <Button variant="danger" onClick={() => void remove()} disabled={deleting} data-testid="shot-delete">
            <Trash2 size={14} aria-hidden />
            {t('shots.delete')}
          </Button>
        </div>
      </header>

      <p className="text-[12px] text-t3" data-testid="shot-hint">
        {t(actionFocused ? 'shots.tapToMention' : 'shots.tapToToggle')}
        {continuePrev && prevShotId ? (
          <span className="ml-2 text-info">{t('shots.refFirstFrame')}</span>
        ) : (
          <span className={`ml-2 ${refCount > refLimit ? 'text-err' : ''}`}>{t('shots.refMax4', { n: refCount, limit: refLimit })}</span>
        )}
      </p>

      {GROUPS.map((g) => {
        const list = projectAssets.filter((a) => a.kind === g.kind);
        if (list.length === 0) return null;
        return (
          <section key={g.kind} data-testid={`asset-group-${g.kind}`}>
            <div className="mb-2 text-[11px] font-semibold tracking-wider text-t4">{t(g.label)}</div>
            <div className="flex flex-wrap gap-2.5">
              {list.map((a) => {
                const on = picked.includes(a.id);
                const pic = mediaReady ? tilePicture(a) : null;
                const tip = actionFocused ? t(on ? 'shots.tapToRemove' : 'shots.tapToMention') : on ? t('shots.inShot') : a.name;
                return (
                  <button
                    key={a.id}
                    type="button"
                    title={tip}
                    data-testid="asset-tile"
                    data-picked={on}
                    onMouseDown={(e) => {
                      if (!actionFocused) return;
                      e.preventDefault();
                      mention(a);
                    }}
                    onClick={() => !actionFocused && toggle(a)}
                    className={`relative w-[76px] overflow-hidden rounded-lg border-2 text-left transition ${on ? 'border-accent' : 'border-line opacity-45 grayscale'}`}
                  >
                    <div className="flex aspect-square items-center justify-center bg-card-deep text-[13px] text-t2">
                      {pic && mediaSrc(pic) ? <img src={mediaSrc(pic)} alt="" className="h-full w-full object-cover" /> : a.name.slice(0, 3)}
                    </div>
                    <div className="absolute inset-x-0 bottom-0 truncate bg-black/70 px-1 py-0.5 text-[10.5px] text-t1">{a.name}</div>
                    {on && (
                      <span className="absolute top-1 right-1 rounded-full bg-accent p-0.5 text-on-accent">
                        <Check size={10} aria-hidden />
                      </span>
                    )}
                  </button>
                );
              })}
            </div>
          </section>
        );
      })}

      <section className="space-y-3 rounded-xl border border-line bg-card p-4">
        <label className="block">
          <FieldLabel label={t('shots.action')} failed={failedFields.includes('action_prompt')} retrying={retrying} onRetry={retry} />
          <TextArea
            ref={actionRef}
            rows={3}
            name="action"
            value={action}
            placeholder={t('shots.actionPlaceholder')}
            onChange={(e) => setAction(e.target.value)}
            onFocus={() => setActionFocused(true)}
            onBlur={() => {
              setActionFocused(false);
              if (action !== stored.current.action_prompt) void save({ action_prompt: action });
            }}
            aria-invalid={failedFields.includes('action_prompt') || undefined}
            className={failedFields.includes('action_prompt') ? 'border-err!' : undefined}
          />
        </label>
        <label className="block">
          <FieldLabel label={t('shots.dialogue')} failed={failedFields.includes('dialogue')} retrying={retrying} onRetry={retry} />
          <TextArea
            rows={2}
            name="dialogue"
            value={dialogue}
            onChange={(e) => setDialogue(e.target.value)}
            onBlur={() => dialogue !== stored.current.dialogue && void save({ dialogue })}
            aria-invalid={failedFields.includes('dialogue') || undefined}
            className={failedFields.includes('dialogue') ? 'border-err!' : undefined}
          />
        </label>

        <div className="flex items-center gap-2">
          <span className="mr-1 text-[12px] text-t3">{t('shots.genMode')}</span>
          {MODES.map((m) => (
            <button
              key={m}
              type="button"
              onClick={() => m !== shot.gen_mode && void save({ gen_mode: m })}
              className={`rounded-full border px-3 py-1 text-[12px] ${shot.gen_mode === m ? 'border-accent bg-accent text-on-accent' : 'border-line-btn text-t2 hover:text-t1'}`}
            >
              {t(`shots.modes.${m}`)}
            </button>
          ))}
        </div>
      </section>

      <section className="rounded-xl border border-accent/60 bg-card-deep p-4" data-testid="prompt-preview">
        <div className="mb-2 flex items-center gap-2">
          <Wand2 size={14} className="text-accent" aria-hidden />
          <span className="text-[13px] font-semibold text-t1">{t('shots.promptPreview')}</span>
          <div className="ml-auto flex gap-1.5">
            <Button
              variant="ghost"
              className={`px-2 py-1 text-[12px] ${override !== null ? 'text-accent' : ''}`}
              onClick={() => setOverride(override === null ? (compose.data?.text ?? '') : null)}
              data-testid="prompt-override"
            >
              {t(override === null ? 'shots.override' : 'shots.restoreAuto')}
            </Button>
            <Button variant="ghost" className="px-2 py-1 text-[12px]" onClick={copyPrompt}>
              <Copy size={12} aria-hidden />
              {t('common.copy')}
            </Button>
          </div>
        </div>
        {override !== null ? (
          <>
            <TextArea rows={6} value={override} onChange={(e) => setOverride(e.target.value)} data-testid="override-field" />
            <p className="mt-1.5 text-[12px] text-err">{t('shots.overrideWarn')}</p>
          </>
        ) : (compose.data?.segments.length ?? 0) > 0 ? (
          <div className="space-y-1 font-mono text-[12.5px] leading-relaxed">
            {compose.data!.segments.map((s, i) => (
              <div key={i} data-segment={s.kind} className={SEGMENT_COLOR[s.kind] ?? 'text-t2'}>
                {s.text}
              </div>
            ))}
          </div>
        ) : (
          <p className="text-[12.5px] text-t4">{t('shots.actionPlaceholder')}</p>
        )}
        <div className="mt-3 text-[11.5px] text-t4">
          {t('shots.refAssembly')} ·{' '}
          <span className={truncated ? 'text-err' : ''}>{t('shots.refCount', { n: refCount, limit: refLimit })}</span>
          {truncated && <span className="ml-2 text-err">{t('shots.truncatedWarn', { names: compose.data!.truncated.join(t('shots.nameSeparator')) })}</span>}
        </div>
      </section>

      {prevShotId && (
        <label className={`flex cursor-pointer items-center gap-2 text-[12.5px] ${continuePrev ? 'text-accent' : 'text-t3'}`}>
          <input type="checkbox" checked={continuePrev} onChange={(e) => setContinuePrev(e.target.checked)} className="accent-accent" />
          {t('shots.continuePrev')}
        </label>
      )}

      <div className="flex items-center gap-3">
        <div className="w-[248px] shrink-0 rounded-xl border border-line bg-card px-3 py-2">
          <div className="flex items-center text-[12px] text-t3">
            {t('shots.duration')}
            <span className="ml-auto">
              <CreditsPill value={estimate.data?.credits ?? '—'} size={12} className="text-[#4d9bf5]" />
            </span>
          </div>
          <div className="flex items-center gap-2">
            <input
              type="range"
              min={min}
              max={max}
              step={1}
              value={Math.min(max, Math.max(min, duration))}
              onChange={(e) => setDuration(Number(e.target.value))}
              onMouseUp={(e) => saveDuration(Number(e.currentTarget.value))}
              onKeyUp={(e) => saveDuration(Number(e.currentTarget.value))}
              onTouchEnd={(e) => saveDuration(Number(e.currentTarget.value))}
              className="flex-1 accent-accent"
              data-testid="duration-slider"
            />
            <span className="w-8 text-right font-mono text-[12px] text-t1">{duration}s</span>
          </div>
        </div>
        <Button variant="secondary" title={t('shots.estimateDurHint')} onClick={estimateDuration}>
          <Sparkles size={14} aria-hidden />
          {t('shots.estimateDur')}
        </Button>
        <Button className="flex-1 py-2.5" onClick={() => void generate()} disabled={submitting || generating || insufficient} data-testid="shot-generate">
          {(submitting || generating) && <Loader2 size={14} className="animate-spin" aria-hidden />}
          {t(generating ? 'shots.generating' : 'shots.generate')}
        </Button>
      </div>
      {insufficient && <p className="text-center text-[12.5px] text-err">{t('shots.insufficient', { balance: estimate.data?.balance ?? 0 })}</p>}

      <section data-testid="takes">
        <div className="mb-2 text-[11px] font-semibold tracking-wider text-t4">{t('shots.takes')}</div>
        {takeList.length === 0 ? (
          <div className="rounded-xl border border-dashed border-line p-6 text-center text-[12.5px] text-t4">{t('shots.noTakes')}</div>
        ) : (
          <div className="grid grid-cols-[repeat(auto-fill,minmax(168px,1fr))] gap-3">
            {takeList.map((take, i) => {
              const no = takeNumber(takeList.length, i);
              const on = shot.selected_take_id === take.id;
              return (
                <div key={take.id} data-testid="take-card" data-selected={on} className={`overflow-hidden rounded-xl border-2 bg-card ${on ? 'border-accent' : 'border-line'}`}>
                  <div className="flex aspect-[9/16] items-center justify-center bg-black">
                    {mediaReady && mediaSrc(take.file_path) && <StillVideo src={mediaSrc(take.file_path)} controls className="h-full w-full object-contain" data-testid="take-video" />}
                  </div>
                  <div className="flex items-center gap-1.5 px-2 py-1.5">
                    <span className="font-mono text-[12px] text-t1">Take {no}</span>
                    <button type="button" title={t('shots.download')} onClick={() => void saveTake(take, no)} className="text-t3 hover:text-t1" data-testid="take-save">
                      <Download size={13} aria-hidden />
                    </button>
                    <button
                      type="button"
                      onClick={() => void selectTake(take)}
                      className={`ml-auto text-[11.5px] ${on ? 'text-accent' : 'text-t3 hover:text-t1'}`}
                      data-testid="take-select"
                    >
                      {t(on ? 'shots.selected' : 'shots.select')}
                    </button>
                  </div>
                </div>
              );
            })}
          </div>
        )}
      </section>

      {reviewOpen && (
        <ReviewDialog
          review={() => aiApi.shotAiReview(shot.id)}
          onClose={() => setReviewOpen(false)}
          onApply={(revised) => {
            setAction(revised);
            void save({ action_prompt: revised });
          }}
        />
      )}
    </div>
  );
}
