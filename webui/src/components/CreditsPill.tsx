import { Gem } from 'lucide-react';

export function CreditsPill({ value, size = 13, className }: { value: number | string; size?: number; className?: string }) {
  return (
    <span className={['inline-flex items-center gap-1', className].filter(Boolean).join(' ')} data-testid="credits-pill">
      <Gem size={size} color="#4d9bf5" aria-hidden />
      <span className="font-mono">{value}</span>
    </span>
  );
}
