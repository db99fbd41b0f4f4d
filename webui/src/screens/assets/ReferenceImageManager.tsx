import { useQueryClient } from '@tanstack/react-query';
import { Pencil, Star, Trash2, Upload } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorCode, hasErrorCode, mediaRoot, parseRefImages, appApi, projectsApi } from '../../api/client';
import { qk } from '../../api/queryClient';
import type { Asset, RefEntry } from '../../api/types';
import { Button } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { IMAGE_EXTENSIONS } from '../../images/picture';
import { dialog } from '../../shell';
import { askConfirm } from '../../stores/confirm';
import { toast } from '../../stores/toast';
import { AssetImageGenDialog } from './AssetImageGenDialog';
import { MAX_REF_IMAGES, primaryRef } from './assetLook';
import { ImageEditor } from './ImageEditor';
import { Picture } from './picture';
import { RefRestoreFailed, replaceRefPicture } from './refEdit';

const CHECKER = 'repeating-conic-gradient(#222 0% 25%, #1a1b21 0% 50%) 0 0 / 12px 12px';

/** The reference pictures of an asset: add, edit, make primary, remove, bulk upload or generate a set. */
export function ReferenceImageManager({ asset, projectId }: { asset: Asset; projectId: string }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [refs, setRefs] = useState<RefEntry[]>(() => parseRefImages(asset.ref_images));
  const [ready, setReady] = useState(false);
  const [large, setLarge] = useState<string | null>(null);
  const [editor, setEditor] = useState<{ initial?: string; replaces?: string } | null>(null);
  const [genOpen, setGenOpen] = useState(false);
  const [uploading, runUpload] = useSingleRun();

  useEffect(() => {
    mediaRoot()
      .then(() => setReady(true))
      .catch(() => {});
  }, []);

  const took = (a: Asset) => {
    setRefs(parseRefImages(a.ref_images));
    void queryClient.invalidateQueries({ queryKey: qk.assets(projectId) });
  };
  const failed = (err: unknown) =>
    toast(t(hasErrorCode(err) && errorCode(err) === 'E_REF_LIMIT' ? 'assets.refLimit' : 'errors.unknown'), 'error');
  const run = async (fn: () => Promise<Asset>) => {
    try {
      took(await fn());
    } catch (err) {
      failed(err);
    }
  };

  const edit = async (entry: RefEntry) => {
    try {
      const data = await appApi.fetchImageData(entry.path);
      setEditor({ initial: `data:image/png;base64,${data}`, replaces: entry.path });
    } catch {
      toast(t('errors.unknown'), 'error');
    }
  };

  const editorDone = async (base64: string, filename: string) => {
    try {
      const replaces = editor?.replaces;
      took(replaces ? await replaceRefPicture(asset.id, refs, replaces, base64, filename) : await appApi.assetAddRefImageData(asset.id, base64, filename));
      setEditor(null);
    } catch (err) {
      if (err instanceof RefRestoreFailed) {
        // The old picture is gone and could not be put back: say so, and show the list as stored.
        toast(t('assets.refRestoreFailed'), 'error');
        await projectsApi.assetGet(asset.id).then(took, () => undefined);
      } else failed(err);
      throw err;
    }
  };

  const remove = async (entry: RefEntry) => {
    if (!(await askConfirm({ message: t('assets.removeImageConfirm'), danger: true }))) return;
    await run(() => appApi.assetRemoveRefImage(asset.id, entry.path));
  };

  // Busy from the file dialog on, so a second click cannot open a second dialog and upload twice.
  const bulk = () =>
    runUpload(async () => {
      const chosen = await dialog.open({ multiple: true, filters: [{ name: 'Images', extensions: IMAGE_EXTENSIONS }] }).catch(() => null);
      const files = chosen == null ? [] : Array.isArray(chosen) ? chosen : [chosen];
      for (const file of files) {
        try {
          took(await appApi.assetUploadRefImage(asset.id, file));
        } catch (err) {
          failed(err);
          return;
        }
      }
    });

  const primary = primaryRef(refs);
  return (
    <div className="flex flex-col gap-3" data-testid="ref-manager">
      <div className="flex items-baseline justify-between">
        <span className="text-[12px] font-medium text-t3">{t('assets.refImages')}</span>
        <span className="font-mono text-[11px] text-t4" data-testid="ref-count">
          {refs.length}/9
        </span>
      </div>
      {primary && ready ? (
        <button type="button" onClick={() => setLarge(primary.path)} className="aspect-square overflow-hidden rounded-xl" style={{ background: CHECKER }}>
          <Picture path={primary.path} data-testid="ref-primary" className="h-full w-full object-contain" />
        </button>
      ) : (
        <button
          type="button"
          onClick={() => setEditor({})}
          className="flex aspect-square flex-col items-center justify-center gap-2 rounded-xl border border-dashed border-line-btn text-[12px] text-t3"
        >
          <Upload size={20} />
          {t('assets.noPrimary')}
        </button>
      )}
      <div className="grid gap-1.5" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(60px, 1fr))' }}>
        {refs.map((r) => (
          <div key={r.path} className="group relative aspect-square overflow-hidden rounded-lg" style={{ background: CHECKER }}>
            {ready && <Picture path={r.path} onClick={() => setLarge(r.path)} className="h-full w-full cursor-zoom-in object-cover" />}
            {r === primary && <span className="absolute left-1 top-1 rounded bg-accent px-1 text-[9.5px] text-on-accent">{t('assets.primaryMark')}</span>}
            <div className="absolute inset-x-0 bottom-0 hidden justify-around bg-black/70 py-0.5 text-t2 group-hover:flex">
              <button type="button" title={t('assets.setPrimary')} onClick={() => void run(() => appApi.assetSetPrimaryRef(asset.id, r.path))}>
                <Star size={12} fill={r === primary ? 'currentColor' : 'none'} />
              </button>
              <button type="button" title={t('imgedit.title')} onClick={() => void edit(r)}>
                <Pencil size={12} />
              </button>
              <button type="button" title={t('common.delete')} onClick={() => void remove(r)}>
                <Trash2 size={12} />
              </button>
            </div>
          </div>
        ))}
        {refs.length < MAX_REF_IMAGES && (
          <button
            type="button"
            onClick={() => setEditor({})}
            className="flex aspect-square items-center justify-center rounded-lg border border-dashed border-line-btn text-[11.5px] text-t3"
          >
            {t('assets.addImage')}
          </button>
        )}
      </div>
      <button
        type="button"
        disabled={uploading}
        className="self-start text-[11.5px] text-accent hover:underline disabled:cursor-not-allowed disabled:opacity-45"
        onClick={() => void bulk()}
      >
        {t('assets.uploadMulti')}
      </button>
      <div className="text-[11px] text-t4">{t('assets.uploadHint')}</div>
      <div className="h-px bg-line" />
      <Button variant="secondary" data-testid="ai-image-set" onClick={() => setGenOpen(true)}>
        {t('assets.aiGen')}
      </Button>

      {editor && <ImageEditor initial={editor.initial} projectId={projectId} onCancel={() => setEditor(null)} onDone={editorDone} />}
      {genOpen && (
        <AssetImageGenDialog
          asset={asset}
          onClose={() => setGenOpen(false)}
          onDone={async () => {
            setGenOpen(false);
            try {
              took(await projectsApi.assetGet(asset.id));
            } catch {
              toast(t('errors.unknown'), 'error');
            }
          }}
        />
      )}
      {large && (
        <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/80" onClick={() => setLarge(null)} role="presentation">
          <Picture path={large} className="max-h-full max-w-full" />
        </div>
      )}
    </div>
  );
}
