import { useQuery } from '@tanstack/react-query';
import { Upload } from 'lucide-react';
import { useEffect, useState } from 'react';
import Cropper, { type Area } from 'react-easy-crop';
import { useTranslation } from 'react-i18next';
import { mediaRoot, appApi } from '../../api/client';
import { qk } from '../../api/queryClient';
import { Button, Modal } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { cropToDataUrl, dataUrlToBase64, IMAGE_EXTENSIONS, isImagePath, type PixelRect } from '../../images/picture';
import { dialog, onFileDrag, onFileDrop } from '../../shell';
import { toast } from '../../stores/toast';
import { Picture } from './picture';

// A ratio names itself in every language; the free frame has no ratio to show.
export const CROP_ASPECTS: { ratio: string | null; aspect: number | undefined }[] = [
  { ratio: null, aspect: undefined },
  { ratio: '1:1', aspect: 1 },
  { ratio: '3:4', aspect: 3 / 4 },
  { ratio: '9:16', aspect: 9 / 16 },
  { ratio: '16:9', aspect: 16 / 9 },
];

const PNG_PREFIX = 'data:image/png;base64,';

/**
 * Loads one picture, crops it to an aspect and hands back a PNG (Base64, no
 * prefix) with its file name. Busy until the opener closes it after a done;
 * any failure ends busy so the user can try again.
 */
