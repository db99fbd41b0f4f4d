/** What the desktop shell injects before the page loads. */
export interface BootInfo {
  /** Loopback address serving the media folder, ending in "/". */
  mediaBase: string;
  /** Loopback address serving the web build's assets folder, ending in "/"; empty without the shell. */
  bundleBase: string;
  version: string;
  platform: string;
}

/** A command's own failure; shell refusals arrive as plain strings instead. */
export interface AppErrorValue {
  code: string;
  detail: string;
}

export type ShellFailure = AppErrorValue | string;

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: ShellEvent<T>) => void;

/**
 * The two ways a request can leave the page. `command` reaches one of the
 * back end's named commands; `shell` reaches a facility of the shell itself
 * (dialogs, window, credential entry, ...).
 */
export interface Transport {
  readonly kind: 'bridge' | 'standin';
  request(kind: 'command' | 'shell', name: string, args: Record<string, unknown>): Promise<unknown>;
  /** Where the transport delivers pushed events; set once by the shell module. */
  setEventSink(sink: (name: string, payload: unknown) => void): void;
  boot(): BootInfo;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
  multiple?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface FolderDialogOptions {
  title?: string;
  defaultPath?: string;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
}

export interface ConfirmDialogOptions extends MessageDialogOptions {
  okLabel?: string;
  cancelLabel?: string;
}

export interface FileDropPayload {
  paths: string[];
  x: number;
  y: number;
}
