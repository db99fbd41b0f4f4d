import { useQueryClient } from '@tanstack/react-query';
import { Check, X } from 'lucide-react';
import { Fragment, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { appApi, projectsApi } from '../../api/client';
import { failureKeys } from '../../api/failure';
import { qk } from '../../api/queryClient';
import type { Asset, AssetKind } from '../../api/types';
import { Button, Field, Modal, TextArea, TextInput } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { toast } from '../../stores/toast';
import { useUnsavedWork } from '../../stores/unsaved';
import { AgeGenderFields } from './AgeGenderFields';
import { AssetImageGenDialog } from './AssetImageGenDialog';
import { MAX_REF_IMAGES, wizardBegun, wizardCounter, wizardCreateInput, wizardSteps, withPicture, type WizardDraft } from './assetLook';
import { ImageEditor } from './ImageEditor';
import { useAssetSuggest } from './useAssetSuggest';

interface Picture {
  base64: string;
  preview: string;
}

/** Creates a character, scene or prop in a few steps, then offers an AI picture set. */
export function AssetWizard({
  projectId,
  kind,
  onClose,
  onCreated,
}: {
  projectId: string;
  kind: AssetKind;
  onClose: () => void;
  onCreated: () => void;
}) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const steps = wizardSteps(kind);
  const kindLabel = t(`wizard.kinds.${kind}`);
  const [index, setIndex] = useState(0);
  const [draft, setDraft] = useState<WizardDraft>({ name: '', nameEn: '', age: '', gender: '男', desc: '', persona: '' });
  const [pictures, setPictures] = useState<Picture[]>([]);
  const [editorOpen, setEditorOpen] = useState(false);
  const [created, setCreated] = useState<Asset | null>(null);
  const [genOpen, setGenOpen] = useState(false);
  const [creating, runCreate] = useSingleRun();
  const step = steps[index];
  const set = (patch: Partial<WizardDraft>) => setDraft((d) => ({ ...d, ...patch }));
  const { suggest: askSuggestion, busy: thinking } = useAssetSuggest(projectId, kind, (desc, persona) =>
    set({ desc, ...(persona ? { persona } : {}) }),
  );

  /** Creates the asset with its pictures; false when it was not created (the user has been told). */
  const createAsset = async () => {
    try {
      const asset = await projectsApi.assetCreate(wizardCreateInput(projectId, kind, draft));
      for (const p of pictures) {
        await appApi.assetAddRefImageData(asset.id, p.base64).catch(() => {});
      }
      setCreated(asset);
      await queryClient.invalidateQueries({ queryKey: qk.assets(projectId) });
      setIndex(steps.length - 1);
      return true;
    } catch (err) {
      toast(t(failureKeys(err)), 'error');
      return false;
    }
  };
  const create = () => runCreate(createAsset);

  // What was typed before the asset exists is asked about before it would go
  // (another screen, the window closing); saving it creates the asset.
  useUnsavedWork(
    () => !created && wizardBegun(draft, pictures.length),
    async () => {
      if (!draft.name.trim()) {
        toast(t('wizard.nameNeeded'), 'warning');
        return false;
      }
      let stored = false;
      await runCreate(async () => (stored = await createAsset()));
      return stored;
    },
  );

  const next = () => {
    if (step === 'basic' && !draft.name.trim()) {
      toast(t('wizard.nameNeeded'), 'warning');
      return;
    }
    if (steps[index + 1] === 'done') void create();
    else setIndex((i) => Math.min(i + 1, steps.length - 1));
  };

  const suggest = () => askSuggestion(draft.name, draft.desc);

  const counter = wizardCounter(kind, index);
  const lastBeforeDone = steps[index + 1] === 'done';
  return (
    <Modal open onClose={onClose} title={t('wizard.title', { kind: kindLabel })} width={560}>
      <div className="mb-5 flex items-center" data-testid="wizard-steps">
        {steps.map((s, i) => (
          <Fragment key={s}>
            {i > 0 && <div className={`h-px flex-1 ${i <= index ? 'bg-ok' : 'bg-line'}`} />}
            <span
              className={`flex h-6 w-6 items-center justify-center rounded-full text-[11px] ${
                i < index ? 'bg-ok text-on-accent' : i === index ? 'bg-accent text-on-accent' : 'bg-line text-t3'
              }`}
            >
              {i < index ? <Check size={13} /> : i + 1}
            </span>
          </Fragment>
        ))}
      </div>

      <div className="min-h-[220px]" data-testid={`wizard-${step}`}>
        {step === 'basic' && (
          <div className="flex flex-col gap-4">
            <h3 className="text-[15px] font-bold text-t1">{t('wizard.basicTitle', { kind: kindLabel })}</h3>
            <div className="grid grid-cols-2 gap-3">
              <Field label={t('assets.name')}>
                <TextInput
                  autoFocus
                  name="wizard-name"
                  placeholder={t('wizard.namePlaceholder', { kind: kindLabel })}
                  value={draft.name}
                  onChange={(e) => set({ name: e.target.value })}
                />
              </Field>
              <Field label={t('assets.nameEn')}>
                <TextInput name="wizard-name-en" value={draft.nameEn} onChange={(e) => set({ nameEn: e.target.value })} />
              </Field>
            </div>
            {kind === 'character' && (
              <AgeGenderFields age={draft.age} gender={draft.gender} onAge={(age) => set({ age })} onGender={(gender) => set({ gender })} />
            )}
          </div>
        )}
        {step === 'look' && (
          <div className="flex flex-col gap-2">
            <div className="flex items-center justify-between">
              <h3 className="text-[15px] font-bold text-t1">{kind === 'character' ? t('wizard.lookChar') : t('wizard.lookDesc', { kind: kindLabel })}</h3>
              <Button
                variant="ghost"
                className="px-2 py-0.5 text-[12px] text-accent"
                disabled={thinking || !draft.desc.trim()}
                title={!draft.desc.trim() ? t('wizard.aiOptimizeNeed') : undefined}
                onClick={suggest}
              >
                {thinking ? t('ai.thinking') : t('wizard.aiOptimize')}
              </Button>
            </div>
            <TextArea name="wizard-desc" rows={5} busy={thinking} placeholder={t('wizard.lookPlaceholder')} value={draft.desc} onChange={(e) => set({ desc: e.target.value })} />
            <div className="text-[11px] text-t4">{draft.desc.trim() ? t('assets.descPromptHint') : t('wizard.aiOptimizeNeed')}</div>
          </div>
        )}
        {step === 'persona' && (
          <div className="flex flex-col gap-2">
            <div className="flex items-center justify-between">
              <h3 className="text-[15px] font-bold text-t1">{t('wizard.personaTitle')}</h3>
              <Button variant="ghost" className="px-2 py-0.5 text-[12px] text-accent" disabled={thinking} onClick={suggest}>
                {thinking ? t('ai.thinking') : t('wizard.aiWrite')}
              </Button>
            </div>
            <TextArea
              name="wizard-persona"
              rows={4}
              busy={thinking}
              placeholder={t('wizard.personaPlaceholder')}
              value={draft.persona}
              onChange={(e) => set({ persona: e.target.value })}
            />
            <div className="text-[11px] text-t4">{t('assets.personaHint')}</div>
          </div>
        )}
        {step === 'images' && (
          <div className="flex flex-col gap-2">
            <h3 className="text-[15px] font-bold text-t1">{t('wizard.imagesTitle')}</h3>
            <div className="text-[12px] text-t4">{t('wizard.imagesHint')}</div>
            <div className="grid gap-2" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(72px, 1fr))' }}>
              {pictures.map((p, i) => (
                <div key={i} className="group relative aspect-square overflow-hidden rounded-lg" data-testid="wizard-picture">
                  <img src={p.preview} alt="" className="h-full w-full object-cover" />
                  <button
                    type="button"
                    onClick={() => setPictures((list) => list.filter((_, j) => j !== i))}
                    className="absolute right-1 top-1 hidden rounded-full bg-black/70 p-0.5 text-t1 group-hover:block"
                  >
                    <X size={11} />
                  </button>
                </div>
              ))}
              {pictures.length < MAX_REF_IMAGES && (
                <button
                  type="button"
                  data-testid="wizard-add-picture"
                  onClick={() => setEditorOpen(true)}
                  className="flex aspect-square items-center justify-center rounded-lg border border-dashed border-line-btn text-[12px] text-t3"
                >
                  {t('assets.addImage')}
                </button>
              )}
            </div>
            <div className="mt-2 text-[12px] text-t4">{t(`wizard.imagesOrAi_${kind}`)}</div>
          </div>
        )}
        {step === 'done' && created && (
          <div className="flex flex-col items-center gap-3 py-6 text-center">
            <span className="flex h-12 w-12 items-center justify-center rounded-full bg-ok text-on-accent">
              <Check size={24} />
            </span>
            <div className="text-[16px] font-bold text-t1" data-testid="wizard-created">
              {t('wizard.createdTitle', { name: created.name })}
            </div>
            <div className="text-[12.5px] text-t3">{t('wizard.createdHint')}</div>
            <div className="mt-2 flex gap-2">
              <Button variant="secondary" data-testid="wizard-finish" onClick={onCreated}>
                {t('wizard.finish')}
              </Button>
              <Button data-testid="wizard-gen-images" onClick={() => setGenOpen(true)}>
                {t('wizard.genImages')}
              </Button>
            </div>
          </div>
        )}
      </div>

      {step !== 'done' && (
        <div className="mt-5 flex items-center gap-3">
          <Button variant="secondary" disabled={creating} onClick={() => (index === 0 ? onClose() : setIndex(index - 1))}>
            {index === 0 ? t('common.cancel') : t('gen.back')}
          </Button>
          <span className="flex-1 text-center text-[12px] text-t4" data-testid="wizard-counter">
            {t('wizard.stepOf', counter)}
          </span>
          <Button data-testid="wizard-next" disabled={creating} onClick={next}>
            {creating ? t('wizard.creating') : lastBeforeDone ? t('wizard.create') : t('gen.next')}
          </Button>
        </div>
      )}

      {editorOpen && (
        <ImageEditor
          projectId={projectId}
          onCancel={() => setEditorOpen(false)}
          onDone={(base64) => {
            setPictures((list) => withPicture(list, { base64, preview: `data:image/png;base64,${base64}` }));
            setEditorOpen(false);
          }}
        />
      )}
      {genOpen && created && (
        <AssetImageGenDialog
          asset={created}
          onClose={() => setGenOpen(false)}
          onDone={() => {
            setGenOpen(false);
            onCreated();
          }}
        />
      )}
    </Modal>
  );
}
