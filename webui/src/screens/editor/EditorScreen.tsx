import { useQuery } from '@tanstack/react-query';
import {
  Captions, ChevronDown, EyeOff, Film, Lock, Music, Pause, Play, Plus, Scissors, Sparkles, Trash2, Type, Unlink, Volume2, VolumeX,
  ZoomIn, ZoomOut, Grid3x3, Loader2, Download,
} from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import { appApi, editApi, mediaRoot, mediaSrc, projectsApi } from '../../api/client';
import { qk } from '../../api/queryClient';
import { askConfirm } from '../../stores/confirm';
import { useUnsavedWork } from '../../stores/unsaved';
import { toast } from '../../stores/toast';
import { Button } from '../../components/ui';
import { StillVideo } from '../../components/StillVideo';
import { useSingleRun } from '../../components/useSingleRun';
import { dialog } from '../../shell';
import { ExportAssetsMenu, ExportDialog } from './ExportDialog';
import { FONTS, addImportedMusic, addImportedVideo, addOverlay, readMosaic, readText, writeMosaic, writeText } from './overlays';
import { Preview, type PreviewHandle } from './Preview';
import { blockWidth, frameAspect, hidesWhenMuted, laneWidth, playStart, rulerTicks, timeLabel, zoomIn, zoomOut, ZOOM_START } from './stage';
import {
  TRANSITIONS, addTrack, clipLength, closeGap, deleteClip, deleteTrack, detachAudio, duplicateClip, isUnsaved, loadTimeline,
  hasAvBefore, isLocked, isMuted, moveClip, rippleDelete, savePayload, setAllTransitions, setTransition, snapshotOf, splitAt,
  timelineLength, toggleTrack, trimEnd, trimStart, volumeFromPercent, type Clip, type Edit,
} from './timeline';

type Busy = null | 'import' | 'subtitle' | 'save';
type Menu = null | { x: number; y: number; clip?: string; track?: number };
type ClipDrag = { id: string; mode: 'move' | 'left' | 'right'; x0: number; start0: number; in0: number; out0: number };

const ROW = 40;
const RULER = 24;

function Tool({ icon, label, onClick, disabled, spin, danger, title, active }: {
  icon: ReactNode; label?: string; onClick?: () => void; disabled?: boolean; spin?: boolean; danger?: boolean; title?: string; active?: boolean;
}) {
  return (
    <button
      type="button"
      title={title ?? label}
      disabled={disabled}
      onClick={onClick}
      className={`flex h-8 items-center gap-1.5 rounded-md border border-line-btn px-2.5 text-[12px] disabled:opacity-40 ${
        danger ? 'hover:text-err' : 'hover:text-t1'} ${active ? 'text-accent' : 'text-t2'}`}
    >
      <span className={`flex h-3.5 w-3.5 items-center ${spin ? 'animate-spin' : ''}`}>{spin ? <Loader2 size={14} /> : icon}</span>
      {label}
    </button>
  );
}

