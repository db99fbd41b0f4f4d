import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import { mediaRoot, projectsApi } from '../../api/client';
import { qk } from '../../api/queryClient';
import type { Asset, AssetKind } from '../../api/types';
import { Button } from '../../components/ui';
import { AssetCard } from './AssetCard';
import { AssetEditorDialog } from './AssetEditorDialog';
import { AssetWizard } from './AssetWizard';
import { VoiceLibrary } from './VoiceLibrary';

const KINDS: AssetKind[] = ['character', 'scene', 'prop', 'voice'];

/** The project's asset library, one kind at a time; the voices tab shows the voice library. */
export function AssetsScreen() {
  const { t } = useTranslation();
  const projectId = useParams().projectId ?? '';
  const [kind, setKind] = useState<AssetKind>('character');
  const [editing, setEditing] = useState<Asset | null>(null);
  const [wizardOpen, setWizardOpen] = useState(false);
  const [mediaReady, setMediaReady] = useState(false);

  useEffect(() => {
    let current = true;
    mediaRoot()
      .then(() => current && setMediaReady(true))
      .catch(() => {});
    return () => {
      current = false;
    };
  }, []);

  const assets = useQuery({
    queryKey: qk.assets(projectId, kind),
    queryFn: () => projectsApi.assetList(projectId, kind),
    enabled: kind !== 'voice',
  });

  return (
    <section className="animate-vs-slide p-8" data-screen="AssetsScreen">
      <div className="mb-6 flex items-center gap-2">
        {KINDS.map((k) => (
          <button
            key={k}
            type="button"
            data-testid={`asset-tab-${k}`}
            onClick={() => setKind(k)}
            className={
              k === kind
                ? 'rounded-full bg-accent px-4 py-1.5 text-[13px] font-medium text-on-accent'
                : 'rounded-full border border-line-btn px-4 py-1.5 text-[13px] text-t2 hover:text-t1'
            }
          >
            {t(`assets.kinds.${k}`)}
          </button>
        ))}
        {kind !== 'voice' && (
          <Button className="ml-auto" data-testid="asset-new" onClick={() => setWizardOpen(true)}>
            {t('assets.newAsset')}
          </Button>
        )}
      </div>

      {kind === 'voice' ? (
        <VoiceLibrary projectId={projectId} />
      ) : assets.isError ? (
        <div className="rounded-xl border border-dashed border-line p-10 text-center text-[13px] text-err">{t('errors.unknown')}</div>
      ) : assets.isPending ? (
        <div className="p-10 text-center text-[13px] text-t4">{t('common.loading')}</div>
      ) : assets.data.length === 0 ? (
        <div className="rounded-xl border border-dashed border-line p-10 text-center text-[13px] text-t3" data-testid="assets-empty">
          {t('assets.empty')}
        </div>
      ) : (
        <div className="grid gap-4" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(180px, 1fr))' }}>
          {assets.data.map((a) => (
            <AssetCard key={a.id} asset={a} mediaReady={mediaReady} onEdit={() => setEditing(a)} />
          ))}
        </div>
      )}

      {wizardOpen && kind !== 'voice' && (
        <AssetWizard projectId={projectId} kind={kind} onClose={() => setWizardOpen(false)} onCreated={() => setWizardOpen(false)} />
      )}
      {editing && (
        <AssetEditorDialog
          projectId={projectId}
          kind={kind}
          asset={editing}
          onClose={() => setEditing(null)}
          onGoVoices={() => {
            setEditing(null);
            setKind('voice');
          }}
        />
      )}
    </section>
  );
}
