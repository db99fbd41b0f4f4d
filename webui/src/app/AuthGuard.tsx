import type { ReactNode } from 'react';
import { Navigate } from 'react-router';
import { useSession } from '../stores/session';

/** Consults only the stored session; expired cloud tokens surface in the screens' own calls. */
export function AuthGuard({ children }: { children: ReactNode }) {
  const user = useSession((s) => s.user);
  if (!user) return <Navigate to="/login" replace />;
  return <>{children}</>;
}
