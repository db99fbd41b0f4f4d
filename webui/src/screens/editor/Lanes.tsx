/**
 * The track lanes: track headers, the ruler, the playhead, the clip blocks and
 * the transition buttons at cuts, and the pointer gestures on them. Only the
 * blocks near the view are drawn, and a drag draws again only the clip it moves.
 */
import { Lock, Plus, Sparkles, Volume2, VolumeX } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { ClipBlock } from './ClipBlock';
import { cancelDrag, dragTo, isDragging, pressClip, type ClipDrag, type DragMode } from './drag';
import { MenuRow, Popover, type Menu } from './editorUi';
import { blockWidth, drawnSpan, hidesWhenMuted, laneWidth, rulerTicks, timeLabel } from './stage';
import { TRANSITIONS, addTrack, clipLength, isLocked, isMuted, setTransition, toggleTrack, transitionClips, type Clip, type Edit, type Track } from './timeline';

const ROW = 40;
const RULER = 24;
const HEADER = 92;

type SetEdit = (change: (e: Edit) => Edit) => void;

export function Lanes({ edit, setEdit, rows, zoom, playhead, length, ready, seek, onMenu, onSubtitle }: {
  edit: Edit; setEdit: SetEdit; rows: Track[]; zoom: number; playhead: number; length: number; ready: boolean;
  seek: (p: number) => void; onMenu: (m: NonNullable<Menu>) => void; onSubtitle: (id: string) => void;
}) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const area = useRef<HTMLDivElement>(null);
  const drag = useRef<ClipDrag | null>(null);
  const headDrag = useRef(false);
  const [trans, setTrans] = useState<string | null>(null);
  // Empty until the view is measured, before the first paint: a first drawing of every
  // block of a long timeline would take seconds, only to be thrown away.
  const [span, setSpan] = useState({ from: Infinity, to: -Infinity });
  // The blocks' handlers stay the same functions for the screen's life and read the state here.
  const now = useRef({ edit, setEdit, zoom, playhead, rows, seek, onMenu, onSubtitle });
  now.current = { edit, setEdit, zoom, playhead, rows, seek, onMenu, onSubtitle };

  const follow = useCallback(() => {
    const b = box.current;
    if (!b) return;
    const next = drawnSpan(b.scrollLeft, b.clientWidth - HEADER);
    setSpan((s) => (s.from === next.from && s.to === next.to ? s : next));
  }, []);
  useLayoutEffect(() => {
    follow();
    const b = box.current;
    if (!b || typeof ResizeObserver === 'undefined') return undefined;
    const watch = new ResizeObserver(follow);
    watch.observe(b);
    return () => watch.disconnect();
  }, [follow]);

  const onDown = useCallback((e: ReactPointerEvent, c: Clip, mode: DragMode) => {
    e.stopPropagation();
    const s = now.current;
    if (s.edit.selected !== c.id) s.setEdit((x) => ({ ...x, selected: c.id }));
    if (isLocked(s.edit.tracks, c.track) || e.button !== 0) return;
    // The block keeps the capture across tracks: blocks are laid out by row, never remounted by a move.
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    drag.current = pressClip(c, mode, e.clientX, e.clientY);
  }, []);
  const endDrag = useCallback(() => {
    drag.current = null;
    headDrag.current = false;
  }, []);
  const onBlockMenu = useCallback((e: ReactMouseEvent, c: Clip) => {
    e.preventDefault();
    e.stopPropagation();
    now.current.setEdit((x) => ({ ...x, selected: c.id }));
    now.current.onMenu({ x: e.clientX, y: e.clientY, clip: c.id });
  }, []);
  const onDouble = useCallback((c: Clip) => c.kind === 'subtitle' && now.current.onSubtitle(c.id), []);

  const onMove = (e: ReactPointerEvent) => {
    const r = area.current?.getBoundingClientRect();
    if (!r) return;
    if (headDrag.current) return seek(Math.max(0, (e.clientX - r.left) / zoom));
    const d = drag.current;
    if (!d || !isDragging(d, e.clientX, e.clientY)) return;
    d.moving = true;
    const row = Math.min(rows.length - 1, Math.max(0, Math.floor((e.clientY - r.top - RULER) / ROW)));
    const target = rows[row]?.idx ?? 0;
    setEdit((x) => ({ ...x, clips: dragTo(x.clips, d, e.clientX, target, zoom, playhead) }));
  };

  // A drag ends on a release anywhere in the window. Escape, and a cancelled pointer
  // (a touch the browser took over to scroll), end it with the clip back where it was.
  useEffect(() => {
    const cancel = () => {
      const d = drag.current;
      if (d?.moving) now.current.setEdit((x) => ({ ...x, clips: cancelDrag(x.clips, d) }));
      endDrag();
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && cancel();
    window.addEventListener('pointerup', endDrag);
    window.addEventListener('pointercancel', cancel);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('pointerup', endDrag);
      window.removeEventListener('pointercancel', cancel);
      window.removeEventListener('keydown', onKey);
    };
  }, [endDrag]);

  const width = laneWidth(length, zoom);
  const near = (left: number, right: number) => right >= span.from && left <= span.to;
  const withTransition = useMemo(() => transitionClips(edit.clips), [edit.clips]);
  const rowOf = new Map(rows.map((tr, i) => [tr.idx, i]));
  const shown = edit.clips.filter((c) => {
    if (c.id === edit.selected) return rowOf.has(c.track);
    const left = c.start_s * zoom;
    return rowOf.has(c.track) && near(left, left + blockWidth(clipLength(c), zoom));
  });
  const cuts = shown.filter((c) => withTransition.has(c.id));
  const transLabel = (x: string) => t(`edit.trans.${x}`);
  const trackMenu = (e: ReactMouseEvent, idx: number) => {
    e.preventDefault();
    onMenu({ x: e.clientX, y: e.clientY, track: idx });
  };

  return (
    <div ref={box} className="relative min-h-0 flex-1 overflow-auto" onScroll={follow} onPointerMove={onMove} onPointerUp={endDrag} data-testid="editor-lanes">
      <div className="flex" style={{ width: HEADER + width }}>
        <div className="sticky left-0 z-20 shrink-0 border-r border-hair bg-side" style={{ width: HEADER }}>
          <div style={{ height: RULER }} />
          {rows.map((tr) => (
            <div key={tr.idx} className="flex items-center gap-1 border-b border-hair px-2 text-[11px] text-t3" style={{ height: ROW }}
              title={t('edit.trackCtxHint')} onContextMenu={(e) => trackMenu(e, tr.idx)}>
              <span className="w-7 font-mono">T{tr.idx}</span>
              <button type="button" title={t('edit.lock')} className={tr.locked ? 'text-accent' : ''} onClick={() => setEdit((e) => ({ ...e, tracks: toggleTrack(e.tracks, tr.idx, 'locked') }))}><Lock size={13} /></button>
              <button type="button" title={t('edit.mute')} className={tr.muted ? 'text-err' : ''} onClick={() => setEdit((e) => ({ ...e, tracks: toggleTrack(e.tracks, tr.idx, 'muted') }))}>{tr.muted ? <VolumeX size={13} /> : <Volume2 size={13} />}</button>
            </div>
          ))}
          <button type="button" title={t('edit.addTrack')} className="m-2 text-t3 hover:text-t1" onClick={() => setEdit((e) => ({ ...e, tracks: addTrack(e.tracks) }))}><Plus size={14} /></button>
        </div>
        <div ref={area} data-lane-area className="relative" style={{ width }}>
          <div className="relative cursor-pointer border-b border-hair" style={{ height: RULER }} data-testid="editor-ruler"
            onClick={(e) => seek(Math.max(0, (e.clientX - e.currentTarget.getBoundingClientRect().left) / zoom))}>
            {rulerTicks(length).filter((s) => near(s * zoom, s * zoom + 40)).map((s) => (
              <span key={s} className="absolute top-1 border-l border-line pl-1 font-mono text-[10px] text-t4" style={{ left: s * zoom }}>{timeLabel(s)}</span>
            ))}
          </div>
          {rows.map((tr) => (
            <div key={tr.idx} className="relative border-b border-hair" style={{ height: ROW }} data-track={tr.idx} onContextMenu={(e) => trackMenu(e, tr.idx)}>
              {/* At the top of the row, clear of the middle of both trim handles at the cut. */}
              {cuts.filter((c) => c.track === tr.idx).map((c) => (
                <div key={`tr-${c.id}`} className="absolute top-0 z-10" style={{ left: c.start_s * zoom - 7 }}>
                  <button
                    type="button"
                    title={transLabel(c.transition)}
                    data-transition={c.id}
                    className={`flex h-[14px] w-[14px] items-center justify-center rounded border border-dashed border-line-btn bg-card ${c.transition === 'none' ? 'text-t4' : 'text-accent'}`}
                    onClick={() => setTrans(trans === c.id ? null : c.id)}
                  >
                    {c.transition === 'none' ? <Plus size={10} /> : <Sparkles size={10} />}
                  </button>
                  {trans === c.id && (
                    <Popover onClose={() => setTrans(null)}>
                      {TRANSITIONS.map((x) => (
                        <MenuRow key={x} accent={x === c.transition} onClick={() => { setEdit((e) => ({ ...e, clips: setTransition(e.clips, c.id, x) })); setTrans(null); }}>{transLabel(x)}</MenuRow>
                      ))}
                    </Popover>
                  )}
                </div>
              ))}
            </div>
          ))}
          <div className="pointer-events-none absolute inset-x-0" style={{ top: RULER }}>
            {shown.map((c) => (
              <ClipBlock
                key={c.id}
                clip={c}
                top={(rowOf.get(c.track) ?? 0) * ROW}
                zoom={zoom}
                locked={isLocked(edit.tracks, c.track)}
                hidden={hidesWhenMuted(c) && isMuted(edit.tracks, c.track)}
                selected={edit.selected === c.id}
                ready={ready}
                onDown={onDown}
                onLost={endDrag}
                onMenu={onBlockMenu}
                onDouble={onDouble}
              />
            ))}
          </div>
          <div className="pointer-events-none absolute top-0 bottom-0 w-px bg-accent" style={{ left: playhead * zoom }} data-testid="editor-playhead">
            <div className="pointer-events-auto absolute -left-[5px] top-0 h-3 w-[11px] cursor-ew-resize rounded-b bg-accent"
              onPointerDown={(e) => { e.stopPropagation(); box.current?.setPointerCapture?.(e.pointerId); headDrag.current = true; }} />
          </div>
        </div>
      </div>
    </div>
  );
}
