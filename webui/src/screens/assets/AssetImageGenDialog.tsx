import { useQueryClient } from '@tanstack/react-query';
import { Check, ZoomIn } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { mediaRoot, appApi } from '../../api/client';
import { failureKeys } from '../../api/failure';
import { qk } from '../../api/queryClient';
import type { Asset } from '../../api/types';
import { Button, Modal } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { IMAGE_EXTENSIONS } from '../../images/picture';
import { dialog } from '../../shell';
import { toast } from '../../stores/toast';
import { Picture } from './picture';
import { CostEstimateBadge } from './CostEstimateBadge';
import { GenerationTips } from './GenerationTips';
import { assetBasePrompt, assetImageViews, taskIdOf, type ImageView } from './imageSet';
import { saveImageSet } from './imageSetSave';
import { watchGenTaskResult } from './useGenTask';

type Quality = 'standard' | 'hd';

/** Gives an asset its pictures by AI in two steps: a base picture, then the set of views made from it. */
export function AssetImageGenDialog({ asset, onClose, onDone }: { asset: Asset; onClose: () => void; onDone: () => void }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const views = assetImageViews(asset.kind, asset.desc_prompt);
  const [step, setStep] = useState<1 | 2>(1);
  const [mode, setMode] = useState<'text' | 'image'>('text');
  const [refUrl, setRefUrl] = useState<string | null>(null);
  const [uploading, runUpload] = useSingleRun();
  const [count, setCount] = useState(1);
  const [quality, setQuality] = useState<Quality>('standard');
  const [baseTask, setBaseTask] = useState<string | undefined>();
  const [picked, setPicked] = useState<string | null>(null);
  const [viewTasks, setViewTasks] = useState<Record<string, string> | null>(null);
  const [generating, runGenerate] = useSingleRun();
  const [, runSequence] = useSingleRun();
  const [saving, runSave] = useSingleRun();
  // Cleared when the dialog closes: the view sequence sends nothing after that.
  const open = useRef(true);
  const [large, setLarge] = useState<string | null>(null);
  const [ready, setReady] = useState(false);
  const n = mode === 'image' ? 1 : count;
  const base = watchGenTaskResult(baseTask, n);

  useEffect(() => {
    mediaRoot()
      .then(() => setReady(true))
      .catch(() => {});
  }, []);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const generate = () =>
    runGenerate(async () => {
      try {
        const answer = await appApi.assetGenImages(asset.id, assetBasePrompt(asset.kind, asset.desc_prompt), mode === 'image' && refUrl ? [refUrl] : undefined, n, quality);
        setBaseTask(taskIdOf(answer));
        setPicked(null);
      } catch (err) {
        toast(t(failureKeys(err)), 'error');
      }
    });

  // Busy from the file dialog on, so a second click cannot open a second dialog and upload twice.
  const upload = () =>
    runUpload(async () => {
      const file = await dialog.open({ filters: [{ name: 'Images', extensions: IMAGE_EXTENSIONS }] }).catch(() => null);
      const path = Array.isArray(file) ? file[0] : file;
      if (!path) return;
      try {
        setRefUrl(await appApi.uploadImageCloud(path));
      } catch {
        toast(t('errors.unknown'), 'error');
      }
    });

  const genView = (view: ImageView) => appApi.assetGenImages(asset.id, view.prompt, [picked ?? ''], 1, quality).then(taskIdOf);

  // One sequence at a time: pressing next while one runs shows it rather than
  // starting another. Once the dialog is closed the sequence sends nothing more.
  const startSet = () => {
    setStep(2);
    void runSequence(async () => {
      setViewTasks(null);
      const tasks: Record<string, string> = {};
      for (const view of views) {
        if (!open.current) return;
        try {
          tasks[view.key] = await genView(view);
        } catch {
          // The tile offers a retry.
        }
      }
      if (open.current) setViewTasks(tasks);
    });
  };

  const retry = async (view: ImageView) => {
    try {
      const id = await genView(view);
      setViewTasks((m) => ({ ...(m ?? {}), [view.key]: id }));
    } catch (err) {
      toast(t(failureKeys(err)), 'error');
    }
  };

  const confirm = () =>
    runSave(async () => {
      try {
        const added = await saveImageSet(asset.id, views, viewTasks ?? {});
        await queryClient.invalidateQueries({ queryKey: qk.assets(asset.project_id) });
        if (added.pictures === 0 && !added.avatar) {
          toast(t('gen.doneNone'), 'warning');
        } else {
          toast(t('gen.doneSome', { count: added.pictures + (added.avatar ? 1 : 0) }), 'success');
          onDone();
        }
      } catch {
        toast(t('errors.unknown'), 'error');
      }
    });

  const header = (num: number, label: string) => (
    <div className="flex items-center gap-2">
      <span
        className={`flex h-6 w-6 items-center justify-center rounded-full text-[11px] ${
          step === num ? 'bg-accent text-on-accent' : step > num ? 'bg-ok text-on-accent' : 'bg-line text-t3'
        }`}
      >
        {num}
      </span>
      <span className={`text-[13px] ${step === num ? 'text-t1' : 'text-t4'}`}>{label}</span>
    </div>
  );
  const pill = (on: boolean) => `rounded-md border px-3 py-1 text-[12px] ${on ? 'border-accent text-t1' : 'border-line-btn text-t3'}`;

  return (
    <Modal open onClose={onClose} title={t('gen.title')} width={680}>
      <div className="mb-4 flex items-center gap-3" data-testid="image-set-dialog" data-step={step}>
        {header(1, t('gen.step1'))}
        <div className="h-px flex-1 bg-line" />
        {header(2, t('gen.step2'))}
      </div>

      {step === 1 ? (
        <div className="flex flex-col gap-3">
          <div className="flex gap-2">
            <button type="button" className={pill(mode === 'text')} onClick={() => setMode('text')}>
              {t('gen.byText')}
            </button>
            <button type="button" className={pill(mode === 'image')} onClick={() => setMode('image')}>
              {t('gen.byImage')}
            </button>
          </div>
          {mode === 'image' && (
            <div className="flex items-center gap-3">
              <Button variant="secondary" disabled={uploading} onClick={upload}>
                {uploading ? t('gen.uploading') : t('gen.uploadRef')}
              </Button>
              {refUrl && <Picture path={refUrl} className="h-12 w-12 rounded-md object-cover" />}
            </div>
          )}
          <div className="flex items-center gap-2 text-[12px] text-t3">
            <span>{t('gen.quality')}</span>
            {(['standard', 'hd'] as Quality[]).map((q) => (
              <button key={q} type="button" className={pill(quality === q)} onClick={() => setQuality(q)}>
                {t(`gen.quality_${q}`)}
              </button>
            ))}
          </div>
          <div className="flex items-center gap-2 text-[12px] text-t3">
            <span>{t('gen.count')}</span>
            {mode === 'text' ? (
              [1, 2, 4].map((c) => (
                <button key={c} type="button" className={pill(count === c)} onClick={() => setCount(c)}>
                  {c}
                </button>
              ))
            ) : (
              <span>{t('gen.oneByRef')}</span>
            )}
            <span className="ml-auto">{t('assets.willCost')}</span>
            <CostEstimateBadge kind="image" params={{ n, quality }} />
          </div>
          <Button data-testid="gen-base" disabled={generating || (mode === 'image' && !refUrl)} onClick={() => void generate()}>
            {baseTask ? t('gen.regen') : t('gen.generate')}
          </Button>
          {baseTask && (
            <div>
              <div className="mb-2 text-[12px] text-t3">{t('gen.pickOne')}</div>
              {base.failed ? (
                <div className="flex items-center gap-3 text-[13px] text-err" data-testid="gen-failed">
                  {t('gen.failed')}
                  <Button variant="secondary" data-testid="gen-base-retry" disabled={generating} onClick={() => void generate()}>
                    {t('gen.regen')}
                  </Button>
                </div>
              ) : !base.done ? (
                <GenerationTips full />
              ) : (
                <div className="grid grid-cols-4 gap-2">
                  {base.takes.map((take) => (
                    <div
                      key={take.id}
                      role="button"
                      tabIndex={0}
                      data-testid="gen-take"
                      onClick={() => setPicked(take.file_path)}
                      onKeyDown={(e) => e.key === 'Enter' && setPicked(take.file_path)}
                      className={`group relative aspect-square cursor-pointer overflow-hidden rounded-lg border-2 ${picked === take.file_path ? 'border-accent' : 'border-transparent'}`}
                    >
                      {ready && <Picture path={take.file_path} className="h-full w-full object-cover" />}
                      {picked === take.file_path && (
                        <span className="absolute right-1 top-1 rounded-full bg-accent p-0.5 text-on-accent">
                          <Check size={11} />
                        </span>
                      )}
                      <button
                        type="button"
                        title={t('gen.viewLarge')}
                        onClick={(e) => {
                          e.stopPropagation();
                          setLarge(take.file_path);
                        }}
                        className="absolute bottom-1 right-1 hidden rounded bg-black/70 p-0.5 text-t1 group-hover:block"
                      >
                        <ZoomIn size={12} />
                      </button>
                    </div>
                  ))}
                </div>
              )}
            </div>
          )}
          <div className="mt-2 flex justify-end gap-2">
            <Button variant="secondary" onClick={onClose}>
              {t('common.cancel')}
            </Button>
            <Button data-testid="gen-next" disabled={!picked} onClick={startSet}>
              {t('gen.next')}
            </Button>
          </div>
        </div>
      ) : (
        <div className="flex flex-col gap-3">
          <div className="flex items-center gap-2 text-[12px] text-t3">
            <span>{t('gen.step2Hint')}</span>
            <span className="ml-auto">{t('assets.willCost')}</span>
            <CostEstimateBadge kind="image" params={{ n: views.length, quality }} />
          </div>
          <div
            className={views.length === 1 ? 'mx-auto grid w-full max-w-[300px]' : 'grid grid-cols-3 gap-3'}
          >
            {views.map((view) => (
              <ImageSetViewTile
                key={view.key}
                view={view}
                taskId={viewTasks ? viewTasks[view.key] : undefined}
                pending={viewTasks === null}
                mediaReady={ready}
                onRetry={() => retry(view)}
                onZoom={setLarge}
              />
            ))}
          </div>
          {!saving && <GenerationTips />}
          <div className="mt-2 flex justify-end gap-2">
            <Button variant="secondary" disabled={saving} onClick={() => setStep(1)}>
              {t('gen.back')}
            </Button>
            <Button data-testid="gen-confirm" disabled={saving} onClick={() => void confirm()}>
              {saving ? t('gen.saving') : t('gen.confirm')}
            </Button>
          </div>
        </div>
      )}
      {large && (
        <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/85" role="presentation" onClick={() => setLarge(null)}>
          <Picture path={large} className="max-h-full max-w-full" />
        </div>
      )}
    </Modal>
  );
}

