import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { mediaSrc } from '../../api/client';
import { isDragging } from './drag';
import { drawnLines, fontFamily, mosaicArea, mosaicTile, readMosaic, readText, writeMosaic, type StageBox } from './overlays';
import { activeAt, frameVerdict, pictureClipAt, playTick, subtitleAt } from './stage';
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
/** The export's distance between the lines of one text, in font sizes. */
const LINE_SPACING = 1.28;

/** A video element whose engine may not offer frame callbacks. */
type FrameClock = HTMLVideoElement & {
  requestVideoFrameCallback?: (cb: (now: number, meta: { mediaTime: number }) => void) => number;
  cancelVideoFrameCallback?: (id: number) => void;
};

/**
 * An overlay gesture from press to release, like a clip's in the lanes: it acts only
 * past the drag slop, moves the overlay by the pointer's travel (so a press off its
 * centre does not make it jump), and Escape puts the clip back as it was pressed.
 * Overlays keep touches to themselves (the stage has nothing to scroll), so a
 * finger drags them rather than starting a scroll that cancels the drag.
 */
interface OverlayDrag {
  id: string;
  mode: 'pos' | 'move' | 'resize';
  x0: number;
  y0: number;
  origin: Clip;
  moving: boolean;
}

/**
 * The preview stage: one video showing the timeline at the playhead, at rest and
 * while playing, with subtitles, texts and mosaics over it. The video itself stays
 * under a canvas that receives only the frames inside the shown clip's range, so
 * a frame past an out point never reaches the screen however late a timer runs.
 * Where no clip has a picture, or the clip's source has ended, the stage is
 * black, as in the export.
 */
