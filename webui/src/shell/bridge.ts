import type { BootInfo, Transport } from './types';

interface IpcHandler {
  postMessage(message: string): Promise<unknown> | unknown;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcHandler } };
    __vistoraBoot?: Partial<BootInfo>;
    __vistoraEmit?: (name: string, payloadJson: string) => void;
  }
}

export function bridgeAvailable(w: Window = window): boolean {
  return typeof w.webkit?.messageHandlers?.ipc?.postMessage === 'function';
}

export function readBoot(w: Window = window): BootInfo {
  const b = w.__vistoraBoot ?? {};
  return {
    mediaBase: typeof b.mediaBase === 'string' ? b.mediaBase : '',
    bundleBase: typeof b.bundleBase === 'string' ? b.bundleBase : '',
    version: typeof b.version === 'string' ? b.version : '',
    platform: typeof b.platform === 'string' ? b.platform : '',
  };
}

/**
 * Turns the shell's reply into the outcome of the request. The reply is the
 * JSON text `{"ok":value}` or `{"error":value}`; a reply that is already an
 * object is accepted too, since WebKit may hand back a converted value.
 */
export function settleReply(name: string, raw: unknown): Promise<unknown> {
  let reply: unknown = raw;
  if (typeof raw === 'string') {
    try {
      reply = JSON.parse(raw);
    } catch {
      return Promise.reject(`${name}: unreadable reply from the shell`);
    }
  }
  if (reply && typeof reply === 'object' && !Array.isArray(reply)) {
    const r = reply as Record<string, unknown>;
    if ('error' in r) {
      const e = r.error;
      if (e && typeof e === 'object' && typeof (e as { code?: unknown }).code === 'string') {
        const obj = e as { code: string; detail?: unknown };
        return Promise.reject({ code: obj.code, detail: typeof obj.detail === 'string' ? obj.detail : String(obj.detail ?? '') });
      }
      return Promise.reject(typeof e === 'string' ? e : JSON.stringify(e));
    }
    if ('ok' in r) return Promise.resolve(r.ok === undefined ? null : r.ok);
  }
  return Promise.reject(`${name}: malformed reply from the shell`);
}

export function createBridgeTransport(w: Window = window): Transport {
  let sink: (name: string, payload: unknown) => void = () => {};
  // The shell calls this with the event name and the payload as JSON text.
  w.__vistoraEmit = (name: string, payloadJson: string) => {
    let payload: unknown;
    try {
      payload = typeof payloadJson === 'string' ? JSON.parse(payloadJson) : payloadJson;
    } catch {
      return; // a payload we cannot read is dropped rather than half-delivered
    }
    sink(String(name), payload);
  };
  return {
    kind: 'bridge',
    async request(kind, name, args) {
      const ipc = w.webkit?.messageHandlers?.ipc;
      if (!ipc) throw `${name}: shell bridge is gone`;
      const message = JSON.stringify(kind === 'command' ? { kind, name, args } : { kind, op: name, args });
      let raw: unknown;
      try {
        raw = await ipc.postMessage(message);
      } catch (err) {
        // The shell rejects the reply promise only when it refuses the call.
        throw err instanceof Error ? err.message : String(err);
      }
      return settleReply(name, raw);
    },
    setEventSink(s) {
      sink = s;
    },
    boot: () => readBoot(w),
  };
}
