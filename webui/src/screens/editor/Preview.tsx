import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { mediaSrc } from '../../api/client';
import { fontFamily, mosaicTile, readMosaic, readText, writeMosaic } from './overlays';
import { activeAt, playStep, subtitleAt, pictureClipAt } from './stage';
import { outPoint, type Clip, type Edit } from './timeline';

export interface PreviewHandle {
  seek: (t: number) => void;
  play: (clip: Clip, t: number) => void;
  pause: () => void;
}

interface Props {
  edit: Edit;
  playhead: number;
  playing: boolean;
  ready: boolean;
  onPlayhead: (p: number) => void;
  onStop: () => void;
  onSelect: (id: string) => void;
  onClip: (id: string, patch: Partial<Clip>) => void;
  bind: (h: PreviewHandle) => void;
}

type OverlayDrag = { id: string; mode: 'pos' | 'move' | 'resize' } | null;

/** The preview stage: one video picture following the playhead, with subtitles, texts and mosaics over it. */
export function Preview({ edit, playhead, playing, ready, onPlayhead, onStop, onSelect, onClip, bind }: Props) {
  const { t } = useTranslation();
  const video = useRef<HTMLVideoElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const held = useRef<string | null>(null);
  const [ratio, setRatio] = useState(9 / 16);
  const [drag, setDrag] = useState<OverlayDrag>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const editRef = useRef(edit);
  editRef.current = edit;

  const show = (c: Clip, t0: number) => {
    const v = video.current;
    if (!v) return;
    if (held.current !== c.id) {
      const before = editRef.current.clips.find((x) => x.id === held.current);
      // Two parts of one file (a split) share the loaded picture instead of reloading it.
      if (!before || before.file_path !== c.file_path || !v.src) v.src = mediaSrc(c.file_path);
      held.current = c.id;
    }
    v.currentTime = c.in_s + (t0 - c.start_s);
  };

  useEffect(() => {
    bind({
      seek: (t0) => {
        const c = pictureClipAt(editRef.current.clips, editRef.current.tracks, t0);
        if (c) show(c, t0);
      },
      play: (c, t0) => {
        show(c, t0);
        video.current?.play().catch(() => undefined);
      },
      pause: () => video.current?.pause(),
    });
  }, [bind]);

  // `ended`: a file shorter than its clip counts as having reached the clip's out point,
  // so playback moves on instead of stalling on the last frame.
  const onTime = (ended: boolean) => {
    const v = video.current;
    const { clips, tracks } = editRef.current;
    let c = clips.find((x) => x.id === held.current);
    if (!playing || !v || !c) return;
    // A clip whose start lies past the end of the loaded file is passed over at once.
    for (let hops = 0; hops <= clips.length; hops++) {
      const step = playStep(clips, tracks, c, ended ? outPoint(c) : v.currentTime);
      onPlayhead(step.playhead);
      if (step.pause) {
        v.pause();
        onStop();
        return;
      }
      if (step.seek === undefined) return;
      onPlayhead(step.seek);
      const next = pictureClipAt(clips, tracks, step.seek);
      const beyond = next && next.file_path === c.file_path && Number.isFinite(v.duration) && next.in_s + (step.seek - next.start_s) >= v.duration - 0.03;
      if (next && beyond) {
        held.current = next.id;
        c = next;
        ended = true;
        continue;
      }
      if (next) show(next, step.seek);
      v.play().catch(() => undefined);
      return;
    }
  };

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
  const start = (e: ReactPointerEvent, id: string, mode: 'pos' | 'move' | 'resize') => {
    e.stopPropagation();
    onSelect(id);
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    setDrag({ id, mode });
  };

  const sub = subtitleAt(edit.clips, playhead);
  const box = (c: Clip) => ({ left: `${c.pos_x * 100}%`, top: `${c.pos_y * 100}%`, transform: 'translate(-50%, -50%)' });
  const stageAspect = stage.current ? stage.current.clientWidth / stage.current.clientHeight : ratio;

  return (
    <div className="flex min-h-0 flex-[1.2] items-center justify-center bg-black" data-testid="preview">
      <div
        ref={stage}
        className="relative h-full max-w-full overflow-hidden"
        style={{ aspectRatio: String(ratio), containerType: 'size' }}
        onPointerMove={onMove}
        onPointerUp={() => setDrag(null)}
      >
        {ready && (
          <video
            ref={video}
            data-testid="preview-video"
            className="h-full w-full object-contain"
            playsInline
            onLoadedMetadata={(e) => {
              const v = e.currentTarget;
              if (v.videoWidth && v.videoHeight) setRatio(v.videoWidth / v.videoHeight);
            }}
            onTimeUpdate={() => onTime(false)}
            onEnded={() => onTime(true)}
          />
        )}
        {activeAt(edit.clips, 'text', playhead).map((c) => {
          const p = readText(c.text);
          return (
            <div
              key={c.id}
              className={`absolute cursor-move whitespace-pre-wrap text-center font-semibold ${edit.selected === c.id ? 'outline outline-1 outline-accent' : ''}`}
              style={{ ...box(c), color: p.color, fontFamily: fontFamily(p.font), fontSize: `${p.size * 100}cqh`, maxWidth: '94%', textShadow: '0 1px 3px #000' }}
              onPointerDown={(e) => start(e, c.id, 'pos')}
            >
              {p.content || t('edit.textLabel')}
            </div>
          );
        })}
        {sub && editing !== sub.id && (
          <div
            className="absolute cursor-move whitespace-pre-wrap text-center font-semibold text-t1"
            style={{ ...box(sub), fontSize: '3.2cqh', maxWidth: '94%', textShadow: '0 1px 3px #000' }}
            title={t('edit.subtitleDblEdit')}
            onPointerDown={(e) => start(e, sub.id, 'pos')}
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
        {activeAt(edit.clips, 'mosaic', playhead).map((c) => {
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
              style={{ ...box(c), ...fill, width: `${m.w * 100}%`, height: `${m.h * stageAspect * 100}%`, borderRadius: m.shape === 'circle' ? '50%' : 4 }}
              onPointerDown={(e) => start(e, c.id, 'move')}
            >
              {t('edit.mosaic')}
              {selected && (
                <span
                  className="absolute -right-1.5 -bottom-1.5 h-3 w-3 cursor-nwse-resize rounded-full bg-accent"
                  onPointerDown={(e) => start(e, c.id, 'resize')}
                />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
