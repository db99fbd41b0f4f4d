/**
 * Updating the application: a quiet check shortly after start whose answer the
 * title bars show as an update button, that button, and the manual check of
 * the settings screen. The dialogs of this flow are native message dialogs with
 * fixed Chinese texts, whatever the interface language.
 */
import { dialog, relaunch, updater } from '../shell';
import { confirmLeave } from '../stores/unsaved';

/** A newer release, as the shell's updater reports it. */
export interface Update {
  version: string;
  /** Release notes, possibly empty. */
  body: string;
}

/** What the flow needs of the desktop shell. */
export interface UpdateShell {
  /** Null when the running version is the newest. */
  check(): Promise<Update | null>;
  install(update: Update): Promise<void>;
  relaunch(): Promise<void>;
  message(text: string, title: string, kind: 'info' | 'error'): Promise<void>;
  /** True when the user chose the first button. */
  ask(text: string, title: string, yes: string, no: string): Promise<boolean>;
}

export const APP_TITLE = '岚屿影作社';
export const UP_TO_DATE = '当前已是最新版本。';
export const SERVER_UNREACHABLE = '暂时无法连接更新服务器，请稍后再试。';
export const UPDATE_NOW = '立即更新';
export const LATER = '稍后';
export const MANUAL_QUESTION_TITLE = '岚屿影作社 · 有新版本';
export const BUTTON_QUESTION_TITLE = '岚屿影作社 · 更新';
export const CANNOT_UPDATE_ITSELF = '这份程序所在的文件夹不是由安装包安装的，无法自行更新。请下载新版本并重新安装。';

// Failure texts that mean the release server could not be reached at all.
const UNREACHABLE_WORDS = ['release json', 'fetch', 'network', '404', 'not found', 'error sending request'];
// How the shell refuses to replace a program folder that holds more than one release.
const CANNOT_UPDATE_ITSELF_WORDS = 'cannot update itself';

const cannotUpdateItself = (text: string) => text.toLowerCase().includes(CANNOT_UPDATE_ITSELF_WORDS);

/** The shell's answer to a check as an update, or null for none (anything without a version counts as none). */
export function readUpdate(raw: unknown): Update | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.version !== 'string' || r.version === '') return null;
  return { version: r.version, body: typeof r.body === 'string' ? r.body : '' };
}

/** The message text of a failure: the shell's refusal text, a command error's detail or an exception's message. */
export function failureText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === 'object') {
    const e = err as { detail?: unknown; code?: unknown };
    if (typeof e.detail === 'string' && e.detail !== '') return e.detail;
    if (typeof e.code === 'string') return e.code;
  }
  return String(err);
}

/** What the manual check says when it failed with `text`. */
export function checkFailureMessage(text: string): string {
  if (cannotUpdateItself(text)) return CANNOT_UPDATE_ITSELF;
  const lower = text.toLowerCase();
  return UNREACHABLE_WORDS.some((w) => lower.includes(w)) ? SERVER_UNREACHABLE : `检查更新失败：${text}`;
}

/** The question of the manual check when it found `update`. */
export function manualQuestion(update: Update): string {
  const notes = update.body ? `\n\n更新内容：\n${update.body}` : '';
  return `发现新版本 v${update.version}，是否现在下载并更新？${notes}`;
}

/** The question of the title bar's update button. */
export function buttonQuestion(update: Update): string {
  const notes = update.body ? `\n\n${update.body}` : '';
  return `发现新版本 v${update.version}，现在下载并更新？${notes}`;
}

/** What the title bar's update button says when the install failed with `text`. */
export const installFailureMessage = (text: string) => (cannotUpdateItself(text) ? CANNOT_UPDATE_ITSELF : `更新失败：${text}`);

export interface UpdateFlow {
  /** The kept answer of the quiet check, asking the updater first when there is none; a failed check counts as none. */
  getAvailableUpdate(): Promise<Update | null>;
  /** Installs `update` and relaunches; a failure of either step reaches the caller. */
  installUpdate(update: Update): Promise<void>;
  /** The manual check with its dialogs; one at a time, and it never fails. */
  checkForUpdates(): Promise<void>;
}

export function createUpdateFlow(shell: UpdateShell): UpdateFlow {
  // undefined: not asked yet; null: no update (or the check failed).
  let kept: Update | null | undefined;
  let manualRunning = false;

  const installUpdate = async (update: Update) => {
    await shell.install(update);
    await shell.relaunch();
  };

  return {
    async getAvailableUpdate() {
      if (kept !== undefined) return kept;
      let answer: Update | null;
      try {
        answer = await shell.check();
      } catch {
        answer = null;
      }
      // Checks are not serialised: the answer that arrives last is kept.
      kept = answer;
      return answer;
    },
    installUpdate,
    async checkForUpdates() {
      if (manualRunning) return;
      manualRunning = true;
      try {
        const update = await shell.check();
        if (!update) {
          await shell.message(UP_TO_DATE, APP_TITLE, 'info');
          return;
        }
        if (!(await shell.ask(manualQuestion(update), MANUAL_QUESTION_TITLE, UPDATE_NOW, LATER))) return;
        await installUpdate(update);
      } catch (err) {
        await shell.message(checkFailureMessage(failureText(err)), APP_TITLE, 'info').catch(() => {});
      } finally {
        manualRunning = false;
      }
    },
  };
}

/** The page's desktop shell as the update flow uses it. */
export const desktopUpdateShell: UpdateShell = {
  check: async () => readUpdate(await updater.check()),
  install: async (update) => {
    await updater.install(update.version);
  },
  // The new version takes the page's place: unsaved edits are saved or let go first.
  relaunch: async () => {
    if (await confirmLeave()) await relaunch();
  },
  message: async (text, title, kind) => {
    await dialog.message(text, { title, kind });
  },
  ask: (text, title, yes, no) => dialog.confirm(text, { title, kind: 'info', okLabel: yes, cancelLabel: no }),
};

/** The one update flow of the page: its quiet answer lives as long as the page. */
export const updateFlow = createUpdateFlow(desktopUpdateShell);
