import { useQuery } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { appApi } from '../../api/client';
import { qk } from '../../api/queryClient';
import { CreditsPill } from '../../components/CreditsPill';
import { barHeight, periodDays, readUsageItems, usageBars, usageScale, usageTotal, type UsagePeriod } from './usageBars';

const PERIODS: { id: UsagePeriod; label: string }[] = [
  { id: 'month', label: 'billing.periodMonth' },
  { id: 'year', label: 'billing.periodYear' },
];

/**
 * Credits spent, one bar a day over 30 days or one a month over a year, with
 * the period's total. A summary still loading or failed draws as no spending.
 */
export function UsageView() {
  const { t } = useTranslation();
  const [period, setPeriod] = useState<UsagePeriod>('month');
  const days = periodDays(period);
  const summary = useQuery({ queryKey: qk.usage(days), queryFn: () => appApi.aiUsageSummary(days), retry: false });
  const bars = useMemo(() => usageBars(readUsageItems(summary.data), period, new Date()), [summary.data, period]);
  const tallest = usageScale(bars);
  const total = usageTotal(bars);

  return (
    <div className="rounded-lg border border-line bg-card-deep p-4" data-testid="usage-view" data-period={period} data-state={summary.status}>
      <div className="flex items-center justify-between gap-3">
        <h3 className="text-[13px] font-bold text-t1">{t('billing.costTitle')}</h3>
        <div className="flex items-center gap-3">
          <span className="text-[11px] text-t3" data-testid="usage-total">
            {total > 0 ? <CreditsPill value={total} size={11} /> : t('tasks.costEmpty')}
          </span>
          <div className="flex overflow-hidden rounded-md border border-line" role="group">
            {PERIODS.map((p) => (
              <button
                key={p.id}
                type="button"
                data-period={p.id}
                aria-pressed={period === p.id}
                onClick={() => setPeriod(p.id)}
                className={`px-2.5 py-1 text-[11px] ${period === p.id ? 'bg-accent text-on-accent' : 'text-t3 hover:text-t1'}`}
              >
                {t(p.label)}
              </button>
            ))}
          </div>
        </div>
      </div>
      <div className="mt-3 flex h-[96px] items-end gap-[3px]" data-testid="usage-bars">
        {bars.map((b) => (
          <div key={b.key} className="group flex min-w-0 flex-1 flex-col items-center justify-end" data-bar={b.key} data-credits={b.credits}>
            <span className="invisible font-mono text-[9px] leading-3 text-t2 group-hover:visible">{b.credits}</span>
            <div
              className="w-full rounded-t-sm bg-accent/40 transition-colors group-hover:bg-accent"
              style={{ height: `${barHeight(b.credits, tallest)}px` }}
              data-testid="usage-bar"
            />
            <span className="mt-1 h-3 whitespace-nowrap font-mono text-[9px] leading-3 text-t4">{b.label}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
