import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorCode, hasErrorCode, parseRefImages, projectsApi, voiceApi, appApi } from '../../api/client';
import { failureKeys } from '../../api/failure';
import { qk } from '../../api/queryClient';
import type { Asset, AssetKind } from '../../api/types';
import { Button, Field, Modal, TextArea, TextInput } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { dialog } from '../../shell';
import { askConfirm } from '../../stores/confirm';
import { toast } from '../../stores/toast';
import { confirmLeave, useUnsavedWork } from '../../stores/unsaved';
import {
  assetDraft,
  assetPatch,
  draftEdited,
  inUseCount,
  mergedExtra,
  parseAssetExtra,
  readVoiceListing,
  voiceForGender,
  type AssetDraft,
  type Gender,
} from './assetLook';
import { AgeGenderFields } from './AgeGenderFields';
import { Picture } from './picture';
import { ReferenceImageManager } from './ReferenceImageManager';
import { useAssetSuggest } from './useAssetSuggest';
import { VoicePicker } from './VoicePicker';

const IMAGE_FILTER = [{ name: 'Image', extensions: ['png', 'jpg', 'jpeg', 'webp'] }];

/** A failure carrying E_ASSET_IN_USE and its link count. */
class InUse {
  constructor(readonly count: number) {}
}

/** Changes or deletes one asset; closes only on a successful save or delete, or by the user. */
export function AssetEditorDialog({
  projectId,
  kind,
  asset,
  onClose,
  onGoVoices,
}: {
  projectId: string;
  kind: AssetKind;
  asset: Asset;
  onClose: () => void;
  onGoVoices: () => void;
}) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const opened = useMemo(() => assetDraft(asset), [asset.id]); // eslint-disable-line react-hooks/exhaustive-deps
  const [draft, setDraft] = useState<AssetDraft>(opened);
  const [saving, runSave] = useSingleRun();
  const [uploading, runUpload] = useSingleRun();
  const isCharacter = kind === 'character';
  const voices = useQuery({ queryKey: qk.voices(), queryFn: () => voiceApi.list(), enabled: isCharacter, retry: false });
  const listing = useMemo(() => readVoiceListing(voices.data), [voices.data]);
  const refs = parseRefImages(asset.ref_images);
  const set = (patch: Partial<AssetDraft>) => setDraft((d) => ({ ...d, ...patch }));
  const { suggest: askSuggestion, busy: suggesting } = useAssetSuggest(projectId, kind, (desc, persona) =>
    set({ desc, ...(persona ? { persona } : {}) }),
  );

  // A preset voice of the other gender does not suit the character.
  useEffect(() => {
    if (!isCharacter) return;
    setDraft((d) => {
      const voiceId = voiceForGender(d.voiceId, d.gender, listing);
      return voiceId === d.voiceId ? d : { ...d, voiceId };
    });
  }, [draft.gender, listing, isCharacter]);

  const edited = draftEdited(draft, opened, listing);

  /** Stores the edits as a new version where needed and closes; false when they were not stored (the user has been told). */
  const save = async (): Promise<boolean> => {
    if (!draft.name.trim() || !draft.desc.trim()) {
      toast(t('assets.textNeeded'), 'warning');
      return false;
    }
    let stored = false;
    await runSave(async () => {
      try {
        let extra: Record<string, unknown> | undefined;
        if (isCharacter) {
          // Read `extra` afresh so keys written meanwhile (an avatar from the image set) are kept.
          const fresh = parseAssetExtra((await projectsApi.assetGet(asset.id)).extra);
          extra = mergedExtra(fresh, opened, draft, listing);
        }
        const saved = await projectsApi.assetUpdate(asset.id, assetPatch(asset, draft, extra));
        await queryClient.invalidateQueries({ queryKey: qk.assets(projectId) });
        toast(t('assets.updated', { version: saved.head_version }), 'success');
        onClose();
        stored = true;
      } catch (err) {
        toast(t(failureKeys(err)), 'error');
      }
    });
    return stored;
  };

  // Edits are asked about before they would go: another screen, the window closing, the voices tab.
  useUnsavedWork(() => edited, save);
  const goVoices = async () => {
    if (await confirmLeave()) onGoVoices();
  };

  const suggest = () => askSuggestion(draft.name, draft.desc);

  // Busy from the file dialog on, so a second click cannot open a second dialog and upload twice.
  const uploadAvatar = () =>
    runUpload(async () => {
      const file = await dialog.open({ filters: IMAGE_FILTER }).catch(() => null);
      const path = Array.isArray(file) ? file[0] : file;
      if (!path) return;
      try {
        set({ avatar: await appApi.uploadImageCloud(path) });
      } catch {
        toast(t('errors.unknown'), 'error');
      }
    });

  const remove = async () => {
    try {
      const check = await projectsApi.assetDeleteCheck(asset.id);
      if (!check.deletable) throw new InUse(check.ref_count);
      if (!(await askConfirm({ message: t('assets.deleteConfirm', { name: asset.name }), danger: true }))) return;
      await projectsApi.assetDelete(asset.id);
      await queryClient.invalidateQueries({ queryKey: qk.assets(projectId) });
      onClose();
    } catch (err) {
      if (err instanceof InUse) toast(t('assets.deleteInUse', { count: err.count }), 'error');
      else if (hasErrorCode(err) && errorCode(err) === 'E_ASSET_IN_USE')
        toast(t('assets.deleteInUse', { count: inUseCount((err as { detail?: unknown }).detail) }), 'error');
      else toast(t('errors.unknown'), 'error');
    }
  };

  return (
    <Modal open onClose={onClose} title={asset.name} width={880}>
      <div className="flex gap-5" data-testid="asset-editor">
        <div className="w-[300px] shrink-0">
          <ReferenceImageManager projectId={projectId} asset={asset} />
        </div>
        <div className="flex min-w-0 flex-1 flex-col gap-4 overflow-y-auto pr-1" style={{ maxHeight: '66vh' }}>
          <div className="grid grid-cols-2 gap-3">
            <Field label={t('assets.name')}>
              <TextInput name="asset-name" value={draft.name} onChange={(e) => set({ name: e.target.value })} />
            </Field>
            <Field label={t('assets.nameEn')}>
              <TextInput name="asset-name-en" value={draft.nameEn} onChange={(e) => set({ nameEn: e.target.value })} />
            </Field>
          </div>

          {isCharacter && (
            <div className="rounded-xl border border-line p-3">
              <div className="flex items-center gap-3">
                {draft.avatar ? (
                  <Picture path={draft.avatar} data-testid="editor-avatar" className="h-16 w-16 rounded-lg object-cover" />
                ) : (
                  <div className="flex h-16 w-16 items-center justify-center rounded-lg border border-dashed border-line text-center text-[10.5px] text-t4">
                    {t('assets.avatarNone')}
                  </div>
                )}
                <div className="min-w-0 flex-1">
                  <div className="text-[12px] font-medium text-t2">{t('assets.avatarLabel')}</div>
                  <div className="text-[11px] text-t4">{t('assets.avatarHint')}</div>
                  <div className="mt-2 flex gap-2">
                    <Button variant="secondary" className="px-3 py-1 text-[12px]" disabled={uploading} onClick={uploadAvatar}>
                      {uploading ? t('assets.avatarUploading') : t('assets.avatarUpload')}
                    </Button>
                    {draft.avatar && (
                      <Button variant="ghost" className="px-3 py-1 text-[12px]" onClick={() => set({ avatar: '' })}>
                        {t('assets.avatarClear')}
                      </Button>
                    )}
                  </div>
                </div>
              </div>
              {refs.length > 0 && (
                <div className="mt-3">
                  <div className="mb-1.5 text-[11px] text-t4">{t('assets.avatarFromRef')}</div>
                  <div className="flex flex-wrap gap-1.5">
                    {refs.map((r) => (
                      <button
                        key={r.path}
                        type="button"
                        onClick={() => set({ avatar: r.path })}
                        className={`h-10 w-10 overflow-hidden rounded-md border-2 ${draft.avatar === r.path ? 'border-accent' : 'border-transparent'}`}
                      >
                        <Picture path={r.path} className="h-full w-full object-cover" />
                      </button>
                    ))}
                  </div>
                </div>
              )}
            </div>
          )}

          {isCharacter && <AgeGenderFields age={draft.age} gender={draft.gender} onAge={(age) => set({ age })} onGender={(g: Gender) => set({ gender: g })} />}

          <div>
            <div className="mb-1.5 flex items-center justify-between">
              <span className="text-[12px] font-medium text-t3">{t('assets.descPrompt')}</span>
              <Button variant="ghost" className="px-2 py-0.5 text-[12px] text-accent" disabled={suggesting} onClick={suggest}>
                {suggesting ? t('ai.thinking') : t('ai.genDesc')}
              </Button>
            </div>
            <TextArea name="asset-desc" rows={4} busy={suggesting} value={draft.desc} onChange={(e) => set({ desc: e.target.value })} />
            <div className="mt-1 text-[11px] text-t4">{t('assets.descPromptHint')}</div>
          </div>

          {isCharacter && (
            <Field label={t('assets.personaPrompt')} hint={t('assets.personaHint')}>
              <TextArea name="asset-persona" rows={3} busy={suggesting} value={draft.persona} onChange={(e) => set({ persona: e.target.value })} />
            </Field>
          )}

          {isCharacter && (
            <div>
              <div className="mb-1.5 flex items-center justify-between">
                <span className="text-[12px] font-medium text-t3">{t('assets.voice')}</span>
                <button type="button" className="text-[12px] text-accent hover:underline" onClick={() => void goVoices()} data-testid="asset-go-voices">
                  {t('assets.voiceClone')}
                </button>
              </div>
              <VoicePicker
                projectId={projectId}
                value={draft.voiceId}
                onChange={(voiceId) => set({ voiceId })}
                listing={voices.isError ? { cloned: [], presets: [] } : listing}
                gender={draft.gender}
              />
              <div className="mt-1 text-[11px] text-t4">{t('assets.voiceHint')}</div>
            </div>
          )}
        </div>
      </div>
      <div className="mt-5 flex items-center gap-2">
        <Button variant="danger" data-testid="asset-delete" onClick={remove}>
          {t('common.delete')}
        </Button>
        <Button variant="secondary" className="ml-auto" onClick={onClose}>
          {t('common.cancel')}
        </Button>
        <Button data-testid="asset-save" disabled={saving || !draft.name.trim() || !draft.desc.trim()} onClick={() => void save()}>
          {t('common.save')}
        </Button>
      </div>
    </Modal>
  );
}
