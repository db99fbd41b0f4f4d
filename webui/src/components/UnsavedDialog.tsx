import { useTranslation } from 'react-i18next';
import { answerLeave, useUnsaved } from '../stores/unsaved';
import { Button, Modal } from './ui';

/** The one question asked before unsaved edits would be dropped: save, discard or stay. */
export function UnsavedDialog() {
  const { t } = useTranslation();
  const asking = useUnsaved((s) => s.answer !== null);
  if (!asking) return null;
  return (
    <Modal open onClose={() => answerLeave('stay')} title={t('unsaved.title')} width={440}>
      <p className="text-[13px] leading-relaxed text-t2" data-testid="unsaved-question">{t('unsaved.message')}</p>
      <div className="mt-5 flex justify-end gap-2">
        <Button variant="ghost" onClick={() => answerLeave('stay')} data-testid="unsaved-stay">
          {t('unsaved.stay')}
        </Button>
        <Button variant="danger" onClick={() => answerLeave('discard')} data-testid="unsaved-discard">
          {t('unsaved.discard')}
        </Button>
        <Button onClick={() => answerLeave('save')} data-testid="unsaved-save">
          {t('unsaved.save')}
        </Button>
      </div>
    </Modal>
  );
}
