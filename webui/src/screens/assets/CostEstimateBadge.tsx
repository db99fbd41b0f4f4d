import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { appApi } from '../../api/client';
import { ESTIMATE_STALE_MS, qk } from '../../api/queryClient';
import type { EstimateParams } from '../../api/types';

/** The credits an AI action will cost; nothing until the estimate answers or when it fails. */
export function CostEstimateBadge({ kind, params = {} }: { kind: string; params?: EstimateParams }) {
  const { t } = useTranslation();
  const estimate = useQuery({
    queryKey: qk.estimate(JSON.stringify({ kind, params })),
    queryFn: () => appApi.aiEstimate(kind, params),
    retry: false,
    staleTime: ESTIMATE_STALE_MS,
  });
  const answer = estimate.data as { credits?: number; sufficient?: boolean; balance?: number } | undefined;
  if (!answer || typeof answer.credits !== 'number') return null;
  const short = answer.sufficient === false;
  return (
    <span
      data-testid="cost-badge"
      title={short ? t('gen.balanceShort', { balance: answer.balance ?? 0 }) : undefined}
      className={`inline-flex items-center gap-1 font-mono text-[11.5px] ${short ? 'text-err' : 'text-[#4d9bf5]'}`}
    >
      ◆ {answer.credits}
    </span>
  );
}