/**
 * One view of the set. A view whose request failed, or whose task failed or
 * was canceled, shows the failure with a retry instead of waiting forever.
 */
export function ImageSetViewTile({
  view,
  taskId,
  pending,
  mediaReady,
  onRetry,
  onZoom,
}: {
  view: ImageView;
  taskId: string | undefined;
  pending: boolean;
  mediaReady: boolean;
  onRetry: () => Promise<void>;
  onZoom: (path: string) => void;
}) {
  const { t } = useTranslation();
  const [retrying, runRetry] = useSingleRun();
  const retry = () => void runRetry(onRetry);
  const watch = watchGenTaskResult(taskId, 1);
  const take = watch.takes[0];
  const failed = watch.failed || (!pending && !taskId);
  return (
    <div data-testid="view-tile" data-view={view.key}>
      <div className="mb-1.5 flex items-center gap-1.5 text-[12px] text-t2">
        {t(view.label)}
        {view.primary && <span className="text-accent">{t('assets.primaryMark')}</span>}
        {view.isAvatar && <span className="text-info">{t('gen.viewAvatar')}</span>}
      </div>
      <div className="group relative aspect-square overflow-hidden rounded-lg bg-card-deep">
        {failed ? (
          <button
            type="button"
            data-testid="view-failed"
            disabled={retrying}
            onClick={retry}
            className="flex h-full w-full flex-col items-center justify-center gap-2 text-[12.5px] text-err"
          >
            {t('gen.failed')}
            <span className="rounded-full border border-err/50 px-2 py-0.5 text-[11px]">{t('gen.regen')}</span>
          </button>
        ) : take && mediaReady ? (
          <>
            <Picture path={take.file_path}
              title={t('gen.viewLarge')}
              data-testid="view-picture"
              onClick={() => onZoom(take.file_path)}
              className="h-full w-full cursor-zoom-in object-cover"
            />
            <button
              type="button"
              title={t('gen.regen')}
              data-testid="view-regen"
              disabled={retrying}
              onClick={retry}
              className="absolute bottom-1 right-1 hidden rounded bg-black/70 px-1.5 text-[11px] text-t1 group-hover:block"
            >
              ↻
            </button>
          </>
        ) : (
          <div className="flex h-full items-center justify-center">
            <span className="h-5 w-5 animate-spin rounded-full border-2 border-accent border-t-transparent" />
          </div>
        )}
      </div>
    </div>
  );
}
