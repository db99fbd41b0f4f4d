/**
 * The editor's toolbar: three rows of fixed height that never wrap. The first
 * holds playback, the clip edits and the zoom, the second what adds to the
 * timeline, the third the controls of a selected text or mosaic. Buttons whose
 * label changes with the selection keep the width of their widest label, so a
 * selection moves nothing and its controls fit at a 1024 px window.
 */
import {
  Captions, ChevronDown, Film, Grid3x3, Music, Pause, Play, Scissors, Sparkles, Trash2, Type, Unlink, Volume2, VolumeX, ZoomIn, ZoomOut,
} from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { MenuRow, Popover, Tool } from './editorUi';
import { FONTS, readMosaic, readText, writeMosaic, writeText } from './overlays';
import { timeLabel, zoomIn, zoomOut } from './stage';
import { TRANSITIONS, volumeFromPercent, type Clip } from './timeline';

type Busy = null | 'import' | 'subtitle' | 'save';

const ROW = 'flex h-10 items-center gap-1.5 whitespace-nowrap';

export function Toolbar({ sel, playing, playhead, length, busy, avCount, onPlay, onSplit, onDelete, onDetach, onClip, onZoom, onImport, onAdd, onSubtitles, onTransAll }: {
  sel: Clip | undefined; playing: boolean; playhead: number; length: number; busy: Busy; avCount: number;
  onPlay: () => void; onSplit: () => void; onDelete: () => void; onDetach: () => void;
  onClip: (id: string, patch: Partial<Clip>) => void; onZoom: (step: (z: number) => number) => void;
  onImport: (kind: 'video' | 'music') => void; onAdd: (kind: 'text' | 'mosaic') => void;
  onSubtitles: (asr: boolean) => void; onTransAll: (x: string) => void;
}) {
  const { t } = useTranslation();
  const [popup, setPopup] = useState<null | 'volume' | 'subtitle' | 'transAll'>(null);
  const toggle = (p: NonNullable<typeof popup>) => setPopup(popup === p ? null : p);
  const soundless = !sel || sel.kind === 'subtitle' || sel.kind === 'mosaic' || sel.kind === 'text';
  const textP = sel?.kind === 'text' ? readText(sel.text) : null;
  const mosaicP = sel?.kind === 'mosaic' ? readMosaic(sel.text) : null;
  const percent = sel && !soundless ? `${Math.round(sel.volume * 100)}%` : t('edit.volume');

  return (
    <div className="overflow-hidden border-y border-hair px-4 py-1" data-testid="editor-toolbar">
      <div className={ROW}>
        <Tool icon={playing ? <Pause size={14} /> : <Play size={14} />} label={t(playing ? 'edit.pause' : 'edit.playAll')} labels={[t('edit.playAll'), t('edit.pause')]} onClick={onPlay} />
        <Tool icon={<Scissors size={14} />} label={t('edit.split')} disabled={!sel} onClick={onSplit} />
        <Tool icon={<Trash2 size={14} />} label={t('edit.delete')} danger disabled={!sel} onClick={onDelete} />
        <Tool icon={<Unlink size={14} />} label={t('edit.detachAudio')} disabled={!(sel?.kind === 'av' && sel.muted === 0)} onClick={onDetach} />
        <Tool
          icon={sel?.muted ? <VolumeX size={14} /> : <Volume2 size={14} />}
          label={t(sel?.muted ? 'edit.unmuteClip' : 'edit.muteClip')}
          labels={[t('edit.muteClip'), t('edit.unmuteClip')]}
          disabled={soundless}
          onClick={() => sel && onClip(sel.id, { muted: sel.muted ? 0 : 1 })}
        />
        <div className="relative">
          <Tool icon={<Volume2 size={14} />} label={percent} labels={[t('edit.volume'), '200%']} disabled={soundless} onClick={() => toggle('volume')} />
          {popup === 'volume' && sel && (
            <Popover onClose={() => setPopup(null)}>
              <div className="flex items-center gap-2 p-2 text-[12px]">
                {t('edit.volume')} <span className="w-10 font-mono">{Math.round(sel.volume * 100)}%</span>
                <input type="range" min={0} max={200} step={5} value={Math.round(sel.volume * 100)} onChange={(e) => onClip(sel.id, { volume: volumeFromPercent(Number(e.target.value)) })} />
              </div>
            </Popover>
          )}
        </div>
        <Tool icon={<ZoomOut size={14} />} title="-" onClick={() => onZoom(zoomOut)} />
        <Tool icon={<ZoomIn size={14} />} title="+" onClick={() => onZoom(zoomIn)} />
        <div className="ml-auto font-mono text-[12px] text-t3" data-testid="editor-time">{timeLabel(playhead)} / {timeLabel(length)}</div>
      </div>
      <div className={ROW}>
        <Tool icon={<Film size={14} />} label={t('edit.uploadVideo')} disabled={busy !== null} onClick={() => onImport('video')} />
        <Tool icon={<Type size={14} />} label={t('edit.addText')} onClick={() => onAdd('text')} />
        <Tool icon={<Music size={14} />} label={t('edit.bgm')} disabled={busy !== null} spin={busy === 'import'} onClick={() => onImport('music')} />
        <Tool icon={<Grid3x3 size={14} />} label={t('edit.mosaic')} disabled={avCount === 0} onClick={() => onAdd('mosaic')} />
        <div className="relative">
          <Tool icon={<Captions size={14} />} label={t('edit.autoSubtitle')} disabled={busy !== null} spin={busy === 'subtitle'} onClick={() => toggle('subtitle')} />
          {popup === 'subtitle' && (
            <Popover onClose={() => setPopup(null)}>
              {([[true, 'edit.subByAsr', 'edit.subByAsrHint'], [false, 'edit.subByScript', 'edit.subByScriptHint']] as const).map(([asr, title, hint]) => (
                <button key={title} type="button" className="block w-64 rounded px-2 py-1.5 text-left hover:bg-navsel" onClick={() => { setPopup(null); onSubtitles(asr); }}>
                  <div className="text-[13px]">{t(title)}</div>
                  <div className="text-[11px] text-t4">{t(hint)}</div>
                </button>
              ))}
            </Popover>
          )}
        </div>
        <div className="relative">
          <Tool icon={<ChevronDown size={14} />} label={t('edit.transAll')} disabled={busy !== null || avCount < 2} onClick={() => toggle('transAll')} />
          {popup === 'transAll' && (
            <Popover onClose={() => setPopup(null)}>
              {TRANSITIONS.map((x) => (
                <MenuRow key={x} onClick={() => { onTransAll(x); setPopup(null); }}>{t(`edit.trans.${x}`)}</MenuRow>
              ))}
            </Popover>
          )}
        </div>
      </div>
      <div className={`${ROW} text-[12px]`}>
        {textP && sel && (
          <div className="flex items-center gap-1.5" data-testid="text-inspector">
            <input className="h-8 w-40 rounded border border-line-input bg-input px-2" placeholder={t('edit.textContent')} value={textP.content} onChange={(e) => onClip(sel.id, { text: writeText(sel.text, { content: e.target.value }) })} />
            <select className="h-8 rounded border border-line-input bg-input px-1" value={textP.font} onChange={(e) => onClip(sel.id, { text: writeText(sel.text, { font: e.target.value }) })}>
              {FONTS.map((f) => <option key={f.key} value={f.key}>{t(f.labelKey)}</option>)}
            </select>
            <span className="ml-1.5">{t('edit.textSize')}</span>
            <input type="range" min={2} max={20} value={Math.round(textP.size * 100)} onChange={(e) => onClip(sel.id, { text: writeText(sel.text, { size: Number(e.target.value) / 100 }) })} />
            <span className="w-5 font-mono">{Math.round(textP.size * 100)}</span>
            <input type="color" title={t('edit.textColor')} value={textP.color} onChange={(e) => onClip(sel.id, { text: writeText(sel.text, { color: e.target.value }) })} />
          </div>
        )}
        {mosaicP && sel && (
          <div className="flex items-center gap-1.5" data-testid="mosaic-inspector">
            <Tool icon={<Grid3x3 size={14} />} label={t(mosaicP.shape === 'rect' ? 'edit.mosaicRect' : 'edit.mosaicCircle')} onClick={() => onClip(sel.id, { text: writeMosaic(sel.text, { shape: mosaicP.shape === 'rect' ? 'circle' : 'rect' }) })} />
            <Tool icon={<Sparkles size={14} />} label={t(mosaicP.style === 'pixel' ? 'edit.mosaicPixel' : 'edit.mosaicBlur')} onClick={() => onClip(sel.id, { text: writeMosaic(sel.text, { style: mosaicP.style === 'pixel' ? 'blur' : 'pixel' }) })} />
            <span className="ml-1.5">{t('edit.mosaicStrength')}</span>
            <input type="range" min={3} max={40} value={Math.round(mosaicP.strength * 100)} onChange={(e) => onClip(sel.id, { text: writeMosaic(sel.text, { strength: Number(e.target.value) / 100 }) })} />
            <span className="w-5 font-mono">{Math.round(mosaicP.strength * 100)}</span>
          </div>
        )}
      </div>
    </div>
  );
}
