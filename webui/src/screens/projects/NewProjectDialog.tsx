import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { aiApi, projectsApi } from '../../api/client';
import { aiFailureKeys, failureKeys } from '../../api/failure';
import { qk } from '../../api/queryClient';
import type { Style } from '../../api/types';
import { Button, Field, Modal, TextArea, TextInput } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { toast } from '../../stores/toast';
import { useUnsavedWork } from '../../stores/unsaved';
import { ASPECTS, CUSTOM_GENRE_MAX, customFieldText, genreFromCustom, projectCreateInput, type ProjectDraft } from './projectLook';

export interface NewProjectState extends ProjectDraft {
  styleId: string | null;
}

export const emptyNewProject = (): NewProjectState => ({
  title: '',
  genre: null,
  logline: '',
  aspect: '9:16',
  stylePrompt: null,
  styleId: null,
});

/** The style's picture in a 16:9 frame, or its name when there is none or it cannot load. */
function StylePicture({ style }: { style: Style }) {
  const [failed, setFailed] = useState(false);
  return (
    <div className="flex aspect-video items-center justify-center bg-card-deep px-2 text-center text-[12px] text-t3">
      {style.image_url && !failed ? (
        <img src={style.image_url} alt="" loading="lazy" onError={() => setFailed(true)} className="h-full w-full object-cover" />
      ) : (
        style.name
      )}
    </div>
  );
}

async function loadStyles(): Promise<Style[]> {
  try {
    return await projectsApi.stylesSync();
  } catch {
    try {
      return await projectsApi.stylesList();
    } catch {
      return [];
    }
  }
}

/**
 * Creates a project. The input lives with the owner, so closing and reopening
 * the dialog keeps what was typed; the style library is loaded on each opening.
 */
