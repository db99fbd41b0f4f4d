/**
 * The page's only door to the desktop shell: back-end commands, pushed
 * events, media addresses and the shell's own facilities. The wire format of
 * the real bridge is described in docs/shell-bridge.md.
 */
import { bridgeAvailable, createBridgeTransport } from './bridge';
import { createStandinTransport } from './standin';
import type {
  BootInfo,
  ConfirmDialogOptions,
  EventHandler,
  FileDropPayload,
  FolderDialogOptions,
  MessageDialogOptions,
  OpenDialogOptions,
  SaveDialogOptions,
  Transport,
} from './types';

export type * from './types';
export type { StandinApi, StandinCall, StandinHandler } from './standin';

const listeners = new Map<string, Set<EventHandler>>();
let transport: Transport | null = null;

function dispatch(name: string, payload: unknown) {
  const set = listeners.get(name);
  if (!set) return;
  for (const cb of [...set]) {
    try {
      cb({ event: name, payload });
    } catch (err) {
      // One broken listener must not starve the others of the event.
      console.error(`listener of "${name}" failed`, err);
    }
  }
}

function current(): Transport {
  if (!transport) {
    transport = bridgeAvailable() ? createBridgeTransport() : createStandinTransport();
    transport.setEventSink(dispatch);
  }
  return transport;
}

/** Replaces the transport; unit tests use it to observe what is sent. */
export function useTransport(t: Transport): void {
  transport = t;
  t.setEventSink(dispatch);
}

/** Picks the transport once at start: the shell's bridge when present, else the stand-in. */
export function initShell(): Transport['kind'] {
  return current().kind;
}

export function transportKind(): Transport['kind'] {
  return current().kind;
}

export function boot(): BootInfo {
  return current().boot();
}

/** Calls a back-end command by name with its camelCase argument object. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return current().request('command', cmd, args) as Promise<T>;
}

function shellOp<T>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  return current().request('shell', op, args) as Promise<T>;
}

/** Subscribes to a pushed event; the returned function unsubscribes. */
export function listen<T = unknown>(event: string, cb: EventHandler<T>): () => void {
  current();
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const handler = cb as EventHandler;
  set.add(handler);
  return () => {
    listeners.get(event)?.delete(handler);
  };
}

/**
 * Address of a stored media path (relative to the media folder) on the
 * shell's loopback media server. Paths that try to leave the media folder
 * give the empty text: the page never asks for them.
 */
export function mediaSrc(relPath: string): string {
  const base = boot().mediaBase;
  if (!base || !relPath) return '';
  const parts = relPath.replace(/\\/g, '/').split('/').filter((p) => p !== '' && p !== '.');
  if (parts.length === 0 || parts.some((p) => p === '..') || /^[a-zA-Z]:$/.test(parts[0])) return '';
  if (relPath.startsWith('/') || relPath.startsWith('\\')) return '';
  return base.replace(/\/?$/, '/') + parts.map(encodeURIComponent).join('/');
}

// Dialogs. Each answers null when the user cancels.
export const dialog = {
  open: (o: OpenDialogOptions = {}) => shellOp<string | string[] | null>('dialog.open', { ...o }),
  save: (o: SaveDialogOptions = {}) => shellOp<string | null>('dialog.save', { ...o }),
  folder: (o: FolderDialogOptions = {}) => shellOp<string | null>('dialog.folder', { ...o }),
  message: (message: string, o: MessageDialogOptions = {}) => shellOp<null>('dialog.message', { message, ...o }),
  confirm: (message: string, o: ConfirmDialogOptions = {}) =>
    shellOp<boolean>('dialog.confirm', { message, ...o }).then((v) => v === true),
};

/** Opens a web address in the user's browser; only http(s) leaves the page. */
export function openUrl(url: string): Promise<null> {
  if (!/^https?:\/\//i.test(url)) return Promise.reject(`refusing to open ${url}`);
  return shellOp('opener.openUrl', { url });
}

export const revealInFolder = (path: string) => shellOp<null>('opener.revealItem', { path });
export const downloadDir = () => shellOp<string>('path.downloadDir');

export function appVersion(): Promise<string> {
  return shellOp<string>('app.version').then((v) => String(v));
}

export const appWindow = {
  startDragging: () => shellOp<null>('window.startDragging'),
  minimize: () => shellOp<null>('window.minimize'),
  toggleMaximize: () => shellOp<null>('window.toggleMaximize'),
  close: () => shellOp<null>('window.close'),
};

export const exitApp = (code = 0) => shellOp<null>('app.exit', { code });
export const relaunch = () => shellOp<null>('app.relaunch');

/**
 * The shell's updater. `check` answers null when the running version is the
 * newest, else the release found ({version, body, date} as the shell reports
 * it); `install` downloads, verifies and installs that release, which takes
 * effect at the next start (see `relaunch`).
 */
export const updater = {
  check: () => shellOp<unknown>('updater.check'),
  install: (version: string) => shellOp<null>('updater.install', { version }),
};

/** File drops onto the window; the shell reports the local paths. */
export function onFileDrop(cb: (p: FileDropPayload) => void): () => void {
  return listen<FileDropPayload>('file_drop', (e) => {
    const p = e.payload;
    if (p && Array.isArray(p.paths)) cb({ paths: p.paths.map(String), x: Number(p.x) || 0, y: Number(p.y) || 0 });
  });
}

/**
 * Files dragged over the window from outside: `true` while they hover (the
 * shell's "enter" and "over"), `false` once they leave. A drop arrives as a
 * file drop after its own "leave".
 */
export function onFileDrag(cb: (hovering: boolean) => void): () => void {
  return listen<{ phase?: unknown }>('file_drag', (e) => {
    const phase = e.payload?.phase;
    if (phase === 'enter' || phase === 'over') cb(true);
    else if (phase === 'leave') cb(false);
  });
}

/** The remembered sign-in password, kept in the system credential store. */
export const rememberedPassword = {
  get: () => shellOp<string | null>('credential.getPassword').then((v) => (typeof v === 'string' ? v : null)),
  set: (password: string) => shellOp<null>('credential.setPassword', { password }),
  delete: () => shellOp<null>('credential.deletePassword'),
};
