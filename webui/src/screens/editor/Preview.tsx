import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { mediaSrc } from '../../api/client';
import { fontFamily, mosaicTile, readMosaic, readText, writeMosaic } from './overlays';
import { activeAt, pictureClipAt, playTick, subtitleAt } from './stage';
import { type Clip, type Edit } from './timeline';

export interface PreviewHandle {
  /** Moves a running playback to `t`; at rest the picture follows the playhead by itself. */
  seek: (t: number) => void;
  /** Starts the picture at `t`, inside the click that asked for it. */
  play: (t: number) => void;
}

interface Props {
  edit: Edit;
  playhead: number;
  playing: boolean;
  ready: boolean;
  /** The stage's width / height: the frame the export renders. */
  aspect: number;
  onPlayhead: (p: number) => void;
  onStop: () => void;
  onSelect: (id: string) => void;
  onClip: (id: string, patch: Partial<Clip>) => void;
  bind: (h: PreviewHandle) => void;
}

/** How often playback moves the playhead, in ms. */
const TICK_MS = 40;

/** The black outline the export draws around text and subtitles. */
const OUTLINE = '0 0 2px #000, 0 0 2px #000, 0 1px 3px #000';

type OverlayDrag = { id: string; mode: 'pos' | 'move' | 'resize' } | null;

/**
 * The preview stage: one video picture showing the timeline at the playhead, at
 * rest and while playing, with subtitles, texts and mosaics over it. Where no
 * clip has a picture the stage is black, as in the export.
 */
