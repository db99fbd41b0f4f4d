import { useTranslation } from 'react-i18next';
import { parseRefImages } from '../../api/client';
import type { Asset } from '../../api/types';
import { Badge, type BadgeColor } from '../../components/ui';
import { assetAge, assetHueGradient, cardPicture } from './assetLook';
import { Picture } from './picture';

export const KIND_BADGE: Record<string, BadgeColor> = { character: 'accent', scene: 'info', prop: 'prop', voice: 'info' };

/** One asset of the library; the whole card opens the editor. */
export function AssetCard({ asset, onEdit, mediaReady }: { asset: Asset; onEdit: () => void; mediaReady: boolean }) {
  const { t } = useTranslation();
  const refs = parseRefImages(asset.ref_images);
  const picture = cardPicture(asset, refs);
  const age = assetAge(asset);
  return (
    <button
      type="button"
      onClick={onEdit}
      data-testid="asset-card"
      data-asset-id={asset.id}
      className="flex flex-col overflow-hidden rounded-xl border border-line bg-card text-left transition-colors hover:border-t4"
    >
      <div className="relative aspect-square w-full" style={{ background: assetHueGradient(asset.id) }}>
        {picture && mediaReady ? (
          <Picture path={picture} data-testid="asset-card-picture" className="h-full w-full object-cover" />
        ) : (
          <div className="flex h-full items-center justify-center text-[12px] text-t3">
            {refs.length > 0 ? `${refs.length} refs` : t('assets.upload')}
          </div>
        )}
        <span className="absolute right-2 top-2 rounded bg-black/55 px-1.5 py-0.5 font-mono text-[10.5px] text-t1" data-testid="asset-version">
          v{asset.head_version}
        </span>
      </div>
      <div className="flex flex-1 flex-col gap-1.5 p-3">
        <div className="flex items-baseline gap-2">
          <span className="truncate text-[14px] font-bold text-t1" data-testid="asset-name">
            {asset.name}
          </span>
          {age !== undefined && <span className="shrink-0 text-[11.5px] text-t3">{t('assets.ageYears', { age })}</span>}
          {asset.name_en && <span className="ml-auto truncate font-mono text-[11px] text-t4">{asset.name_en}</span>}
        </div>
        <p className="line-clamp-2 text-[12px] leading-relaxed text-t3">{asset.desc_prompt}</p>
        <div className="mt-auto flex items-center justify-between pt-1">
          <Badge color={KIND_BADGE[asset.kind] ?? 'gray'}>{t(`assets.kinds.${asset.kind}`)}</Badge>
          <span className="text-[11px] text-t4" data-testid="asset-ref-count">
            {t('assets.refBy', { count: asset.ref_count })}
          </span>
        </div>
      </div>
    </button>
  );
}
