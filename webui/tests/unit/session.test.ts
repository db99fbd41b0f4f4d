import { beforeEach, describe, expect, it, vi } from 'vitest';

async function freshStore() {
  vi.resetModules();
  return (await import('../../src/stores/session')).useSession;
}

describe('session store', () => {
  beforeEach(() => localStorage.clear());

  it('starts signed out', async () => {
    const s = await freshStore();
    expect(s.getState().user).toBeNull();
  });

  it('persists under vs.session with version 1', async () => {
    const s = await freshStore();
    s.getState().setCloudUser('ann');
    expect(JSON.parse(localStorage.getItem('vs.session')!)).toEqual({ state: { user: { name: 'ann' } }, version: 1 });
    s.getState().logout();
    expect(JSON.parse(localStorage.getItem('vs.session')!).state.user).toBeNull();
  });

  it('reads a saved user back synchronously', async () => {
    localStorage.setItem('vs.session', JSON.stringify({ state: { user: { name: 'bo' } }, version: 1 }));
    const s = await freshStore();
    expect(s.getState().user).toEqual({ name: 'bo' });
  });

  it('signs out a guest from an older version and saves version 1', async () => {
    localStorage.setItem('vs.session', JSON.stringify({ state: { user: { name: 'g', guest: true } }, version: 0 }));
    const s = await freshStore();
    expect(s.getState().user).toBeNull();
    expect(JSON.parse(localStorage.getItem('vs.session')!).version).toBe(1);
  });

  it('uses a save without a numeric version as it is', async () => {
    localStorage.setItem('vs.session', JSON.stringify({ state: { user: { name: 'cy' } } }));
    const s = await freshStore();
    expect(s.getState().user).toEqual({ name: 'cy' });
  });

  it('treats unreadable saves as nobody signed in', async () => {
    localStorage.setItem('vs.session', '{oops');
    const s = await freshStore();
    expect(s.getState().user).toBeNull();
  });
});
