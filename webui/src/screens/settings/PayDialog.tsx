import QRCode from 'qrcode';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { appApi } from '../../api/client';
import { Modal } from '../../components/ui';
import { watchPayment, yuanFromCents, type Payment } from './credits';

const QR_PX = 240;

/**
 * The WeChat payment of one order: its link as a QR code for the phone, and a
 * watch on the order that runs `onPaid` once the service reports it paid.
 * Closed only by its own button; closing stops the watch.
 */
export function PayDialog({ payment, onPaid, onClose }: { payment: Payment; onPaid: () => void; onClose: () => void }) {
  const { t } = useTranslation();
  const [picture, setPicture] = useState('');

  useEffect(() => {
    let current = true;
    setPicture('');
    QRCode.toDataURL(payment.codeUrl, { width: QR_PX, margin: 1, errorCorrectionLevel: 'M' }).then(
      (url) => current && setPicture(url),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [payment.codeUrl]);

  useEffect(() => watchPayment(payment.orderId, (id) => appApi.orderGet(id), onPaid), [payment.orderId, onPaid]);

  return (
    <Modal open onClose={onClose} title={t('billing.wxPayTitle')} width={340}>
      <div className="flex flex-col items-center gap-3 text-center" data-testid="pay-dialog" data-pay-order={payment.orderId}>
        {picture ? (
          <img src={picture} alt="qrcode" width={QR_PX} height={QR_PX} className="rounded-lg bg-white" data-testid="pay-qr" />
        ) : (
          <div className="flex items-center justify-center rounded-lg bg-white text-[20px] text-black/40" style={{ width: QR_PX, height: QR_PX }}>
            …
          </div>
        )}
        <div className="text-[13px] text-t2">
          {t('billing.wxPayScan')} · <span className="font-mono text-accent">¥{yuanFromCents(payment.amountCents)}</span>
        </div>
        <div className="text-[11.5px] text-t4">{t('billing.wxPayWaiting')}</div>
      </div>
    </Modal>
  );
}
