import { Sparkles } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

export const TIP_INTERVAL_MS = 3_800;

/** Rotating tips while pictures are made; the full form adds a spinner and a waiting line. */
export function GenerationTips({ full = false }: { full?: boolean }) {
  const { t } = useTranslation();
  const tips = t('gen.tips', { returnObjects: true }) as unknown;
  const list = Array.isArray(tips) ? (tips as string[]).filter(Boolean) : [];
  const [index, setIndex] = useState(() => Math.floor(Math.random() * Math.max(1, list.length)));
  useEffect(() => {
    const timer = setInterval(() => setIndex((i) => i + 1), TIP_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);
  const tip = list.length ? list[index % list.length] : '';
  return (
    <div className="flex flex-col items-center gap-2 py-4" data-testid="generation-tips">
      {full && (
        <>
          <span className="h-[18px] w-[18px] animate-spin rounded-full border-2 border-accent border-t-transparent" />
          <span className="text-[12.5px] text-t3">{t('gen.generatingLong')}</span>
        </>
      )}
      {tip && (
        <span key={index} className="animate-vs-slide flex items-center gap-1.5 text-[12px] text-accent">
          <Sparkles size={12} />
          {tip}
        </span>
      )}
    </div>
  );
}
