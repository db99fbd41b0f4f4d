import { useQuery } from '@tanstack/react-query';
import { Download, Loader2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import { appApi, editApi, mediaRoot, projectsApi } from '../../api/client';
import { qk } from '../../api/queryClient';
import { askConfirm } from '../../stores/confirm';
import { useUnsavedWork } from '../../stores/unsaved';
import { toast } from '../../stores/toast';
import { Button } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { dialog } from '../../shell';
import { ContextMenu, MenuRow, Tool, type Menu } from './editorUi';
import { ExportAssetsMenu, ExportDialog } from './ExportDialog';
import { Lanes } from './Lanes';
import { addImportedMusic, addImportedVideo, addOverlay } from './overlays';
import { Preview, type PreviewHandle } from './Preview';
import { frameAspect, playStart, ZOOM_START } from './stage';
import { Toolbar } from './Toolbar';
import {
  addTrack, deleteClip, deleteTrack, detachAudio, duplicateClip, isUnsaved, lengthLabel, loadTimeline, closeGap, rippleDelete, savePayload,
  setAllTransitions, snapshotOf, splitAt, timelineLength, toggleTrack, type Clip, type Edit,
} from './timeline';

type Busy = null | 'import' | 'subtitle' | 'save';

/** The timeline editor: preview, toolbar and track lanes over one in-memory timeline, saved on request. */
export function EditorScreen() {
  const { t } = useTranslation();
  const { projectId = '' } = useParams();
  // One load per visit: a refetch (window focus, a later save) must never replace edits in progress.
  const timeline = useQuery({
    queryKey: qk.editTimeline(projectId),
    queryFn: () => editApi.get(projectId),
    staleTime: Infinity,
    refetchOnWindowFocus: false,
    gcTime: 0,
  });
  const project = useQuery({ queryKey: qk.project(projectId), queryFn: () => projectsApi.projectGet(projectId) });
  const episodes = useQuery({ queryKey: qk.episodes(projectId), queryFn: () => appApi.episodeList(projectId) });
  const auth = useQuery({ queryKey: qk.authStatus(), queryFn: () => appApi.authStatus() });

  const [edit, setEditState] = useState<Edit>({ clips: [], tracks: [], selected: null });
  const [saved, setSaved] = useState<string | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  // Imports and subtitles make clips (and may be paid): one at a time, from
  // the first press on, so a double click never runs one twice.
  const [, runOnce] = useSingleRun();
  // Auto-import and subtitle generation replace the lists with their result:
  // while one runs the timeline takes no edits, which would be lost.
  const [replacing, setReplacing] = useState(false);
  const frozen = useRef(false);
  const setEdit: typeof setEditState = (change) => {
    if (!frozen.current) setEditState(change);
  };
  // Clips of the timeline as last loaded or stored, which a re-import replaces.
  const storedClips = useRef(0);
  const saving = useRef<Promise<boolean>>(Promise.resolve(true));
  const [playhead, setPlayhead] = useState(0);
  const [zoom, setZoom] = useState(ZOOM_START);
  const [playing, setPlaying] = useState(false);
  const [ready, setReady] = useState(false);
  const [menu, setMenu] = useState<Menu>(null);
  const [subDialog, setSubDialog] = useState<string | null>(null);
  const [exportOpen, setExportOpen] = useState(false);
  const preview = useRef<PreviewHandle | null>(null);
  const loaded = useRef(false);

  useEffect(() => {
    if (loaded.current || !timeline.data) return;
    loaded.current = true;
    const { lists: l, saved: snap } = loadTimeline(timeline.data);
    setEditState({ ...l, selected: null });
    setSaved(snap);
    storedClips.current = l.clips.length;
  }, [timeline.data]);
  useEffect(() => {
    mediaRoot().then(() => setReady(true), () => undefined);
  }, []);

  const lists = { clips: edit.clips, tracks: edit.tracks };
  const opened = saved !== null;
  const dirty = isUnsaved(lists, saved);
  const length = timelineLength(edit.clips);
  const sel = edit.clips.find((c) => c.id === edit.selected);
  const avCount = edit.clips.filter((c) => c.kind === 'av').length;
  const rows = [...edit.tracks].sort((a, b) => b.idx - a.idx);
  const now = () => Date.now();
  const patchClip = (id: string, patch: Partial<Clip>) =>
    setEdit((e) => ({ ...e, clips: e.clips.map((c) => (c.id === id ? { ...c, ...patch } : c)) }));
  const replaceLists = (v: unknown) => {
    const { lists: l, saved: snap } = loadTimeline(v);
    setEditState({ ...l, selected: null });
    setSaved(snap);
    storedClips.current = l.clips.length;
  };
  const whileReplacing = async (kind: Busy, run: () => Promise<void>) => {
    frozen.current = true;
    setReplacing(true);
    setBusy(kind);
    try {
      await run();
    } finally {
      frozen.current = false;
      setReplacing(false);
      setBusy(null);
    }
  };

  const seek = (p: number) => {
    setPlayhead(p);
    if (playing) preview.current?.seek(p);
  };
  const bind = useCallback((h: PreviewHandle) => { preview.current = h; }, []);

  // Saves run one after another, so the last one sent is the one stored.
  const save = (): Promise<boolean> => {
    const sent = snapshotOf(lists);
    const { clips, tracks } = savePayload(lists);
    const run = async () => {
      setBusy('save');
      try {
        await editApi.save(projectId, clips, tracks);
        setSaved(sent);
        storedClips.current = clips.length;
        toast(t('edit.saved'), 'success');
        return true;
      } catch {
        toast(t('errors.unknown'), 'error');
        return false;
      } finally {
        setBusy(null);
      }
    };
    saving.current = saving.current.then(run);
    return saving.current;
  };
  // Nothing on screen is worth keeping while a result is on its way to replace
  // it: subtitles stored the lists first, and an import was agreed to.
  useUnsavedWork(() => dirty && !replacing, save);

  const autoImport = () =>
    runOnce(async () => {
      if (!opened) return;
      const replaces = edit.clips.length > 0 || storedClips.current > 0;
      if (replaces && !(await askConfirm({ message: t('edit.importConfirm') }))) return;
      await whileReplacing('import', async () => {
        try {
          replaceLists(await editApi.autoImport(projectId));
          toast(t('edit.imported'), 'success');
        } catch {
          toast(t('errors.unknown'), 'error');
        }
      });
    });

  // Busy before the file dialog opens: a second press while it is open does nothing.
  const importMedia = (kind: 'video' | 'music') =>
    runOnce(async () => {
      const filters = kind === 'video'
        ? [{ name: t('edit.filterVideo'), extensions: ['mp4', 'mov', 'm4v', 'mkv', 'webm', 'avi'] }]
        : [{ name: t('edit.filterAudio'), extensions: ['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg', 'aif', 'aiff'] }];
      setBusy('import');
      try {
        const path: unknown = await dialog.open({ filters, multiple: false });
        if (typeof path !== 'string' || !path) return;
        const m = (await editApi.importMedia(projectId, path)) as { file_path: string; duration: number };
        const add = kind === 'video' ? addImportedVideo : addImportedMusic;
        setEdit((e) => add(e, m.file_path, Number(m.duration) || 0, now()));
        toast(t(kind === 'video' ? 'edit.videoAdded' : 'edit.bgmAdded'), 'success');
      } catch {
        toast(t(kind === 'video' ? 'edit.videoFail' : 'edit.bgmFail'), 'error');
      } finally {
        setBusy(null);
      }
    });

  const subtitles = (asr: boolean) =>
    runOnce(async () => {
      if (!opened) return;
      if (edit.clips.some((c) => c.kind === 'subtitle') && !(await askConfirm({ message: t('edit.subRegenConfirm') }))) return;
      await whileReplacing('subtitle', async () => {
        try {
          const { clips, tracks } = savePayload(lists);
          await editApi.save(projectId, clips, tracks);
          storedClips.current = clips.length;
          if (asr) toast(t('edit.subAsrRunning'), 'info');
          replaceLists(asr ? await editApi.genSubtitlesAsr(projectId) : await editApi.genSubtitles(projectId));
          toast(t('edit.subGenerated'), 'success');
        } catch (err) {
          const o = (err ?? {}) as { detail?: unknown; message?: unknown; code?: unknown };
          if (asr) {
            const why = o.detail ?? o.message ?? o.code ?? String(err);
            toast(`${t('edit.subAsrFailed')}: ${String(why)}`, 'error');
          } else {
            const text = typeof err === 'string' ? err : String(o.detail ?? '');
            toast(t(text.includes('台词') ? 'edit.subNoDialogue' : 'errors.unknown'), 'warning');
          }
        }
      });
    });

  const play = () => {
    if (playing) return setPlaying(false);
    const t0 = playStart(edit.clips, playhead);
    if (t0 === null) return;
    setPlayhead(t0);
    setPlaying(true);
    preview.current?.play(t0);
  };

  const removeTrack = async (idx: number) => {
    setMenu(null);
    if (edit.clips.some((c) => c.track === idx) && !(await askConfirm({ message: t('edit.delTrackConfirm'), danger: true }))) return;
    setEdit((e) => deleteTrack(e, idx));
  };

  const top = (
    <div className="relative z-40 flex items-center gap-2 border-b border-hair px-5 py-3">
      <h1 className="text-[17px] font-bold">{t('nav.editor')}</h1>
      <Tool icon={<Download size={14} />} label={t('edit.autoImport')} onClick={autoImport} disabled={busy !== null || !opened} spin={busy === 'import'} />
      <div className="flex-1" />
      <Button variant="secondary" dirty={dirty} disabled={busy !== null || (edit.clips.length === 0 && !dirty)} onClick={() => void save()} data-testid="editor-save">
        {t('common.save')}
      </Button>
      <ExportAssetsMenu episodes={episodes.data ?? []} plan={auth.data?.plan ?? 'free'} disabled={busy !== null} />
      <Button disabled={busy !== null || edit.clips.length === 0} onClick={() => setExportOpen(true)} data-testid="editor-export">
        {t('edit.export')}
      </Button>
    </div>
  );

  const exportDialog = (
    <ExportDialog
      projectId={projectId}
      title={project.data?.title}
      lists={lists}
      open={exportOpen}
      onClose={() => setExportOpen(false)}
      onStored={(stored) => {
        setSaved(snapshotOf(stored));
        storedClips.current = stored.clips.length;
      }}
    />
  );

  // A timeline that did not load is never shown as an empty one: an import
  // from there would replace clips the screen has not seen.
  if (!opened) {
    return (
      <div className="flex h-full flex-col" data-screen="EditorScreen">
        {top}
        {timeline.isError && !timeline.isFetching ? (
          <div className="flex flex-1 flex-col items-center justify-center gap-3 text-[13px]" data-testid="editor-load-failed">
            <span className="text-err">{t('edit.loadFailed')}</span>
            <Button variant="secondary" onClick={() => void timeline.refetch()}>{t('common.retry')}</Button>
          </div>
        ) : (
          <div className="flex flex-1 items-center justify-center text-t3"><Loader2 className="animate-spin" size={18} /></div>
        )}
      </div>
    );
  }

  const cover = replacing && (
    <div className="absolute inset-0 z-30 flex items-center justify-center gap-2 bg-app/60 text-[13px] text-t2" data-testid="editor-replacing">
      <Loader2 className="animate-spin text-accent" size={16} />
      {t(busy === 'subtitle' ? 'edit.subtitling' : 'edit.importing')}
    </div>
  );

  if (edit.clips.length === 0) {
    return (
      <div className="relative flex h-full flex-col" data-screen="EditorScreen">
        {top}
        <div className="m-6 flex flex-1 flex-col items-center justify-center gap-3 rounded-xl border border-dashed border-line-btn text-[13px] text-t3" data-testid="editor-empty">
          {t('edit.empty')}
          <Tool icon={<Download size={14} />} label={t('edit.autoImport')} onClick={autoImport} disabled={busy !== null} spin={busy === 'import'} />
        </div>
        {cover}
        {exportDialog}
      </div>
    );
  }

  return (
    <div className="relative flex h-full min-h-0 flex-col" data-screen="EditorScreen">
      {top}
      {cover}
      <Preview
        edit={edit}
        playhead={playhead}
        playing={playing}
        ready={ready}
        aspect={frameAspect(project.data?.aspect_ratio)}
        onPlayhead={setPlayhead}
        onStop={() => setPlaying(false)}
        onSelect={(id) => setEdit((e) => ({ ...e, selected: id }))}
        onClip={patchClip}
        bind={bind}
      />
      <Toolbar
        sel={sel}
        playing={playing}
        playhead={playhead}
        length={length}
        busy={busy}
        avCount={avCount}
        onPlay={play}
        onSplit={() => setEdit((e) => splitAt(e, playhead, now()))}
        onDelete={() => sel && setEdit((e) => deleteClip(e, sel.id))}
        onDetach={() => {
          setEdit((e) => detachAudio(e, now()));
          toast(t('edit.audioDetached'), 'success');
        }}
        onClip={patchClip}
        onZoom={setZoom}
        onImport={(kind) => void importMedia(kind)}
        onAdd={(kind) => setEdit((e) => addOverlay(e, kind, playhead, now(), kind === 'text' ? t('edit.textDefault') : ''))}
        onSubtitles={(asr) => void subtitles(asr)}
        onTransAll={(x) => setEdit((e) => ({ ...e, clips: setAllTransitions(e.clips, x) }))}
      />
      <Lanes
        edit={edit}
        setEdit={setEdit}
        rows={rows}
        zoom={zoom}
        playhead={playhead}
        length={length}
        ready={ready}
        seek={seek}
        onMenu={setMenu}
        onSubtitle={setSubDialog}
      />
      {menu && (
        <ContextMenu menu={menu} onClose={() => setMenu(null)}>
          {menu.clip !== undefined ? (() => {
            const id = menu.clip;
            const c = edit.clips.find((x) => x.id === id);
            const act = (f: () => void) => () => { f(); setMenu(null); };
            return (
              <>
                <MenuRow onClick={act(() => setEdit((e) => splitAt({ ...e, selected: id }, playhead, now())))}>{t('edit.split')}</MenuRow>
                <MenuRow onClick={act(() => setEdit((e) => duplicateClip(e, id, now())))}>{t('edit.ctxDuplicate')}</MenuRow>
                {c?.kind === 'av' && c.muted === 0 && (
                  <MenuRow onClick={act(() => { setEdit((e) => detachAudio({ ...e, selected: id }, now())); toast(t('edit.audioDetached'), 'success'); })}>{t('edit.detachAudio')}</MenuRow>
                )}
                <MenuRow onClick={act(() => setEdit((e) => ({ ...e, clips: closeGap(e.clips, id) })))}>{t('edit.closeGap')}</MenuRow>
                <MenuRow danger onClick={act(() => setEdit((e) => rippleDelete(e, id)))}>{t('edit.rippleDelete')}</MenuRow>
                <MenuRow danger onClick={act(() => setEdit((e) => deleteClip(e, id)))}>{t('edit.delete')}</MenuRow>
              </>
            );
          })() : (() => {
            const idx = menu.track!;
            const tr = edit.tracks.find((x) => x.idx === idx);
            const flip = (flag: 'locked' | 'muted') => () => { setEdit((e) => ({ ...e, tracks: toggleTrack(e.tracks, idx, flag) })); setMenu(null); };
            return (
              <>
                <MenuRow onClick={flip('locked')}>{t(tr?.locked ? 'edit.unlock' : 'edit.lock')}</MenuRow>
                <MenuRow onClick={flip('muted')}>{t(tr?.muted ? 'edit.unmute' : 'edit.mute')}</MenuRow>
                <MenuRow onClick={() => { setEdit((e) => ({ ...e, tracks: addTrack(e.tracks) })); setMenu(null); }}>{t('edit.addTrack')}</MenuRow>
                <MenuRow danger onClick={() => void removeTrack(idx)}>{t('edit.ctxDeleteTrack')}</MenuRow>
              </>
            );
          })()}
        </ContextMenu>
      )}
      {subDialog && (() => {
        const c = edit.clips.find((x) => x.id === subDialog);
        if (!c) return null;
        return (
          <div className="fixed inset-0 z-40 flex items-center justify-center bg-black/55" onClick={() => setSubDialog(null)}>
            <div className="w-[420px] rounded-xl border border-line bg-card p-4" onClick={(e) => e.stopPropagation()}>
              <div className="mb-2 text-[15px] font-bold">{t('edit.editSubtitle')}</div>
              <textarea autoFocus rows={3} className="w-full rounded border border-line-input bg-input p-2 text-[13px]" placeholder={t('edit.subtitlePlaceholder')} value={c.text} onChange={(e) => patchClip(c.id, { text: e.target.value })} />
              <div className="mt-1 flex justify-between text-[11px] text-t3">
                <span>{t('edit.duration')}: {lengthLabel(c)}</span>
                <span>{t('edit.subtitleTip')}</span>
              </div>
              <div className="mt-3 flex justify-end"><Button onClick={() => setSubDialog(null)}>{t('edit.done')}</Button></div>
            </div>
          </div>
        );
      })()}
      {exportDialog}
    </div>
  );
}
