import { useTranslation } from 'react-i18next';
import { useConfirm } from '../stores/confirm';
import { Button, Modal } from './ui';

export function ConfirmDialog() {
  const { t } = useTranslation();
  const open = useConfirm((s) => s.open);
  const options = useConfirm((s) => s.options);
  const respond = useConfirm((s) => s.respond);
  if (!open || !options) return null;
  return (
    <Modal open onClose={() => respond(false)} title={options.title ?? t('common.confirmTitle')} width={440}>
      <p className="whitespace-pre-line text-[13px] leading-relaxed text-t2">{options.message}</p>
      <div className="mt-5 flex justify-end gap-2">
        <Button variant="secondary" onClick={() => respond(false)}>
          {options.cancelText ?? t('common.cancel')}
        </Button>
        <Button variant={options.danger ? 'danger' : 'primary'} onClick={() => respond(true)}>
          {options.confirmText ?? t('common.confirm')}
        </Button>
      </div>
    </Modal>
  );
}
