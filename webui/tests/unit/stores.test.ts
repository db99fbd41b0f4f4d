import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useToasts } from '../../src/stores/toast';
import { askConfirm, useConfirm } from '../../src/stores/confirm';
import { migrateSession } from '../../src/stores/session';

describe('notices', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useToasts.setState({ toasts: [] });
  });
  afterEach(() => vi.useRealTimers());

  it('each leaves 2.8 s after its own start', () => {
    const { show } = useToasts.getState();
    show('a', 'success');
    vi.advanceTimersByTime(1000);
    show('b');
    expect(useToasts.getState().toasts.map((t) => t.text)).toEqual(['a', 'b']);
    expect(useToasts.getState().toasts[1].type).toBe('info');
    vi.advanceTimersByTime(1799);
    expect(useToasts.getState().toasts).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(useToasts.getState().toasts.map((t) => t.text)).toEqual(['b']);
    vi.advanceTimersByTime(1000);
    expect(useToasts.getState().toasts).toHaveLength(0);
  });

  it('ids grow and dismiss removes at once', () => {
    const { show, dismiss } = useToasts.getState();
    show('x');
    show('y');
    const [a, b] = useToasts.getState().toasts;
    expect(b.id).toBe(a.id + 1);
    dismiss(a.id);
    expect(useToasts.getState().toasts.map((t) => t.text)).toEqual(['y']);
  });
});

describe('confirmation', () => {
  it('answers the pending request', async () => {
    const p = askConfirm({ message: 'sure?' });
    expect(useConfirm.getState().open).toBe(true);
    useConfirm.getState().respond(true);
    await expect(p).resolves.toBe(true);
    expect(useConfirm.getState().open).toBe(false);
    expect(useConfirm.getState().options).toBeNull();
  });

  it('a second request settles the first with false', async () => {
    const first = askConfirm({ message: 'one' });
    const second = askConfirm({ message: 'two' });
    await expect(first).resolves.toBe(false);
    expect(useConfirm.getState().options?.message).toBe('two');
    useConfirm.getState().respond(true);
    await expect(second).resolves.toBe(true);
  });
});

describe('session migration', () => {
  it('signs out an older guest', () => {
    expect(migrateSession({ user: { name: 'g', guest: true } }, 0).user).toBeNull();
  });
  it('keeps other older state', () => {
    expect(migrateSession({ user: { name: 'ann' } }, 0).user).toEqual({ name: 'ann' });
  });
});