export function NewProjectDialog({
  open,
  onClose,
  draft,
  setDraft,
}: {
  open: boolean;
  onClose: () => void;
  draft: NewProjectState;
  setDraft: (update: (d: NewProjectState) => NewProjectState) => void;
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const genres = t('projects.genres', { returnObjects: true }) as unknown as string[];
  const [styles, setStyles] = useState<Style[]>([]);
  const [syncing, setSyncing] = useState(false);
  const [refining, runRefine] = useSingleRun();
  const [creating, runCreate] = useSingleRun();

  useEffect(() => {
    if (!open) return;
    let current = true;
    setSyncing(true);
    void loadStyles().then((list) => {
      if (!current) return;
      setStyles(Array.isArray(list) ? list : []);
      setSyncing(false);
    });
    return () => {
      current = false;
    };
  }, [open]);

  const set = (patch: Partial<NewProjectState>) => setDraft((d) => ({ ...d, ...patch }));
  const chosen = styles.find((s) => s.id === draft.styleId) ?? null;
  const loglineBlank = draft.logline.trim() === '';

  const refine = () =>
    runRefine(async () => {
      try {
        const candidates = await aiApi.aiSuggestProject(draft.logline, draft.genre ?? undefined);
        const better = candidates?.[0]?.logline;
        if (better) set({ logline: better });
      } catch (err) {
        toast(t(aiFailureKeys(err)), 'error');
      }
    });

  /** Creates the project and opens it; false when it was not created (the user has been told). */
  const create = async () => {
    let created = false;
    await runCreate(async () => {
      try {
        const project = await projectsApi.projectCreate(projectCreateInput(draft));
        await queryClient.invalidateQueries({ queryKey: qk.projects() });
        toast(t('projects.created', { title: project.title }), 'success');
        onClose();
        navigate(`/p/${project.id}`);
        created = true;
      } catch (err) {
        // The notice names what went wrong; the dialog keeps its input.
        toast(t(failureKeys(err)), 'error');
      }
    });
    return created;
  };

  // Typed text in the open dialog is asked about before the window closes or
  // the app relaunches; saving it creates the project.
  useUnsavedWork(
    () => open && (draft.title.trim() !== '' || draft.logline.trim() !== ''),
    async () => {
      if (draft.title.trim() === '') {
        toast(t('wizard.nameNeeded'), 'warning');
        return false;
      }
      return create();
    },
  );

  return (
    <Modal open={open} onClose={onClose} title={t('projects.modalTitle')} width={860}>
      <div className="flex gap-6" data-testid="new-project-dialog">
        <div className="w-[360px] shrink-0 space-y-4">
          <Field label={t('projects.name')}>
            <TextInput
              autoFocus
              name="title"
              value={draft.title}
              placeholder={t('projects.namePlaceholder')}
              onChange={(e) => set({ title: e.target.value })}
            />
          </Field>
          <div>
            <div className="mb-1.5 text-[12px] font-medium text-t3">{t('projects.genre')}</div>
            <div className="flex flex-wrap gap-1.5" data-testid="genre-pills">
              {genres.map((g) => {
                const on = draft.genre === g;
                return (
                  <button
                    key={g}
                    type="button"
                    aria-pressed={on}
                    onClick={() => set({ genre: on ? null : g })}
                    className={`rounded-full border px-2.5 py-1 text-[12px] transition-colors ${
                      on ? 'border-accent bg-accent/10 text-accent' : 'border-line-btn text-t3 hover:text-t1'
                    }`}
                  >
                    {g}
                  </button>
                );
              })}
              <input
                name="genre-custom"
                value={customFieldText(draft.genre, genres)}
                maxLength={CUSTOM_GENRE_MAX}
                placeholder={t('projects.genreCustom')}
                spellCheck={false}
                autoCapitalize="off"
                autoCorrect="off"
                onChange={(e) => set({ genre: genreFromCustom(e.target.value) })}
                className={`w-[92px] rounded-full border bg-input px-2.5 py-1 text-[12px] text-t1 outline-none placeholder:text-t4 ${
                  customFieldText(draft.genre, genres) ? 'border-accent' : 'border-line-btn focus:border-accent'
                }`}
              />
            </div>
          </div>
          <div>
            <div className="mb-1.5 flex items-center justify-between">
              <span className="text-[12px] font-medium text-t3">{t('projects.logline')}</span>
              <button
                type="button"
                onClick={() => void refine()}
                disabled={refining || loglineBlank}
                title={loglineBlank ? t('projects.loglineOptNeed') : undefined}
                data-testid="logline-refine"
                className="text-[12px] text-accent hover:text-accent-hi disabled:cursor-not-allowed disabled:opacity-45"
              >
                {refining ? t('ai.thinking') : t('projects.loglineOpt')}
              </button>
            </div>
            <TextArea
              name="logline"
              rows={3}
              busy={refining}
              value={draft.logline}
              placeholder={t('projects.loglinePlaceholder')}
              onChange={(e) => set({ logline: e.target.value })}
            />
          </div>
          <div>
            <div className="mb-1.5 text-[12px] font-medium text-t3">{t('projects.aspect')}</div>
            <div className="grid grid-cols-3 gap-2">
              {ASPECTS.map((a) => {
                const on = draft.aspect === a.value;
                return (
                  <button
                    key={a.value}
                    type="button"
                    aria-pressed={on}
                    onClick={() => set({ aspect: a.value })}
                    data-testid={`aspect-${a.value}`}
                    className={`flex flex-col items-center gap-1.5 rounded-xl border p-2.5 transition-colors ${
                      on ? 'border-accent bg-accent/10' : 'border-line hover:border-t4'
                    }`}
                  >
                    <span className="flex h-[44px] items-center">
                      <span
                        className={`block rounded-[3px] border-2 ${on ? 'border-accent' : 'border-t4'}`}
                        style={{ width: a.w, height: a.h }}
                      />
                    </span>
                    <span className="font-mono text-[12px] text-t1">{a.value}</span>
                    <span className="text-[10.5px] text-t4">{t(a.hint)}</span>
                  </button>
                );
              })}
            </div>
          </div>
        </div>

        <div className="min-w-0 flex-1">
          <div className="mb-1.5 flex items-baseline gap-2">
            <span className="text-[12px] font-medium text-t3">{t('projects.style')}</span>
            {syncing && <span className="text-[11px] text-t4">{t('projects.styleSyncing')}</span>}
          </div>
          <div className="grid max-h-[352px] grid-cols-3 gap-2 overflow-y-auto pr-1" data-testid="style-grid">
            {styles.map((s) => {
              const on = s.id === draft.styleId;
              return (
                <button
                  key={s.id}
                  type="button"
                  title={s.prompt}
                  aria-pressed={on}
                  onClick={() => set({ styleId: s.id, stylePrompt: s.prompt || null })}
                  className={`overflow-hidden rounded-lg border text-left transition-colors ${
                    on ? 'border-accent' : 'border-line hover:border-t4'
                  }`}
                >
                  <StylePicture style={s} />
                  <div className={`truncate px-2 py-1.5 text-[12px] ${on ? 'text-accent' : 'text-t2'}`}>{s.name}</div>
                </button>
              );
            })}
          </div>
          {chosen?.prompt ? <p className="mt-2 line-clamp-2 text-[12px] text-t4">{chosen.prompt}</p> : null}
        </div>
      </div>
      <div className="mt-5 flex justify-end gap-2">
        <Button variant="secondary" onClick={onClose}>
          {t('common.cancel')}
        </Button>
        <Button onClick={() => void create()} disabled={creating || draft.title.trim() === ''} data-testid="project-create">
          {t('common.create')}
        </Button>
      </div>
    </Modal>
  );
}
