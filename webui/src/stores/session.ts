import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export interface SessionUser {
  name: string;
}

export interface SessionState {
  user: SessionUser | null;
  setCloudUser: (name: string) => void;
  logout: () => void;
}

export const SESSION_KEY = 'vs.session';

/** Older saves could hold a guest user; guests are signed out on upgrade. */
export function migrateSession(persisted: unknown, version: number): { user: SessionUser | null } {
  const state = (persisted && typeof persisted === 'object' ? persisted : {}) as { user?: unknown };
  if (version !== 1) {
    const u = state.user as { guest?: unknown } | null | undefined;
    if (u && typeof u === 'object' && u.guest === true) return { ...state, user: null } as { user: null };
  }
  return state as { user: SessionUser | null };
}

function pageStorage(): Storage {
  try {
    const s = window.localStorage;
    // Some webviews expose a storage that throws on first write.
    s.setItem('vs.probe', '1');
    s.removeItem('vs.probe');
    return s;
  } catch {
    const mem = new Map<string, string>();
    return {
      get length() {
        return mem.size;
      },
      clear: () => mem.clear(),
      getItem: (k) => mem.get(k) ?? null,
      key: (i) => [...mem.keys()][i] ?? null,
      removeItem: (k) => void mem.delete(k),
      setItem: (k, v) => void mem.set(k, String(v)),
    };
  }
}

export const useSession = create<SessionState>()(
  persist(
    (set) => ({
      user: null,
      setCloudUser: (name) => set({ user: { name } }),
      logout: () => set({ user: null }),
    }),
    {
      name: SESSION_KEY,
      version: 1,
      storage: createJSONStorage(pageStorage),
      partialize: (s) => ({ user: s.user }),
      migrate: (persisted, version) => migrateSession(persisted, version) as unknown as SessionState,
      merge: (persisted, current) => {
        const p = (persisted ?? {}) as { user?: unknown };
        const u = p.user as { name?: unknown } | null | undefined;
        // A saved user without a readable name counts as nobody signed in.
        const user = u && typeof u === 'object' && typeof u.name === 'string' ? { name: u.name } : null;
        return { ...current, user };
      },
    },
  ),
);
