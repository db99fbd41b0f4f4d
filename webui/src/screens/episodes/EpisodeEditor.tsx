import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { aiApi, appApi, projectsApi } from '../../api/client';
import { aiFailureKeys } from '../../api/failure';
import { qk } from '../../api/queryClient';
import type { Asset, Episode } from '../../api/types';
import { ReviewDialog } from '../../components/review/ReviewDialog';
import { Button, TextInput } from '../../components/ui';
import { askConfirm } from '../../stores/confirm';
import { toast } from '../../stores/toast';
import { useUnsavedWork } from '../../stores/unsaved';
import { AiEpisodeDialog } from './AiEpisodeDialog';
import { characterNames, differ, isDirty, savePatch, textsOf, type EpisodeTexts } from './episodeText';
import { ScriptEditor, type ScriptEditorHandle } from './ScriptEditor';

const BAR_KINDS = ['character', 'scene', 'prop'] as const;

/**
 * One episode's title and script. Created anew for each selected episode, so
 * refreshes of the same episode never overwrite unsaved edits.
 */
export function EpisodeEditor({ episode }: { episode: Episode }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const projectId = episode.project_id;
  const assets = useQuery({ queryKey: qk.assets(projectId, 'all'), queryFn: () => projectsApi.assetList(projectId) });
  const [texts, setTexts] = useState<EpisodeTexts>(() => textsOf(episode));
  const [saving, setSaving] = useState(false);
  const [splitting, setSplitting] = useState(false);
  // The AI dialog's logline while it is open (null when closed): the
  // episode's logline as the user is changing it there.
  const [aiLogline, setAiLogline] = useState<string | null>(null);
  const [reviewOpen, setReviewOpen] = useState(false);
  const script = useRef<ScriptEditorHandle>(null);
  // The texts this editor stored last: the list may not have caught up yet.
  const stored = useRef(textsOf(episode));

  const assetList = assets.isSuccess ? assets.data : undefined;
  const names = useMemo(() => characterNames(assetList), [assetList]);
  const dirty = isDirty(texts, episode);
  const scriptBlank = texts.script.trim() === '';
  const set = (patch: Partial<EpisodeTexts>) => setTexts((cur) => ({ ...cur, ...patch }));
  const refreshEpisodes = () => queryClient.invalidateQueries({ queryKey: qk.episodes(projectId) });

  /** Stores what the editor holds; resolves false when the store refused it. */
  const store = async (held: EpisodeTexts): Promise<boolean> => {
    try {
      await appApi.episodeUpdate(episode.id, savePatch(held));
      stored.current = held;
      await refreshEpisodes();
      return true;
    } catch {
      return false;
    }
  };

  const save = async () => {
    if (saving) return;
    setSaving(true);
    if (await store(texts)) toast(t('episodes.saved'), 'success');
    setSaving(false);
  };

  // Saved on the way out (another episode, a new one, another screen, the
  // window closing), with the logline typed in an open AI dialog, in one
  // store. The user is told either way, since they are about to leave or must stay.
  const held = (): EpisodeTexts => (aiLogline === null ? texts : { ...texts, logline: aiLogline });
  useUnsavedWork(
    () => isDirty(held(), episode) && differ(held(), stored.current),
    async () => {
      const kept = held();
      const ok = await store(kept);
      if (ok) setTexts(kept);
      toast(t(ok ? 'episodes.saved' : 'errors.unknown'), ok ? 'success' : 'error');
      return ok;
    },
  );

  // The review reads the stored script: typed edits are stored first, so the
  // revision it offers is a revision of what the user sees, and adopting it
  // loses nothing that was not already kept.
  const openReview = async () => {
    if (dirty) {
      setSaving(true);
      const stored = await store(texts);
      setSaving(false);
      if (!stored) {
        toast(t('errors.unknown'), 'error');
        return;
      }
    }
    setReviewOpen(true);
  };

  const written = async (next: EpisodeTexts) => {
    setTexts(next);
    await appApi.episodeUpdate(episode.id, savePatch(next));
    stored.current = next;
    await refreshEpisodes();
  };

  const split = async () => {
    const ok = await askConfirm({ title: t('ai.split'), message: t('ai.splitConfirm') });
    if (!ok) return;
    setSplitting(true);
    try {
      const sent = { title: texts.title, logline: texts.logline, script: texts.script };
      await appApi.episodeUpdate(episode.id, sent);
      stored.current = { ...stored.current, ...sent };
      const shots = await aiApi.episodeSplitShots(episode.id);
      toast(t('ai.splitDone', { count: Array.isArray(shots) ? shots.length : 0 }), 'success');
      await Promise.all([queryClient.invalidateQueries({ queryKey: qk.shots() }), refreshEpisodes()]);
      navigate(`/p/${projectId}/shots?ep=${encodeURIComponent(episode.id)}`);
    } catch (err) {
      toast(t(aiFailureKeys(err)), 'error');
      await refreshEpisodes();
    } finally {
      setSplitting(false);
    }
  };

  const byKind = (kind: string): Asset[] => (assetList ?? []).filter((a) => a.kind === kind);

  return (
    <div className="animate-vs-slide flex h-full min-h-0 flex-col p-6" data-testid="episode-editor">
      <div className="mb-4 flex items-center justify-between gap-3">
        <h2 className="min-w-0 truncate text-[19px] font-bold text-t1" data-testid="editor-heading">
          {t('episodes.epNo', { no: episode.no })}
          {texts.title ? ` · ${texts.title}` : ''}
        </h2>
        <div className="flex shrink-0 items-center gap-2">
          <Button variant="secondary" dirty={dirty} disabled={saving} onClick={() => void save()} data-testid="episode-save">
            {t('common.save')}
          </Button>
          <Button variant="secondary" onClick={() => setAiLogline(texts.logline)} data-testid="episode-ai-write">
            {t('ai.createEpisode')}
          </Button>
          <Button variant="secondary" disabled={scriptBlank || saving} onClick={() => void openReview()} data-testid="episode-review">
            {t('review.button')}
          </Button>
          <Button disabled={splitting || scriptBlank} onClick={() => void split()} data-testid="episode-split">
            {splitting ? t('ai.splitting') : t('ai.split')}
          </Button>
        </div>
      </div>

      <label className="mb-1.5 block text-[12px] font-medium text-t3" htmlFor={`ep-title-${episode.id}`}>
        {t('episodes.title')}
      </label>
      <TextInput id={`ep-title-${episode.id}`} name="episode-title" value={texts.title} onChange={(e) => set({ title: e.target.value })} />

      <div className="mt-4 mb-1.5 text-[12px] font-medium text-t3">{t('episodes.script')}</div>
      <div className="mb-2 space-y-1" data-testid="asset-bar">
        {BAR_KINDS.map((kind) => {
          const list = byKind(kind);
          return (
            <div key={kind} className="flex flex-wrap items-center gap-1.5">
              <span className="w-16 shrink-0 text-[11.5px] text-t4">{t(`assets.kinds.${kind}`)}</span>
              {list.length === 0 ? (
                <span className="text-[12px] text-t4">—</span>
              ) : (
                list.map((a) => (
                  <button
                    key={a.id}
                    type="button"
                    title={t('episodes.insertAsset')}
                    onClick={() => script.current?.insertAtCursor(a.name)}
                    className="rounded-md border border-line-btn px-2 py-0.5 text-[12px] text-t2 hover:border-accent hover:text-accent"
                  >
                    {a.name}
                  </button>
                ))
              )}
            </div>
          );
        })}
      </div>

      <ScriptEditor
        ref={script}
        value={texts.script}
        onChange={(next) => set({ script: next })}
        onSave={() => void save()}
        names={names}
        placeholder={t('episodes.scriptPlaceholder')}
      />

      {aiLogline !== null && (
        <AiEpisodeDialog
          episodeId={episode.id}
          texts={texts}
          logline={aiLogline}
          onLogline={setAiLogline}
          onWritten={written}
          onClose={() => setAiLogline(null)}
        />
      )}
      {reviewOpen && (
        <ReviewDialog
          review={() => aiApi.episodeAiReview(episode.id)}
          onApply={(revised) => set({ script: revised })}
          onClose={() => setReviewOpen(false)}
        />
      )}
    </div>
  );
}
