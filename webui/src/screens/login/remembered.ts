import { rememberedPassword } from '../../shell';

export const LOGIN_KEY = 'vs.login';

export interface RememberedLogin {
  email: string;
  password: string;
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/**
 * The remembered sign-in: the e-mail in page storage, the password in the
 * system credential store. Anything unreadable counts as nothing remembered.
 * An older entry that still holds the password in page storage is moved to
 * the credential store and rewritten without it.
 */
export async function readRememberedLogin(): Promise<RememberedLogin | null> {
  const s = storage();
  const raw = s?.getItem(LOGIN_KEY);
  if (!raw) return null;
  let saved: { email?: unknown; password?: unknown };
  try {
    saved = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!saved || typeof saved !== 'object' || typeof saved.email !== 'string') return null;
  const email = saved.email;
  if (typeof saved.password === 'string') {
    const password = saved.password;
    try {
      await rememberedPassword.set(password);
      s?.setItem(LOGIN_KEY, JSON.stringify({ email }));
    } catch {
      // Keep the old entry until the credential store takes the password,
      // otherwise the password would be lost.
    }
    return { email, password };
  }
  let password: string | null = null;
  try {
    password = await rememberedPassword.get();
  } catch {
    password = null;
  }
  if (password === null) return null;
  return { email, password };
}

export async function storeRememberedLogin(email: string, password: string): Promise<void> {
  await rememberedPassword.set(password);
  storage()?.setItem(LOGIN_KEY, JSON.stringify({ email }));
}

export async function forgetRememberedLogin(): Promise<void> {
  storage()?.removeItem(LOGIN_KEY);
  try {
    await rememberedPassword.delete();
  } catch {
    // Nothing stored is the outcome we want either way.
  }
}
