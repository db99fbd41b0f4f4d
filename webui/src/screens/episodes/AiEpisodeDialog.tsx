import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { aiApi, appApi } from '../../api/client';
import { Button, Field, Modal, TextArea } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { toast } from '../../stores/toast';
import { aiFailureKeys } from '../../api/failure';
import { textsAfterDraft, writeFullInstruction, type EpisodeTexts } from './episodeText';

/**
 * Writes the whole episode from a logline and the story so far. Mounted only
 * while open, so each opening starts with an empty recap. The logline is held
 * by the owner, which keeps it with the episode's unsaved edits.
 */
export function AiEpisodeDialog({
  episodeId,
  texts,
  logline,
  onLogline,
  onWritten,
  onClose,
}: {
  episodeId: string;
  texts: EpisodeTexts;
  logline: string;
  onLogline: (logline: string) => void;
  /** Receives the texts after the answer; the owner puts them into the editor and saves them. */
  onWritten: (texts: EpisodeTexts) => Promise<void>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [prevRecap, setPrevRecap] = useState('');
  const [recapBusy, runRecap] = useSingleRun();
  const [writing, runWrite] = useSingleRun();

  const autoRecap = () =>
    runRecap(async () => {
      try {
        const recap = String((await aiApi.episodeAiPrevRecap(episodeId)) ?? '').trim();
        setPrevRecap(recap);
        if (recap === '') toast(t('ai.noPrevRecap'), 'info');
      } catch (err) {
        toast(t(aiFailureKeys(err)), 'error');
      }
    });

  const generate = () =>
    runWrite(async () => {
      try {
        // The command writes from the stored episode (a continuation of its
        // script), so what was typed is stored first and never written over.
        await appApi.episodeUpdate(episodeId, { title: texts.title, logline, script: texts.script, recap: texts.recap });
        const draft = await aiApi.episodeAiWriteFull(episodeId, writeFullInstruction(prevRecap));
        await onWritten(textsAfterDraft(texts, draft, logline));
        toast(t('ai.writeFullDone'), 'success');
        onClose();
      } catch (err) {
        toast(t(aiFailureKeys(err)), 'error');
      }
    });

  return (
    <Modal open onClose={onClose} title={t('ai.createEpisode')} width={560}>
      <div className="space-y-4" data-testid="ai-episode-dialog">
        <div>
          <div className="mb-1.5 flex items-center justify-between">
            <span className="text-[12px] font-bold text-accent">{t('episodes.recap')}</span>
            <button
              type="button"
              disabled={recapBusy}
              onClick={() => void autoRecap()}
              className="text-[12px] text-accent hover:text-accent-hi disabled:cursor-not-allowed disabled:opacity-45"
            >
              {recapBusy ? t('ai.thinking') : t('ai.autoPrevRecap')}
            </button>
          </div>
          <TextArea
            name="prev-recap"
            rows={4}
            busy={recapBusy}
            value={prevRecap}
            placeholder={t('ai.prevRecapPlaceholder')}
            onChange={(e) => setPrevRecap(e.target.value)}
          />
        </div>
        <Field label={t('episodes.logline')}>
          <TextArea
            name="ai-logline"
            rows={4}
            value={logline}
            placeholder={t('ai.loglinePlaceholder')}
            onChange={(e) => onLogline(e.target.value)}
          />
        </Field>
      </div>
      <div className="mt-5 flex justify-end gap-2">
        <Button variant="secondary" onClick={onClose} disabled={writing}>
          {t('common.cancel')}
        </Button>
        <Button onClick={() => void generate()} disabled={writing} data-testid="ai-generate">
          {writing ? t('ai.writing') : t('ai.oneClickGen')}
        </Button>
      </div>
    </Modal>
  );
}