const TINT: Record<string, string> = {
  audio: 'bg-ok/25 text-ok', subtitle: 'bg-info/30 text-info', text: 'bg-accent/25 text-accent', mosaic: 'bg-prop/30 text-prop',
};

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
  const [popup, setPopup] = useState<null | 'volume' | 'subtitle' | 'transAll' | { trans: string }>(null);
  const [subDialog, setSubDialog] = useState<string | null>(null);
  const [exportOpen, setExportOpen] = useState(false);
  const drag = useRef<ClipDrag | null>(null);
  const headDrag = useRef(false);
  const lanes = useRef<HTMLDivElement>(null);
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
      setPopup(null);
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

  // Lane gestures
  const laneLeft = () => (lanes.current?.querySelector('[data-lane-area]') as HTMLElement | null)?.getBoundingClientRect();
  const startDrag = (e: ReactPointerEvent, c: Clip, mode: ClipDrag['mode']) => {
    e.stopPropagation();
    setEdit((x) => ({ ...x, selected: c.id }));
    if (isLocked(edit.tracks, c.track) || e.button !== 0) return;
    // The block keeps the capture across tracks: blocks are laid out by row, never remounted by a move.
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    drag.current = { id: c.id, mode, x0: e.clientX, start0: c.start_s, in0: c.in_s, out0: c.out_s ?? c.src_duration };
  };
  const onLaneMove = (e: ReactPointerEvent) => {
    const area = laneLeft();
    if (!area) return;
    if (headDrag.current) return seek(Math.max(0, (e.clientX - area.left) / zoom));
    const d = drag.current;
    if (!d) return;
    const g = { id: d.id, dx: e.clientX - d.x0, z: zoom, playhead, start0: d.start0, in0: d.in0, out0: d.out0 };
    if (d.mode === 'move') {
      const row = Math.min(rows.length - 1, Math.max(0, Math.floor((e.clientY - area.top - RULER) / ROW)));
      const target = rows[row]?.idx ?? 0;
      setEdit((x) => ({ ...x, clips: moveClip(x.clips, g, target) }));
    } else {
      setEdit((x) => ({ ...x, clips: (d.mode === 'left' ? trimStart : trimEnd)(x.clips, g) }));
    }
  };
  const endDrag = () => {
    drag.current = null;
    headDrag.current = false;
  };
  // A drag ends on a release anywhere in the window, on a cancelled pointer, and on Escape.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && endDrag();
    window.addEventListener('pointerup', endDrag);
    window.addEventListener('pointercancel', endDrag);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('pointerup', endDrag);
      window.removeEventListener('pointercancel', endDrag);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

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
    <ExportDialog projectId={projectId} title={project.data?.title} lists={lists} open={exportOpen} onClose={() => setExportOpen(false)} />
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

  const textP = sel?.kind === 'text' ? readText(sel.text) : null;
  const mosaicP = sel?.kind === 'mosaic' ? readMosaic(sel.text) : null;
  const soundless = !sel || sel.kind === 'subtitle' || sel.kind === 'mosaic' || sel.kind === 'text';
  const transLabel = (x: string) => t(`edit.trans.${x}`);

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
      {/* Two rows of fixed height that never wrap: selecting a clip only fills the end of the second row. */}
      <div className="border-y border-hair px-4 py-1" data-testid="editor-toolbar">
        <div className="flex h-10 items-center gap-1.5 overflow-x-auto whitespace-nowrap">
          <Tool icon={playing ? <Pause size={14} /> : <Play size={14} />} label={t(playing ? 'edit.pause' : 'edit.playAll')} onClick={play} />
          <Tool icon={<Scissors size={14} />} label={t('edit.split')} disabled={!sel} onClick={() => setEdit((e) => splitAt(e, playhead, now()))} />
          <Tool icon={<Trash2 size={14} />} label={t('edit.delete')} danger disabled={!sel} onClick={() => sel && setEdit((e) => deleteClip(e, sel.id))} />
          <Tool
            icon={<Unlink size={14} />}
            label={t('edit.detachAudio')}
            disabled={!(sel?.kind === 'av' && sel.muted === 0)}
            onClick={() => {
              setEdit((e) => detachAudio(e, now()));
              toast(t('edit.audioDetached'), 'success');
            }}
          />
          <Tool
            icon={sel?.muted ? <VolumeX size={14} /> : <Volume2 size={14} />}
            label={t(sel?.muted ? 'edit.unmuteClip' : 'edit.muteClip')}
            disabled={soundless}
            onClick={() => sel && patchClip(sel.id, { muted: sel.muted ? 0 : 1 })}
          />
          <div className="relative">
            <Tool icon={<Volume2 size={14} />} label={sel && !soundless ? `${Math.round(sel.volume * 100)}%` : t('edit.volume')} disabled={soundless} onClick={() => setPopup(popup === 'volume' ? null : 'volume')} />
            {popup === 'volume' && sel && (
              <Popover onClose={() => setPopup(null)}>
                <div className="flex items-center gap-2 p-2 text-[12px]">
                  {t('edit.volume')} <span className="w-10 font-mono">{Math.round(sel.volume * 100)}%</span>
                  <input type="range" min={0} max={200} step={5} value={Math.round(sel.volume * 100)} onChange={(e) => patchClip(sel.id, { volume: volumeFromPercent(Number(e.target.value)) })} />
                </div>
              </Popover>
            )}
          </div>
          <Tool icon={<ZoomOut size={14} />} title="-" onClick={() => setZoom(zoomOut)} />
          <Tool icon={<ZoomIn size={14} />} title="+" onClick={() => setZoom(zoomIn)} />
          <div className="ml-auto font-mono text-[12px] text-t3" data-testid="editor-time">{timeLabel(playhead)} / {timeLabel(length)}</div>
        </div>
        <div className="flex h-10 items-center gap-1.5 overflow-x-auto whitespace-nowrap">
          <Tool icon={<Film size={14} />} label={t('edit.uploadVideo')} disabled={busy !== null} onClick={() => void importMedia('video')} />
          <Tool icon={<Type size={14} />} label={t('edit.addText')} onClick={() => setEdit((e) => addOverlay(e, 'text', playhead, now(), t('edit.textDefault')))} />
          <Tool icon={<Music size={14} />} label={t('edit.bgm')} disabled={busy !== null} spin={busy === 'import'} onClick={() => void importMedia('music')} />
          <Tool icon={<Grid3x3 size={14} />} label={t('edit.mosaic')} disabled={avCount === 0} onClick={() => setEdit((e) => addOverlay(e, 'mosaic', playhead, now(), ''))} />
          <div className="relative">
            <Tool icon={<Captions size={14} />} label={`${t('edit.autoSubtitle')}`} disabled={busy !== null} spin={busy === 'subtitle'} onClick={() => setPopup(popup === 'subtitle' ? null : 'subtitle')} />
            {popup === 'subtitle' && (
              <Popover onClose={() => setPopup(null)}>
                {([[true, 'edit.subByAsr', 'edit.subByAsrHint'], [false, 'edit.subByScript', 'edit.subByScriptHint']] as const).map(([asr, title, hint]) => (
                  <button key={title} type="button" className="block w-64 rounded px-2 py-1.5 text-left hover:bg-navsel" onClick={() => void subtitles(asr)}>
                    <div className="text-[13px]">{t(title)}</div>
                    <div className="text-[11px] text-t4">{t(hint)}</div>
                  </button>
                ))}
              </Popover>
            )}
          </div>
          <div className="relative">
            <Tool icon={<ChevronDown size={14} />} label={t('edit.transAll')} disabled={busy !== null || avCount < 2} onClick={() => setPopup(popup === 'transAll' ? null : 'transAll')} />
            {popup === 'transAll' && (
              <Popover onClose={() => setPopup(null)}>
                {TRANSITIONS.map((x) => (
                  <MenuRow key={x} onClick={() => { setEdit((e) => ({ ...e, clips: setAllTransitions(e.clips, x) })); setPopup(null); }}>{transLabel(x)}</MenuRow>
                ))}
              </Popover>
            )}
          </div>
          {textP && sel && (
            <div className="flex items-center gap-1.5 text-[12px]" data-testid="text-inspector">
              <input className="h-8 w-32 rounded border border-line-input bg-input px-2" placeholder={t('edit.textContent')} value={textP.content} onChange={(e) => patchClip(sel.id, { text: writeText(sel.text, { content: e.target.value }) })} />
              <select className="h-8 rounded border border-line-input bg-input px-1" value={textP.font} onChange={(e) => patchClip(sel.id, { text: writeText(sel.text, { font: e.target.value }) })}>
                {FONTS.map((f) => <option key={f.key} value={f.key}>{t(f.labelKey)}</option>)}
              </select>
              {t('edit.textSize')}
              <input type="range" min={2} max={20} value={Math.round(textP.size * 100)} onChange={(e) => patchClip(sel.id, { text: writeText(sel.text, { size: Number(e.target.value) / 100 }) })} />
              <span className="w-5 font-mono">{Math.round(textP.size * 100)}</span>
              <input type="color" title={t('edit.textColor')} value={textP.color} onChange={(e) => patchClip(sel.id, { text: writeText(sel.text, { color: e.target.value }) })} />
            </div>
          )}
          {mosaicP && sel && (
            <div className="flex items-center gap-1.5 text-[12px]" data-testid="mosaic-inspector">
              <Tool icon={<Grid3x3 size={14} />} label={t(mosaicP.shape === 'rect' ? 'edit.mosaicRect' : 'edit.mosaicCircle')} onClick={() => patchClip(sel.id, { text: writeMosaic(sel.text, { shape: mosaicP.shape === 'rect' ? 'circle' : 'rect' }) })} />
              <Tool icon={<Sparkles size={14} />} label={t(mosaicP.style === 'pixel' ? 'edit.mosaicPixel' : 'edit.mosaicBlur')} onClick={() => patchClip(sel.id, { text: writeMosaic(sel.text, { style: mosaicP.style === 'pixel' ? 'blur' : 'pixel' }) })} />
              {t('edit.mosaicStrength')}
              <input type="range" min={3} max={40} value={Math.round(mosaicP.strength * 100)} onChange={(e) => patchClip(sel.id, { text: writeMosaic(sel.text, { strength: Number(e.target.value) / 100 }) })} />
              <span className="w-5 font-mono">{Math.round(mosaicP.strength * 100)}</span>
            </div>
          )}
        </div>
      </div>
      <div ref={lanes} className="relative min-h-0 flex-1 overflow-auto" onPointerMove={onLaneMove} onPointerUp={endDrag} data-testid="editor-lanes">
        <div className="flex" style={{ width: 92 + laneWidth(length, zoom) }}>
          <div className="sticky left-0 z-20 w-[92px] shrink-0 border-r border-hair bg-side">
            <div style={{ height: RULER }} />
            {rows.map((tr) => (
              <div
                key={tr.idx}
                className="flex items-center gap-1 border-b border-hair px-2 text-[11px] text-t3"
                style={{ height: ROW }}
                title={t('edit.trackCtxHint')}
                onContextMenu={(e) => { e.preventDefault(); setMenu({ x: e.clientX, y: e.clientY, track: tr.idx }); }}
              >
                <span className="w-7 font-mono">T{tr.idx}</span>
                <button type="button" title={t('edit.lock')} className={tr.locked ? 'text-accent' : ''} onClick={() => setEdit((e) => ({ ...e, tracks: toggleTrack(e.tracks, tr.idx, 'locked') }))}><Lock size={13} /></button>
                <button type="button" title={t('edit.mute')} className={tr.muted ? 'text-err' : ''} onClick={() => setEdit((e) => ({ ...e, tracks: toggleTrack(e.tracks, tr.idx, 'muted') }))}>{tr.muted ? <VolumeX size={13} /> : <Volume2 size={13} />}</button>
              </div>
            ))}
            <button type="button" title={t('edit.addTrack')} className="m-2 text-t3 hover:text-t1" onClick={() => setEdit((e) => ({ ...e, tracks: addTrack(e.tracks) }))}><Plus size={14} /></button>
          </div>
          <div data-lane-area className="relative" style={{ width: laneWidth(length, zoom) }}>
            <div className="relative cursor-pointer border-b border-hair" style={{ height: RULER }} data-testid="editor-ruler"
              onClick={(e) => seek(Math.max(0, (e.clientX - e.currentTarget.getBoundingClientRect().left) / zoom))}>
              {rulerTicks(length).map((s) => (
                <span key={s} className="absolute top-1 border-l border-line pl-1 font-mono text-[10px] text-t4" style={{ left: s * zoom }}>{timeLabel(s)}</span>
              ))}
            </div>
            {rows.map((tr) => (
              <div
                key={tr.idx}
                className="relative border-b border-hair"
                style={{ height: ROW }}
                data-track={tr.idx}
                onContextMenu={(e) => { e.preventDefault(); setMenu({ x: e.clientX, y: e.clientY, track: tr.idx }); }}
              >
                {edit.clips.filter((c) => c.track === tr.idx && hasAvBefore(edit.clips, c)).map((c) => (
                  <div key={`tr-${c.id}`} className="absolute top-[11px] z-10" style={{ left: c.start_s * zoom - 9 }}>
                    <button
                      type="button"
                      title={transLabel(c.transition)}
                      className={`flex h-[18px] w-[18px] items-center justify-center rounded border border-dashed border-line-btn bg-card ${c.transition === 'none' ? 'text-t4' : 'text-accent'}`}
                      onClick={() => setPopup(typeof popup === 'object' && popup?.trans === c.id ? null : { trans: c.id })}
                    >
                      {c.transition === 'none' ? <Plus size={11} /> : <Sparkles size={11} />}
                    </button>
                    {typeof popup === 'object' && popup?.trans === c.id && (
                      <Popover onClose={() => setPopup(null)}>
                        {TRANSITIONS.map((x) => (
                          <MenuRow key={x} accent={x === c.transition} onClick={() => { setEdit((e) => ({ ...e, clips: setTransition(e.clips, c.id, x) })); setPopup(null); }}>{transLabel(x)}</MenuRow>
                        ))}
                      </Popover>
                    )}
                  </div>
                ))}
              </div>
            ))}
            <div className="pointer-events-none absolute inset-x-0" style={{ top: RULER }}>
              {edit.clips.map((c) => {
                const row = rows.findIndex((tr) => tr.idx === c.track);
                if (row < 0) return null;
                return (
                  <ClipBlock
                    key={c.id}
                    clip={c}
                    top={row * ROW}
                    zoom={zoom}
                    locked={isLocked(edit.tracks, c.track)}
                    hidden={hidesWhenMuted(c) && isMuted(edit.tracks, c.track)}
                    selected={edit.selected === c.id}
                    ready={ready}
                    onDown={(e, mode) => startDrag(e, c, mode)}
                    onLost={endDrag}
                    onMenu={(e) => { e.preventDefault(); e.stopPropagation(); setEdit((x) => ({ ...x, selected: c.id })); setMenu({ x: e.clientX, y: e.clientY, clip: c.id }); }}
                    onDouble={() => c.kind === 'subtitle' && setSubDialog(c.id)}
                  />
                );
              })}
            </div>
            <div className="pointer-events-none absolute top-0 bottom-0 w-px bg-accent" style={{ left: playhead * zoom }} data-testid="editor-playhead">
              <div className="pointer-events-auto absolute -left-[5px] top-0 h-3 w-[11px] cursor-ew-resize rounded-b bg-accent"
                onPointerDown={(e) => { e.stopPropagation(); lanes.current?.setPointerCapture?.(e.pointerId); headDrag.current = true; }} />
            </div>
          </div>
        </div>
      </div>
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
                <span>{t('edit.duration')}: {clipLength(c).toFixed(1)}s</span>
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

