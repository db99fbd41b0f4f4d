import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { appApi } from '../../api/client';
import { failureKeys } from '../../api/failure';
import { qk } from '../../api/queryClient';
import { CreditsPill } from '../../components/CreditsPill';
import { Badge } from '../../components/ui';
import { useSingleRun } from '../../components/useSingleRun';
import { toast } from '../../stores/toast';
import { PayDialog } from './PayDialog';
import {
  PACKS,
  orderPage,
  orderPageCount,
  orderStatusColor,
  orderTime,
  paymentOf,
  readOrders,
  stepPage,
  yuanFromCents,
  type Order,
  type Pack,
  type Payment,
} from './credits';
import { UsageView } from './UsageView';

/** Buying credits and the account's past orders; shown to a signed-in user only. */
export function CreditsView() {
  const { t } = useTranslation();
  const qc = useQueryClient();
  // Each order is a payment: one per press.
  const [busy, runBuy] = useSingleRun();
  const [payment, setPayment] = useState<Payment | null>(null);

  const buy = (base: number) =>
    runBuy(async () => {
      try {
        const opened = paymentOf(await appApi.orderCreateCredits(base, 'wechat'));
        if (opened) setPayment(opened);
        else toast(t('billing.payUnavailable'), 'error');
      } catch (err) {
        toast(t(failureKeys(err)), 'error');
      }
    });

  const paid = useCallback(() => {
    setPayment(null);
    toast(t('billing.paid'), 'success');
    void qc.invalidateQueries({ queryKey: qk.authStatus() });
    void qc.invalidateQueries({ queryKey: qk.orders() });
  }, [qc, t]);

  return (
    <div className="mt-5 border-t border-line pt-5" data-testid="credits-view">
      <UsageView />
      <h3 className="mt-5 text-[13px] font-bold text-t1">{t('billing.recharge')}</h3>
      <p className="mt-1 text-[11.5px] text-t4">{t('billing.packHint')}</p>
      <div className="mt-3 flex flex-wrap gap-2.5" data-testid="credit-packs">
        {PACKS.map((pack) => (
          <PackButton key={pack.base} pack={pack} disabled={busy} onBuy={() => void buy(pack.base)} />
        ))}
      </div>
      <OrderList />
      {payment && <PayDialog payment={payment} onPaid={paid} onClose={() => setPayment(null)} />}
    </div>
  );
}

function PackButton({ pack, disabled, onBuy }: { pack: Pack; disabled: boolean; onBuy: () => void }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onBuy}
      data-pack={pack.base}
      className="relative flex min-w-[92px] flex-col items-center gap-1 rounded-xl border border-line bg-input px-3 pb-2 pt-3 text-center enabled:hover:border-accent disabled:cursor-not-allowed disabled:opacity-45"
    >
      {pack.bonus > 0 && (
        <span className="absolute -right-1.5 -top-2 rounded-full bg-accent px-1.5 py-px text-[10px] font-medium text-on-accent" data-testid="pack-bonus">
          {t('billing.bonusBadge', { n: pack.bonus })}
        </span>
      )}
      <span className="font-mono text-[16px] font-semibold text-accent" data-testid="pack-price">
        {t('billing.price', { yuan: pack.yuan })}
      </span>
      <CreditsPill value={pack.total} size={12} className="text-[12px] text-t1" />
      <span className="text-[10.5px] text-t4" data-testid="pack-detail">
        {pack.bonus > 0 ? t('billing.baseBonus', { base: pack.base, bonus: pack.bonus }) : t('billing.noBonus')}
      </span>
    </button>
  );
}

function OrderList() {
  const { t } = useTranslation();
  const [page, setPage] = useState(0);
  const orders = useQuery({ queryKey: qk.orders(), queryFn: async () => readOrders(await appApi.ordersList()), retry: false });
  const all = orders.data ?? [];
  const pages = orderPageCount(all.length);
  const shown = Math.min(page, pages - 1);
  const rows = orderPage(all, shown);

  return (
    <div className="mt-6" data-testid="orders">
      <div className="flex items-center justify-between">
        <h3 className="text-[13px] font-bold text-t1">{t('billing.orders')}</h3>
        {pages > 1 && (
          <div className="flex items-center gap-2 text-[12px] text-t2" data-testid="orders-pager">
            <button type="button" aria-label="‹" disabled={shown === 0} onClick={() => setPage(stepPage(shown, -1, pages))} className={PAGER_BUTTON}>
              ‹
            </button>
            <span className="font-mono" data-testid="orders-page">
              {t('tasks.pageOf', { cur: shown + 1, total: pages })}
            </span>
            <button type="button" aria-label="›" disabled={shown >= pages - 1} onClick={() => setPage(stepPage(shown, 1, pages))} className={PAGER_BUTTON}>
              ›
            </button>
          </div>
        )}
      </div>
      <div className="mt-2">
        {orders.isPending ? (
          <div className="text-[12px] text-t4">{t('common.loading')}</div>
        ) : rows.length === 0 ? (
          <div className="text-[12px] text-t4" data-testid="orders-empty">
            {t('billing.noOrders')}
          </div>
        ) : (
          rows.map((order, i) => <OrderRow key={order.order_id || i} order={order} />)
        )}
      </div>
    </div>
  );
}

const PAGER_BUTTON = 'rounded border border-line px-2 leading-5 enabled:hover:border-t4 disabled:cursor-not-allowed disabled:opacity-40';

function OrderRow({ order }: { order: Order }) {
  const { t, i18n } = useTranslation();
  return (
    <div className="flex items-center gap-3 border-b border-line py-2 text-[12px] last:border-b-0" data-order={order.order_id} data-status={order.status}>
      <Badge color={orderStatusColor(order.status)}>{t(`billing.statuses.${order.status}`, { defaultValue: order.status })}</Badge>
      {order.credits > 0 ? <CreditsPill value={order.credits} size={12} className="text-t1" /> : <span className="text-t2">{order.plan}</span>}
      <span className="font-mono text-t2" data-testid="order-price">
        ¥{yuanFromCents(order.amount_cents)}
      </span>
      <span className="ml-auto font-mono text-t4">{orderTime(order.created_at, i18n.language)}</span>
    </div>
  );
}
