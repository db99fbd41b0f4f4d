import { readBoot } from './bridge';
import type { BootInfo, Transport } from './types';

/**
 * In-page stand-in for the desktop shell, used when the page runs in a plain
 * browser (page tests, layout work). Tests script it per command name and can
 * push events; nothing here talks to a real back end.
 */
export type StandinHandler = (args: Record<string, unknown>) => unknown;

export interface StandinCall {
  kind: 'command' | 'shell';
  name: string;
  args: Record<string, unknown>;
}

export interface StandinApi {
  /** Registers the answer of one back-end command; a throw becomes the failure. */
  handle(name: string, fn: StandinHandler): void;
  /** Same for a shell facility (dialog.open, credential.get, ...). */
  handleShell(op: string, fn: StandinHandler): void;
  emit(event: string, payload: unknown): void;
  /** Every request in the order it was made, with the arguments as sent. */
  readonly calls: StandinCall[];
  clearCalls(): void;
}

declare global {
  interface Window {
    __vistoraStandin?: StandinApi;
    /** Set by a test before the page script runs to script the stand-in early. */
    __vistoraStandinInit?: (api: StandinApi) => void;
  }
}

function defaultShellHandlers(boot: BootInfo): Map<string, StandinHandler> {
  const credential = new Map<string, string>();
  const h = new Map<string, StandinHandler>();
  const nothing = () => null;
  for (const op of ['dialog.open', 'dialog.save', 'dialog.folder', 'dialog.message', 'opener.openUrl', 'opener.revealItem',
    'window.startDragging', 'window.minimize', 'window.toggleMaximize', 'window.close', 'app.exit', 'app.relaunch']) {
    h.set(op, nothing);
  }
  h.set('dialog.confirm', () => false);
  // A page in a plain browser always runs the newest version.
  h.set('updater.check', () => null);
  h.set('updater.install', () => {
    throw 'no checked release';
  });
  h.set('path.downloadDir', () => '/tmp/Downloads');
  h.set('app.version', () => boot.version || '1.0.0');
  h.set('credential.getPassword', () => credential.get('password') ?? null);
  h.set('credential.setPassword', (a) => {
    credential.set('password', String(a.password ?? ''));
    return null;
  });
  h.set('credential.deletePassword', () => {
    credential.delete('password');
    return null;
  });
  return h;
}

export function createStandinTransport(w: Window = window): Transport {
  const boot = readBoot(w);
  if (!boot.mediaBase) boot.mediaBase = 'http://127.0.0.1:9/standin/';
  const commands = new Map<string, StandinHandler>();
  const shell = defaultShellHandlers(boot);
  const calls: StandinCall[] = [];
  let sink: (name: string, payload: unknown) => void = () => {};

  const api: StandinApi = {
    handle: (name, fn) => void commands.set(name, fn),
    handleShell: (op, fn) => void shell.set(op, fn),
    emit: (event, payload) => sink(event, JSON.parse(JSON.stringify(payload ?? null))),
    calls,
    clearCalls: () => void calls.splice(0, calls.length),
  };

  const transport: Transport = {
    kind: 'standin',
    async request(kind, name, args) {
      calls.push({ kind, name, args });
      // Hand the handler what would have crossed the wire.
      const wire = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>;
      const fn = (kind === 'command' ? commands : shell).get(name);
      if (!fn) throw kind === 'command' ? `command ${name} not found` : `shell facility ${name} not available`;
      const value = await fn(wire);
      return value === undefined ? null : JSON.parse(JSON.stringify(value));
    },
    setEventSink(s) {
      sink = s;
    },
    boot: () => boot,
  };

  w.__vistoraStandin = api;
  w.__vistoraStandinInit?.(api);
  return transport;
}