/** A small menu under its trigger, placed on the window so that a toolbar or lanes that scroll cannot clip it. */
function Popover({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  const mark = useRef<HTMLSpanElement>(null);
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const r = mark.current?.parentElement?.getBoundingClientRect();
    if (r) setAt({ left: Math.max(0, Math.min(r.left, window.innerWidth - 280)), top: r.bottom + 4 });
  }, []);
  return (
    <>
      <span ref={mark} hidden />
      <div className="fixed inset-0 z-20" onClick={onClose} />
      <div className="fixed z-30 rounded-lg border border-line bg-card p-1 shadow-lg" style={at ?? { visibility: 'hidden' }}>{children}</div>
    </>
  );
}

function MenuRow({ onClick, danger, accent, children }: { onClick: () => void; danger?: boolean; accent?: boolean; children: ReactNode }) {
  return (
    <button type="button" onClick={onClick} className={`block w-full whitespace-nowrap rounded px-3 py-1.5 text-left text-[12.5px] hover:bg-navsel ${danger ? 'text-err' : accent ? 'text-accent' : 'text-t2'}`}>
      {children}
    </button>
  );
}

function ContextMenu({ menu, onClose, children }: { menu: NonNullable<Menu>; onClose: () => void; children: ReactNode }) {
  const left = Math.min(menu.x, window.innerWidth - 150);
  const topY = Math.min(menu.y, window.innerHeight - 200);
  return (
    <>
      <div className="fixed inset-0 z-40" onClick={onClose} onContextMenu={(e) => { e.preventDefault(); onClose(); }} />
      <div className="fixed z-50 min-w-[140px] rounded-lg border border-line bg-card p-1 shadow-lg" style={{ left, top: topY }} data-testid="editor-menu">{children}</div>
    </>
  );
}

