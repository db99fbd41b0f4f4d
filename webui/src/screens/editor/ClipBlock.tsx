/** One clip in its lane: its picture or label, its length, its marks and its trim handles. */
import { Captions, EyeOff, Grid3x3, Music, Type, VolumeX } from 'lucide-react';
import { memo, useRef, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { mediaSrc } from '../../api/client';
import { useStill } from '../../images/stills';
import type { DragMode } from './drag';
import { readText } from './overlays';
import { blockWidth } from './stage';
import { clipLength, lengthLabel, type Clip } from './timeline';

const TINT: Record<string, string> = {
  audio: 'bg-ok/25 text-ok', subtitle: 'bg-info/30 text-info', text: 'bg-accent/25 text-accent', mosaic: 'bg-prop/30 text-prop',
};

export interface ClipBlockProps {
  clip: Clip;
  top: number;
  zoom: number;
  locked: boolean;
  hidden: boolean;
  selected: boolean;
  ready: boolean;
  onDown: (e: ReactPointerEvent, c: Clip, mode: DragMode) => void;
  onLost: () => void;
  onMenu: (e: ReactMouseEvent, c: Clip) => void;
  onDouble: (c: Clip) => void;
}

/** Drawn again only when its own props change: a drag of another clip leaves it alone. */
export const ClipBlock = memo(function ClipBlock({ clip: c, top, zoom, locked, hidden, selected, ready, onDown, onLost, onMenu, onDouble }: ClipBlockProps) {
  const { t } = useTranslation();
  const self = useRef<HTMLDivElement>(null);
  const width = blockWidth(clipLength(c), zoom);
  const label =
    c.kind === 'audio' ? <><Music size={12} className="shrink-0" /> <span className="truncate">{t('edit.audioTrack')}</span></>
    : c.kind === 'subtitle' ? <><Captions size={12} className="shrink-0" /> <span className="truncate">{c.text || t('edit.subtitle')}</span></>
    : c.kind === 'text' ? <><Type size={12} className="shrink-0" /> <span className="truncate">{readText(c.text).content || t('edit.textLabel')}</span></>
    : c.kind === 'mosaic' ? <><Grid3x3 size={12} className="shrink-0" /> <span className="truncate">{t('edit.mosaic')}</span></>
    : null;
  const badge = c.kind !== 'subtitle' && c.kind !== 'text' && (
    <span className="shrink-0 rounded bg-titlebar/75 px-1 font-mono text-[9.5px] leading-3 text-t1">
      {lengthLabel(c)}{c.kind !== 'audio' && c.muted === 0 && c.volume !== 1 ? ` · ${Math.round(c.volume * 100)}%` : ''}
    </span>
  );
  return (
    <div
      ref={self}
      data-clip={c.id}
      data-kind={c.kind}
      title={hidden ? t('edit.mutedOverlay') : undefined}
      className={`pointer-events-auto absolute h-8 overflow-hidden rounded-md ${TINT[c.kind] ?? 'bg-black'} ${selected ? 'border-2 border-accent' : 'border border-line'} ${locked ? 'cursor-not-allowed opacity-70' : 'cursor-grab'} ${hidden ? 'opacity-45' : ''}`}
      style={{ top: top + 4, left: c.start_s * zoom, width }}
      onPointerDown={(e) => onDown(e, c, 'move')}
      onLostPointerCapture={onLost}
      onContextMenu={(e) => onMenu(e, c)}
      onDoubleClick={() => onDouble(c)}
    >
      {c.kind === 'av' && ready && <ClipPicture file={c.file_path} at={c.in_s} view={self} />}
      {/* The label and the length share one row, so neither covers the other; a short block keeps only the length. */}
      {label && (!badge || width >= 72) ? (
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
          <div data-handle="left" className="absolute top-0 bottom-0 left-0 w-2 cursor-ew-resize hover:bg-accent/50" onPointerDown={(e) => onDown(e, c, 'left')} />
          <div data-handle="right" className="absolute top-0 right-0 bottom-0 w-2 cursor-ew-resize hover:bg-accent/50" onPointerDown={(e) => onDown(e, c, 'right')} />
        </>
      )}
    </div>
  );
});

/** The clip's picture in its block `view`: the still of its file where the clip begins, black until it is made. */
function ClipPicture({ file, at, view }: { file: string; at: number; view: RefObject<HTMLDivElement | null> }) {
  const url = useStill(mediaSrc(file), at, view);
  return url ? <img alt="" draggable={false} className="pointer-events-none absolute inset-0 h-full w-full object-cover" src={url} data-still /> : null;
}
