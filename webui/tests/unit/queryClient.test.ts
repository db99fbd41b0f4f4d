import { describe, expect, it, vi } from 'vitest';
import { createQueryClient, qk } from '../../src/api/queryClient';

describe('query cache', () => {
  it('retries once, keeps data fresh for 5 s and ignores window focus', () => {
    const q = createQueryClient().getDefaultOptions().queries!;
    expect(q.retry).toBe(1);
    expect(q.staleTime).toBe(5000);
    expect(q.refetchOnWindowFocus).toBe(false);
  });

  it('two readers within 5 s share one load', async () => {
    const qc = createQueryClient();
    const fn = vi.fn().mockResolvedValue({ logged_in: true });
    await qc.fetchQuery({ queryKey: qk.authStatus(), queryFn: fn, staleTime: 5000 });
    await qc.fetchQuery({ queryKey: qk.authStatus(), queryFn: fn, staleTime: 5000 });
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it('scopes keys from the outside in', () => {
    expect(qk.assets('p', 'all')).toEqual(['assets', 'p', 'all']);
    expect(qk.assets()).toEqual(['assets']);
    expect(qk.tasks(2)).toEqual(['tasks', 2]);
    expect(qk.compose('s', 'a,b', 'run', null)).toEqual(['compose', 's', 'a,b', 'run', '']);
  });
});