function ClipBlock({ clip: c, top, zoom, locked, hidden, selected, ready, onDown, onLost, onMenu, onDouble }: {
  clip: Clip; top: number; zoom: number; locked: boolean; hidden: boolean; selected: boolean; ready: boolean;
  onDown: (e: ReactPointerEvent, mode: 'move' | 'left' | 'right') => void; onLost: () => void;
  onMenu: (e: React.MouseEvent) => void; onDouble: () => void;
}) {
  const { t } = useTranslation();
  const len = clipLength(c);
  const label =
    c.kind === 'audio' ? <><Music size={12} className="shrink-0" /> <span className="truncate">{t('edit.audioTrack')}</span></>
    : c.kind === 'subtitle' ? <><Captions size={12} className="shrink-0" /> <span className="truncate">{c.text || t('edit.subtitle')}</span></>
    : c.kind === 'text' ? <><Type size={12} className="shrink-0" /> <span className="truncate">{readText(c.text).content || t('edit.textLabel')}</span></>
    : c.kind === 'mosaic' ? <><Grid3x3 size={12} className="shrink-0" /> <span className="truncate">{t('edit.mosaic')}</span></>
    : null;
  const badge = c.kind !== 'subtitle' && c.kind !== 'text' && (
    <span className="shrink-0 rounded bg-titlebar/75 px-1 font-mono text-[9.5px] leading-3 text-t1">
      {len.toFixed(1)}s{c.kind !== 'audio' && c.muted === 0 && c.volume !== 1 ? ` · ${Math.round(c.volume * 100)}%` : ''}
    </span>
  );
  return (
    <div
      data-clip={c.id}
      data-kind={c.kind}
      title={hidden ? t('edit.mutedOverlay') : undefined}
      className={`pointer-events-auto absolute h-8 overflow-hidden rounded-md ${TINT[c.kind] ?? 'bg-black'} ${selected ? 'border-2 border-accent' : 'border border-line'} ${locked ? 'cursor-not-allowed opacity-70' : 'cursor-grab'} ${hidden ? 'opacity-45' : ''}`}
      style={{ top: top + 4, left: c.start_s * zoom, width: blockWidth(len, zoom) }}
      onPointerDown={(e) => onDown(e, 'move')}
      onLostPointerCapture={onLost}
      onContextMenu={onMenu}
      onDoubleClick={onDouble}
    >
      {c.kind === 'av' && ready && <ClipPicture clip={c} />}
      {/* The label and the length share one row, so neither covers the other; a short block keeps only the length. */}
      {label && (!badge || blockWidth(len, zoom) >= 72) ? (
        <div className={`relative flex h-full items-center gap-1 pl-2 text-[11px] ${c.muted === 1 || hidden ? 'pr-4' : 'pr-2'}`}>
          {label}
          {badge && <span className="ml-auto pl-1">{badge}</span>}
        </div>
      ) : (
        badge && <div className="absolute bottom-0.5 left-1">{badge}</div>
      )}
      {c.muted === 1 && <VolumeX size={11} className="absolute top-0.5 right-1 text-err" />}
      {hidden && c.muted !== 1 && <EyeOff size={11} className="absolute top-0.5 right-1" />}
      {!locked && (
        <>
          <div className="absolute top-0 bottom-0 left-0 w-2 cursor-ew-resize hover:bg-accent/50" onPointerDown={(e) => onDown(e, 'left')} />
          <div className="absolute top-0 right-0 bottom-0 w-2 cursor-ew-resize hover:bg-accent/50" onPointerDown={(e) => onDown(e, 'right')} />
        </>
      )}
    </div>
  );
}

/** The clip's own picture in its block: silent, at the frame where the clip begins. */
function ClipPicture({ clip: c }: { clip: Clip }) {
  return <StillVideo className="pointer-events-none absolute inset-0 h-full w-full object-cover" src={mediaSrc(c.file_path)} at={c.in_s} muted />;
}