export function Preview({ edit, playhead, playing, ready, aspect, onPlayhead, onStop, onSelect, onClip, bind }: Props) {
  const { t } = useTranslation();
  const video = useRef<HTMLVideoElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  // The clip whose frames the stage takes (null in a gap) and the file loaded.
  const held = useRef<{ id: string | null; file: string } | null>(null);
  // The source time to go to once the loading file's metadata is in.
  const seekTo = useRef<number | null>(null);
  const drag = useRef<OverlayDrag | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const editRef = useRef(edit);
  editRef.current = edit;
  // Playback's own playhead and the clip it last set playing (null in a gap).
  const pos = useRef(0);
  const started = useRef<string | null>(null);
  const events = useRef({ onPlayhead, onStop, onClip });
  events.current = { onPlayhead, onStop, onClip };

  const blackOut = () => {
    const cv = canvas.current;
    cv?.getContext('2d')?.clearRect(0, 0, cv.width, cv.height);
  };

  /**
   * Puts the video's frame at source time `time` on the stage when it belongs to
   * the held clip; black once its source has ended. A frame past the out point
   * stops the video where it is: playback moves on by the clock to the next clip.
   */
  const paint = (time: number) => {
    const v = video.current;
    const cv = canvas.current;
    const id = held.current?.id;
    const c = id ? editRef.current.clips.find((k) => k.id === id) : undefined;
    if (!v || !cv || !c || v.seeking) return;
    const verdict = frameVerdict(c, time, v.duration);
    if (verdict === 'after' && !v.paused) v.pause();
    if (verdict === 'black') blackOut();
    if (verdict !== 'frame' || v.readyState < 2 || !v.videoWidth) return;
    if (cv.width !== v.videoWidth || cv.height !== v.videoHeight) [cv.width, cv.height] = [v.videoWidth, v.videoHeight];
    cv.getContext('2d')?.drawImage(v, 0, 0, cv.width, cv.height);
  };

  /**
   * Takes clip `c`'s frames from source time `at` on, from the loaded file, and
   * answers whether there is footage to play. Past the end of the source the
   * stage is black and takes no frame, and the video is not sent there: WebKitGTK's,
   * sought to the end of its file, never finishes a later seek.
   */
  const goTo = (v: HTMLVideoElement, c: Clip, at: number) => {
    if (frameVerdict(c, at, v.duration) === 'black') {
      held.current = { id: null, file: c.file_path };
      v.pause();
      blackOut();
      return false;
    }
    held.current = { id: c.id, file: c.file_path };
    if (Math.abs(v.currentTime - at) > 0.001) v.currentTime = at;
    else paint(at);
    return true;
  };

  /**
   * Puts the picture on clip `c` at timeline time `t0`, or blacks it out when
   * there is none; answers whether there is footage to play.
   */
  const show = (c: Clip | undefined, t0: number) => {
    const v = video.current;
    if (!c) {
      if (held.current) held.current.id = null;
      blackOut();
    }
    if (!v || !c) return false;
    // Two parts of one file (a split) share the loaded picture instead of reloading it.
    if (held.current?.file !== c.file_path || !v.src) v.src = mediaSrc(c.file_path);
    const at = c.in_s + (t0 - c.start_s);
    // A seek asked before the file's length is known leaves WebKitGTK's video
    // "playing" on that frame for good: it waits for the metadata.
    seekTo.current = v.readyState === v.HAVE_NOTHING ? at : null;
    if (seekTo.current === null) return goTo(v, c, at);
    held.current = { id: c.id, file: c.file_path };
    return true;
  };

  const start = (t0: number) => {
    pos.current = t0;
    const c = pictureClipAt(editRef.current.clips, t0);
    const footage = show(c, t0);
    started.current = c?.id ?? null;
    if (footage) video.current?.play().catch(() => undefined);
  };

  useEffect(() => {
    bind({
      seek: (t0) => {
        if (started.current !== null || pos.current !== t0) start(t0);
      },
      play: start,
    });
  }, [bind]);

  // Every frame the video presents is judged before it is drawn; without frame
  // callbacks, each animation frame of a playing video and each finished seek is.
  useEffect(() => {
    const v = video.current as FrameClock | null;
    if (!v) return;
    let pending = 0;
    const settled = () => paint(v.currentTime);
    const known = () => {
      const at = seekTo.current;
      const id = held.current?.id;
      const c = id ? editRef.current.clips.find((k) => k.id === id) : undefined;
      seekTo.current = null;
      if (at !== null && c) goTo(v, c, at);
    };
    const ended = () => paint(v.duration);
    const withFrames = !!v.requestVideoFrameCallback;
    // A frame is judged by its own time, and a paused video's by its position
    // when that is later: a seek past the end of the source presents the last
    // frame, which must not stand for the time asked. WebKitGTK's position lags
    // the frames it presents, and it presents one more after a pause.
    const onFrame = (_now: number, meta: { mediaTime: number }) => {
      paint(v.paused ? Math.max(v.currentTime, meta.mediaTime) : meta.mediaTime);
      pending = v.requestVideoFrameCallback!(onFrame);
    };
    const onAnimation = () => {
      if (!v.paused) paint(v.currentTime);
      pending = requestAnimationFrame(onAnimation);
    };
    pending = withFrames ? v.requestVideoFrameCallback!(onFrame) : requestAnimationFrame(onAnimation);
    v.addEventListener('loadedmetadata', known);
    v.addEventListener('seeked', settled);
    v.addEventListener('loadeddata', settled);
    v.addEventListener('ended', ended);
    return () => {
      if (withFrames) v.cancelVideoFrameCallback!(pending);
      else cancelAnimationFrame(pending);
      v.removeEventListener('loadedmetadata', known);
      v.removeEventListener('seeked', settled);
      v.removeEventListener('loadeddata', settled);
      v.removeEventListener('ended', ended);
    };
  }, [ready]);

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
        const footage = show(next, step.playhead);
        started.current = next.id;
        if (footage) v?.play().catch(() => undefined);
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
    };
  };
  const onMove = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d || !isDragging(d, e.clientX, e.clientY)) return;
    d.moving = true;
    const c = edit.clips.find((k) => k.id === d.id);
    if (!c) return;
    if (d.mode !== 'resize') {
      const r = stage.current!.getBoundingClientRect();
      const share = (v: number) => Math.min(1, Math.max(0, v));
      return onClip(c.id, { pos_x: share(d.origin.pos_x + (e.clientX - d.x0) / r.width), pos_y: share(d.origin.pos_y + (e.clientY - d.y0) / r.height) });
    }
    const { x, y } = where(e);
    const m = readMosaic(c.text);
    // The knob sits at a corner of the box the export crops, which a position near
    // an edge holds inside the frame: the box keeps the centre it had when pressed,
    // which becomes the clip's position, and its corner follows the pointer (width
    // as a share of the frame's width, height of its height).
    const { box } = mosaicArea(readMosaic(d.origin.text), d.origin.pos_x, d.origin.pos_y, aspect);
    const [cx, cy] = [box.left + box.width / 2, box.top + box.height / 2];
    const w = Math.min(1, Math.max(0.05, 2 * Math.abs(x - cx)));
    const h = Math.min(1, Math.max(0.05, 2 * Math.abs(y - cy)));
    onClip(c.id, { pos_x: cx, pos_y: cy, text: writeMosaic(c.text, m.shape === 'circle' ? { w } : { w, h }) });
  };
  const grab = (e: ReactPointerEvent, id: string, mode: OverlayDrag['mode']) => {
    e.stopPropagation();
    onSelect(id);
    const origin = edit.clips.find((k) => k.id === id);
    if (!origin) return;
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    drag.current = { id, mode, x0: e.clientX, y0: e.clientY, origin, moving: false };
  };
  // Escape, and a cancelled pointer, end a drag with the overlay as it was pressed.
  useEffect(() => {
    const cancel = () => {
      const d = drag.current;
      if (!d) return;
      drag.current = null;
      const { pos_x, pos_y, text } = d.origin;
      if (d.moving) events.current.onClip(d.id, { pos_x, pos_y, text });
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && cancel();
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointercancel', cancel);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointercancel', cancel);
    };
  }, []);

  const sub = subtitleAt(edit.clips, edit.tracks, playhead);
  const box = (c: Clip) => ({ left: `${c.pos_x * 100}%`, top: `${c.pos_y * 100}%`, transform: 'translate(-50%, -50%)' });
  const share = (b: StageBox) => ({ left: `${b.left * 100}%`, top: `${b.top * 100}%`, width: `${b.width * 100}%`, height: `${b.height * 100}%` });
  /**
   * A text as the export draws it: one line per line of the text, never wrapped,
   * each centred on the clip's position and cut at the frame's edges.
   */
  const lines = (text: string, size: string) => ({
    children: drawnLines(text).map((l, i) => <div key={i}>{l}</div>),
    style: { fontSize: size, lineHeight: LINE_SPACING, width: 'max-content', textShadow: OUTLINE },
  });
  // The export's subtitle size: 3.2 % of the frame's height.
  const subShown = sub && lines(sub.text || t('edit.subtitle'), '3.2cqh');

  return (
    <div className="flex min-h-0 flex-[1.2] items-center justify-center bg-black" style={{ containerType: 'size' }} data-testid="preview">
      {/* As large as the area allows at the export's aspect ratio, so overlays sit where the export draws them. */}
      <div
        ref={stage}
        className="relative shrink-0 overflow-hidden"
        style={{ width: `min(100cqw, ${100 * aspect}cqh)`, height: `min(100cqh, ${100 / aspect}cqw)`, containerType: 'size' }}
        data-testid="preview-stage"
        onPointerMove={onMove}
        onPointerUp={() => (drag.current = null)}
      >
        {ready && (
          <>
            <video ref={video} data-testid="preview-video" className="h-full w-full object-contain" preload="auto" playsInline />
            {/* Opaque over the whole stage: only frames drawn here are seen. */}
            <canvas ref={canvas} data-testid="preview-picture" className="absolute inset-0 h-full w-full bg-black object-contain" />
          </>
        )}
        {activeAt(edit.clips, edit.tracks, 'text', playhead).map((c) => {
          const p = readText(c.text);
          const shown = lines(p.content || t('edit.textLabel'), `${p.size * 100}cqh`);
          return (
            <div
              key={c.id}
              data-testid="preview-text"
              className={`absolute cursor-move touch-none whitespace-pre text-center font-semibold ${edit.selected === c.id ? 'outline outline-1 outline-accent' : ''}`}
              style={{ ...box(c), ...shown.style, color: p.color, fontFamily: fontFamily(p.font) }}
              onPointerDown={(e) => grab(e, c.id, 'pos')}
            >
              {shown.children}
            </div>
          );
        })}
        {sub && subShown && editing !== sub.id && (
          <div
            data-testid="preview-subtitle"
            className="absolute cursor-move touch-none whitespace-pre text-center font-semibold"
            style={{ ...box(sub), ...subShown.style, color: '#ffffff' }}
            title={t('edit.subtitleDblEdit')}
            onPointerDown={(e) => grab(e, sub.id, 'pos')}
            onDoubleClick={() => {
              drag.current = null;
              onSelect(sub.id);
              setEditing(sub.id);
            }}
          >
            {subShown.children}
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
          const area = mosaicArea(m, c.pos_x, c.pos_y, aspect);
          return (
            <div
              key={c.id}
              data-testid="mosaic-box"
              className={`absolute flex touch-none items-center justify-center text-[10px] text-t1 ${selected ? 'cursor-move' : ''}`}
              style={share(area.box)}
              onPointerDown={(e) => grab(e, c.id, 'move')}
            >
              <div data-testid="mosaic-shape" className="absolute" style={{ ...share(area.shape), ...fill, borderRadius: m.shape === 'circle' ? '50%' : 0 }} />
              <span className="relative">{t('edit.mosaic')}</span>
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
