import { CircleAlert, CircleCheck, CircleX, Info, type LucideIcon } from 'lucide-react';
import { useToasts } from '../stores/toast';

const LOOK: Record<string, { icon: LucideIcon; color: string; ring: string }> = {
  success: { icon: CircleCheck, color: '#3fb950', ring: 'rgba(63,185,80,0.35)' },
  warning: { icon: CircleAlert, color: '#e8a33d', ring: 'rgba(232,163,61,0.35)' },
  info: { icon: Info, color: '#4d9bf5', ring: 'rgba(77,155,245,0.35)' },
  error: { icon: CircleX, color: '#f0616d', ring: 'rgba(240,97,109,0.35)' },
};

export function ToastView() {
  const toasts = useToasts((s) => s.toasts);
  return (
    <div className="pointer-events-none fixed inset-x-0 top-14 z-[60] flex flex-col items-center gap-2" aria-live="polite">
      {toasts.map((t) => {
        const look = LOOK[t.type] ?? LOOK.info;
        const Icon = look.icon;
        return (
          <div
            key={t.id}
            role="status"
            data-type={LOOK[t.type] ? t.type : 'info'}
            className="animate-vs-slide flex items-center gap-2 rounded-full border bg-card-deep px-4 py-2 text-[12.5px] text-t1 shadow-lg"
            style={{ borderColor: look.ring }}
          >
            <Icon size={15} fill={look.color} color="var(--color-card-deep)" aria-hidden data-color={look.color} />
            <span className="whitespace-pre-line">{t.text}</span>
          </div>
        );
      })}
    </div>
  );
}