export function ImageEditor({
  initial,
  projectId,
  onCancel,
  onDone,
}: {
  initial?: string;
  projectId?: string;
  onCancel: () => void;
  onDone: (base64: string, filename: string) => Promise<void> | void;
}) {
  const { t } = useTranslation();
  const [current, setCurrent] = useState<string | undefined>(initial);
  const [loaded, setLoaded] = useState<string | undefined>(initial);
  const [crop, setCrop] = useState({ x: 0, y: 0 });
  const [zoom, setZoom] = useState(1);
  const [aspectIndex, setAspectIndex] = useState(1);
  const [rect, setRect] = useState<PixelRect | null>(null);
  const [busy, runBusy] = useSingleRun();
  const [, runChoose] = useSingleRun();
  const [cutout, setCutout] = useState(false);
  const [libraryOpen, setLibraryOpen] = useState(false);
  const [dragOver, setDragOver] = useState(false);

  const show = (dataUrl: string) => {
    setCurrent(dataUrl);
    setLoaded(dataUrl);
    setCutout(false);
    setRect(null);
  };

  const loadPath = async (path: string) => {
    if (!isImagePath(path)) return;
    const data = await appApi.readLocalImage(path).catch(() => '');
    if (data) show(PNG_PREFIX + data);
  };

  // Files dragged over the whole window light up the drop area; a drop loads the first one.
  useEffect(() => {
    const stopDrag = onFileDrag(setDragOver);
    const stopDrop = onFileDrop((p) => {
      setDragOver(false);
      if (p.paths[0]) void loadPath(p.paths[0]);
    });
    return () => {
      stopDrag();
      stopDrop();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // One file dialog at a time: a double click must not ask twice.
  const choose = () =>
    runChoose(async () => {
      const file = await dialog.open({ filters: [{ name: 'Images', extensions: IMAGE_EXTENSIONS }] }).catch(() => null);
      const path = Array.isArray(file) ? file[0] : file;
      if (path) await loadPath(path);
    });

  const pickFromLibrary = (filePath: string) => {
    setLibraryOpen(false);
    return runBusy(async () => {
      try {
        show(PNG_PREFIX + (await appApi.fetchImageData(filePath)));
      } catch {
        toast(t('errors.unknown'), 'error');
      }
    });
  };

  const removeBackground = () =>
    runBusy(async () => {
      if (!current) return;
      try {
        const { removeBackground: run } = await import('../../images/cutout');
        setCurrent(await run(current));
        setCutout(true);
        setRect(null);
        toast(t('imgedit.cutoutDone'), 'success');
      } catch {
        toast(t('imgedit.cutoutFail'), 'error');
      }
    });

  // The owner stores the picture (an upload for an asset): once per press.
  const apply = () =>
    runBusy(async () => {
      if (!current) return;
      try {
        const out = rect ? await cropToDataUrl(current, rect) : current;
        await onDone(dataUrlToBase64(out), cutout ? 'cutout.png' : 'image.png');
      } catch {
        toast(t('imgedit.saveFail'), 'error');
      }
    });

  return (
    <Modal open onClose={onCancel} title={t('imgedit.title')} width={720}>
      <div className="flex gap-4" data-testid="image-editor">
        <div className="flex w-[200px] shrink-0 flex-col gap-2">
          <button
            type="button"
            onClick={choose}
            data-testid="image-drop-area"
            data-drag-over={dragOver}
            className={`flex min-h-[200px] flex-col items-center justify-center gap-2 rounded-xl border border-dashed text-t3 hover:border-accent ${
              dragOver ? 'border-accent bg-accent/10' : 'border-line-btn'
            }`}
          >
            <Upload size={22} />
            <span className="text-[13px] text-t2">{t('imgedit.dropTitle')}</span>
            <span className="text-[11px] text-t4">{t('imgedit.dropHint')}</span>
          </button>
          {projectId && (
            <Button variant="secondary" disabled={busy} onClick={() => setLibraryOpen(true)}>
              {t('imgedit.fromLibrary')}
            </Button>
          )}
          {current && (
            <Button variant="secondary" disabled={busy} onClick={choose}>
              {t('imgedit.replace')}
            </Button>
          )}
        </div>
        <div className="flex min-w-0 flex-1 flex-col gap-3">
          <div className="relative h-[300px] overflow-hidden rounded-xl bg-[#0c0d10]">
            {current ? (
              <Cropper
                image={current}
                crop={crop}
                zoom={zoom}
                aspect={CROP_ASPECTS[aspectIndex].aspect}
                onCropChange={setCrop}
                onZoomChange={setZoom}
                onCropComplete={(_: Area, pixels: Area) => setRect(pixels)}
                restrictPosition={false}
              />
            ) : (
              <div className="flex h-full items-center justify-center text-[12.5px] text-t4">{t('imgedit.empty')}</div>
            )}
          </div>
          <div className="flex gap-1.5">
            {CROP_ASPECTS.map((a, i) => (
              <button
                key={a.ratio ?? 'free'}
                type="button"
                disabled={!current}
                onClick={() => setAspectIndex(i)}
                className={`rounded-md border px-2.5 py-1 text-[12px] disabled:opacity-45 ${i === aspectIndex ? 'border-accent text-t1' : 'border-line-btn text-t3'}`}
              >
                {a.ratio ?? t('imgedit.free')}
              </button>
            ))}
          </div>
          <div className="flex items-center gap-2 text-[12px] text-t3">
            <span>{t('imgedit.zoom')}</span>
            <input
              type="range"
              min={1}
              max={3}
              step={0.05}
              value={zoom}
              disabled={!current}
              onChange={(e) => setZoom(Number(e.target.value))}
              className="flex-1"
            />
            <Button
              data-testid="image-cutout"
              variant="secondary"
              className="px-3 py-1 text-[12px]"
              disabled={busy || !current}
              onClick={removeBackground}
            >
              {busy ? t('imgedit.processing') : t('imgedit.cutout')}
            </Button>
          </div>
          <div className="text-[11px] text-t4">{t('imgedit.cutoutHint')}</div>
          <div className="flex items-center gap-2">
            <Button
              variant="ghost"
              disabled={busy || !current}
              onClick={() => {
                setCurrent(loaded);
                setCutout(false);
              }}
            >
              {t('imgedit.reset')}
            </Button>
            <Button variant="secondary" className="ml-auto" disabled={busy} onClick={onCancel}>
              {t('common.cancel')}
            </Button>
            <Button data-testid="image-apply" disabled={busy || !current} onClick={apply}>
              {busy ? t('imgedit.processing') : t('imgedit.apply')}
            </Button>
          </div>
        </div>
      </div>
      {libraryOpen && projectId && <GenLibraryPicker projectId={projectId} onPick={pickFromLibrary} onClose={() => setLibraryOpen(false)} />}
    </Modal>
  );
}

/** The project's generated pictures, newest first; a click picks one. */
export function GenLibraryPicker({ projectId, onPick, onClose }: { projectId: string; onPick: (filePath: string) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const items = useQuery({ queryKey: qk.genLibrary(projectId), queryFn: () => appApi.genLibraryList(projectId) });
  const ready = useQuery({ queryKey: ['mediaRoot'], queryFn: () => mediaRoot() }).isSuccess;
  return (
    <Modal open onClose={onClose} title={t('imgedit.libraryTitle')} width={720}>
      {items.isPending ? (
        <div className="p-8 text-center text-[13px] text-t4">{t('common.loading')}</div>
      ) : !items.data?.length ? (
        <div className="rounded-xl border border-dashed border-line p-8 text-center text-[13px] text-t3">{t('imgedit.libraryEmpty')}</div>
      ) : (
        <div className="grid max-h-[60vh] gap-2 overflow-y-auto" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(96px, 1fr))' }}>
          {items.data.map((item) => (
            <button key={item.id} type="button" onClick={() => onPick(item.file_path)} className="aspect-square overflow-hidden rounded-lg bg-card-deep">
              {ready && <Picture path={item.thumb_path ?? item.file_path} loading="lazy" className="h-full w-full object-cover" />}
            </button>
          ))}
        </div>
      )}
    </Modal>
  );
}