export function Preview({ edit, playhead, playing, ready, aspect, onPlayhead, onStop, onSelect, onClip, bind }: Props) {
  const { t } = useTranslation();
  const video = useRef<HTMLVideoElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const held = useRef<{ id: string; file: string } | null>(null);
  const [blank, setBlank] = useState(true);
  const [drag, setDrag] = useState<OverlayDrag>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const editRef = useRef(edit);
  editRef.current = edit;
  // Playback's own playhead and the clip it last set playing (null in a gap).
  const pos = useRef(0);
  const started = useRef<string | null>(null);
  const events = useRef({ onPlayhead, onStop });
  events.current = { onPlayhead, onStop };

  /** Puts the picture on clip `c` at timeline time `t0`, or blacks it out when there is none. */
  const show = (c: Clip | undefined, t0: number) => {
    const v = video.current;
    setBlank(!c);
    if (!v || !c) return;
    // Two parts of one file (a split) share the loaded picture instead of reloading it.
    if (held.current?.file !== c.file_path || !v.src) v.src = mediaSrc(c.file_path);
    held.current = { id: c.id, file: c.file_path };
    const at = c.in_s + (t0 - c.start_s);
    if (Math.abs(v.currentTime - at) > 0.001) v.currentTime = at;
  };

  const start = (t0: number) => {
    pos.current = t0;
    const c = pictureClipAt(editRef.current.clips, t0);
    show(c, t0);
    started.current = c?.id ?? null;
    if (c) video.current?.play().catch(() => undefined);
  };

  useEffect(() => {
    bind({
      seek: (t0) => {
        if (started.current !== null || pos.current !== t0) start(t0);
      },
      play: start,
    });
  }, [bind]);

  // At rest the picture shows the frame at the playhead, after a load, an import, a seek or any edit.
  useEffect(() => {
    if (playing || !ready) return;
    video.current?.pause();
    show(pictureClipAt(edit.clips, playhead), playhead);
  }, [playing, ready, playhead, edit.clips]);

  // While playing: the playhead follows the picture inside clips and the clock in gaps.
  // A timer rather than animation frames drives it, as a busy page may hold frames back for long.
  useEffect(() => {
    if (!playing) return;
    let last = performance.now();
    const tick = () => {
      const now = performance.now();
      const v = video.current;
      const { clips } = editRef.current;
      const dt = Math.max(0, (now - last) / 1000);
      last = now;
      const c = pictureClipAt(clips, pos.current);
      const running = v && c && started.current === c.id && held.current?.id === c.id && !v.paused && !v.ended;
      const step = playTick(clips, pos.current, dt, running ? v.currentTime : null);
      pos.current = step.playhead;
      events.current.onPlayhead(step.playhead);
      if (step.stop) {
        window.clearInterval(timer);
        v?.pause();
        events.current.onStop();
        return;
      }
      const next = pictureClipAt(clips, step.playhead);
      if (!next) {
        if (started.current !== null) {
          v?.pause();
          show(undefined, step.playhead);
          started.current = null;
        }
      } else if (next.id !== started.current) {
        show(next, step.playhead);
        started.current = next.id;
        v?.play().catch(() => undefined);
      }
    };
    const timer = window.setInterval(tick, TICK_MS);
    return () => {
      window.clearInterval(timer);
      started.current = null;
      video.current?.pause();
    };
  }, [playing]);

  const where = (e: ReactPointerEvent) => {
    const r = stage.current!.getBoundingClientRect();
    return {
      x: Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)),
      y: Math.min(1, Math.max(0, (e.clientY - r.top) / r.height)),
      aspect: r.width / r.height,
    };
  };
  const onMove = (e: ReactPointerEvent) => {
    if (!drag) return;
    const { x, y, aspect } = where(e);
    const c = edit.clips.find((k) => k.id === drag.id);
    if (!c) return;
    if (drag.mode !== 'resize') return onClip(c.id, { pos_x: x, pos_y: y });
    const m = readMosaic(c.text);
    const w = Math.min(1, Math.max(0.05, 2 * Math.abs(x - c.pos_x)));
    const h = Math.min(1.8, Math.max(0.05, (2 * Math.abs(y - c.pos_y)) / aspect));
    onClip(c.id, { text: writeMosaic(c.text, m.shape === 'circle' ? { w } : { w, h }) });
  };
  const grab = (e: ReactPointerEvent, id: string, mode: 'pos' | 'move' | 'resize') => {
    e.stopPropagation();
    onSelect(id);
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    setDrag({ id, mode });
  };

  const sub = subtitleAt(edit.clips, edit.tracks, playhead);
  const box = (c: Clip) => ({ left: `${c.pos_x * 100}%`, top: `${c.pos_y * 100}%`, transform: 'translate(-50%, -50%)' });

  return (
    <div className="flex min-h-0 flex-[1.2] items-center justify-center bg-black" style={{ containerType: 'size' }} data-testid="preview">
      {/* As large as the area allows at the export's aspect ratio, so overlays sit where the export draws them. */}
      <div
        ref={stage}
        className="relative shrink-0 overflow-hidden"
        style={{ width: `min(100cqw, ${100 * aspect}cqh)`, height: `min(100cqh, ${100 / aspect}cqw)`, containerType: 'size' }}
        data-testid="preview-stage"
        onPointerMove={onMove}
        onPointerUp={() => setDrag(null)}
      >
        {ready && (
          <video
            ref={video}
            data-testid="preview-video"
            className={`h-full w-full object-contain ${blank ? 'invisible' : ''}`}
            preload="auto"
            playsInline
          />
        )}
        {activeAt(edit.clips, edit.tracks, 'text', playhead).map((c) => {
          const p = readText(c.text);
          return (
            <div
              key={c.id}
              className={`absolute cursor-move whitespace-pre-wrap text-center font-semibold ${edit.selected === c.id ? 'outline outline-1 outline-accent' : ''}`}
              style={{ ...box(c), color: p.color, fontFamily: fontFamily(p.font), fontSize: `${p.size * 100}cqh`, maxWidth: '94%', textShadow: OUTLINE }}
              onPointerDown={(e) => grab(e, c.id, 'pos')}
            >
              {p.content || t('edit.textLabel')}
            </div>
          );
        })}
        {sub && editing !== sub.id && (
          <div
            className="absolute cursor-move whitespace-pre-wrap text-center font-semibold"
            style={{ ...box(sub), color: '#ffffff', fontSize: '3.2cqh', maxWidth: '94%', textShadow: OUTLINE }}
            title={t('edit.subtitleDblEdit')}
            onPointerDown={(e) => grab(e, sub.id, 'pos')}
            onDoubleClick={() => {
              setDrag(null);
              onSelect(sub.id);
              setEditing(sub.id);
            }}
          >
            {sub.text || t('edit.subtitle')}
          </div>
        )}
        {sub && editing === sub.id && (
          <textarea
            autoFocus
            className="absolute rounded border border-accent bg-black/80 p-1 text-center text-t1"
            style={{ ...box(sub), width: `${Math.max(8, Math.max(...sub.text.split('\n').map((l) => l.length)) + 4)}ch` }}
            rows={sub.text.includes('\n') ? 2 : 1}
            value={sub.text}
            onPointerDown={(e) => e.stopPropagation()}
            onChange={(e) => onClip(sub.id, { text: e.target.value })}
            onKeyDown={(e) => e.key === 'Escape' && setEditing(null)}
            onBlur={() => setEditing(null)}
          />
        )}
        {activeAt(edit.clips, edit.tracks, 'mosaic', playhead).map((c) => {
          const m = readMosaic(c.text);
          const n = mosaicTile(m.strength);
          const fill =
            m.style === 'blur'
              ? { background: 'rgba(130,130,130,0.4)' }
              : {
                  backgroundImage:
                    'conic-gradient(rgba(255,255,255,.32) 25%, rgba(0,0,0,.32) 0 50%, rgba(255,255,255,.32) 0 75%, rgba(0,0,0,.32) 0)',
                  backgroundSize: `${n}px ${n}px`,
                };
          const selected = edit.selected === c.id;
          return (
            <div
              key={c.id}
              data-testid="mosaic-box"
              className={`absolute flex items-center justify-center text-[10px] text-t1 ${selected ? 'cursor-move' : ''}`}
              style={{ ...box(c), ...fill, width: `${m.w * 100}%`, height: `${m.h * aspect * 100}%`, borderRadius: m.shape === 'circle' ? '50%' : 4 }}
              onPointerDown={(e) => grab(e, c.id, 'move')}
            >
              {t('edit.mosaic')}
              {selected && (
                <span
                  className="absolute -right-1.5 -bottom-1.5 h-3 w-3 cursor-nwse-resize rounded-full bg-accent"
                  onPointerDown={(e) => grab(e, c.id, 'resize')}
                />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
