import { describe, expect, it, vi } from 'vitest';
import { createBridgeTransport, settleReply } from '../../src/shell/bridge';

describe('bridge replies', () => {
  it('resolves ok values, null included', async () => {
    await expect(settleReply('x', '{"ok":{"a":1}}')).resolves.toEqual({ a: 1 });
    await expect(settleReply('x', '{"ok":null}')).resolves.toBeNull();
    await expect(settleReply('x', { ok: 3 })).resolves.toBe(3);
  });
  it('rejects with the error object or the plain text', async () => {
    await expect(settleReply('x', '{"error":{"code":"E_DB","detail":"locked"}}')).rejects.toEqual({ code: 'E_DB', detail: 'locked' });
    await expect(settleReply('x', '{"error":"missing key id"}')).rejects.toBe('missing key id');
  });
  it('never reports a malformed reply as success', async () => {
    await expect(settleReply('x', 'garbage')).rejects.toMatch(/unreadable/);
    await expect(settleReply('x', '{}')).rejects.toMatch(/malformed/);
    await expect(settleReply('x', '[1]')).rejects.toMatch(/malformed/);
  });
});

describe('bridge transport', () => {
  it('posts the request as JSON text and delivers events', async () => {
    const posted: string[] = [];
    const w = {
      webkit: { messageHandlers: { ipc: { postMessage: (m: string) => (posted.push(m), Promise.resolve('{"ok":"done"}')) } } },
      __vistoraBoot: { mediaBase: 'http://127.0.0.1:1/t/', bundleBase: 'http://127.0.0.1:1/app/t/', version: '2.0.0', platform: 'linux' },
    } as unknown as Window;
    const t = createBridgeTransport(w);
    await expect(t.request('command', 'project_get', { id: 'p' })).resolves.toBe('done');
    await t.request('shell', 'dialog.open', { multiple: true });
    expect(posted.map((p) => JSON.parse(p))).toEqual([
      { kind: 'command', name: 'project_get', args: { id: 'p' } },
      { kind: 'shell', op: 'dialog.open', args: { multiple: true } },
    ]);
    expect(t.boot().version).toBe('2.0.0');
    expect(t.boot().bundleBase).toBe('http://127.0.0.1:1/app/t/');
    const sink = vi.fn();
    t.setEventSink(sink);
    w.__vistoraEmit!('export_progress', '42');
    w.__vistoraEmit!('task_updated', '{bad');
    expect(sink).toHaveBeenCalledTimes(1);
    expect(sink).toHaveBeenCalledWith('export_progress', 42);
  });
  it('turns a refused post into a plain-text failure', async () => {
    const w = {
      webkit: { messageHandlers: { ipc: { postMessage: () => Promise.reject(new Error('unknown command')) } } },
    } as unknown as Window;
    await expect(createBridgeTransport(w).request('command', 'nope', {})).rejects.toBe('unknown command');
  });
});
