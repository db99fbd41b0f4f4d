import { describe, expect, it } from 'vitest';
import {
  CANNOT_UPDATE_ITSELF,
  SERVER_UNREACHABLE,
  UP_TO_DATE,
  buttonQuestion,
  checkFailureMessage,
  createUpdateFlow,
  failureText,
  installFailureMessage,
  manualQuestion,
  readUpdate,
  type Update,
  type UpdateShell,
} from './updateFlow';

const release: Update = { version: '1.0.6', body: '修复若干问题' };

/**
 * A shell whose check answers from `answers` in turn, the last one from then on
 * (an Error is a failure); `hold` keeps checks waiting until `release`. It logs what happened.
 */
function fakeShell(answers: (Update | null | Error)[], { yes = true, installFails = null as string | null } = {}) {
  const log: string[] = [];
  const pending: (() => void)[] = [];
  let held = false;
  const shell: UpdateShell = {
    check: () => {
      log.push('check');
      const next = answers.length > 1 ? answers.shift()! : answers[0];
      const settle = () => (next instanceof Error ? Promise.reject(next.message) : Promise.resolve(next));
      if (!held) return settle();
      return new Promise((resolve, reject) => pending.push(() => settle().then(resolve, reject)));
    },
    install: async (u) => {
      log.push(`install ${u.version}`);
      if (installFails) throw installFails;
    },
    relaunch: async () => void log.push('relaunch'),
    message: async (text, title, kind) => void log.push(`message ${kind} ${title} ${text}`),
    ask: async (text, title, y, n) => {
      log.push(`ask ${title} [${y}/${n}] ${text}`);
      return yes;
    },
  };
  return {
    shell,
    log,
    hold: () => (held = true),
    release: () => {
      held = false;
      pending.splice(0).forEach((f) => f());
    },
  };
}

describe('the manual check', () => {
  const table: { what: string; answer: Update | null | Error; yes?: boolean; installFails?: string; log: string[] }[] = [
    { what: 'no update', answer: null, log: ['check', `message info 岚屿影作社 ${UP_TO_DATE}`] },
    {
      what: 'an update the user takes',
      answer: release,
      log: ['check', 'ask 岚屿影作社 · 有新版本 [立即更新/稍后] 发现新版本 v1.0.6，是否现在下载并更新？\n\n更新内容：\n修复若干问题', 'install 1.0.6', 'relaunch'],
    },
    {
      what: 'an update for later',
      answer: { version: '1.0.6', body: '' },
      yes: false,
      log: ['check', 'ask 岚屿影作社 · 有新版本 [立即更新/稍后] 发现新版本 v1.0.6，是否现在下载并更新？'],
    },
    { what: 'no network', answer: new Error('network error: Could not resolve host: updates.example.com'), log: ['check', `message info 岚屿影作社 ${SERVER_UNREACHABLE}`] },
    { what: 'a 404', answer: new Error('the update server answered 404 Not Found'), log: ['check', `message info 岚屿影作社 ${SERVER_UNREACHABLE}`] },
    { what: 'another failure', answer: new Error('the release names no version'), log: ['check', 'message info 岚屿影作社 检查更新失败：the release names no version'] },
    {
      what: 'a failed install',
      answer: release,
      installFails: 'disk full',
      log: ['check', expect.stringMatching(/^ask /), 'install 1.0.6', 'message info 岚屿影作社 检查更新失败：disk full'],
    },
    {
      what: 'a copy that cannot update itself',
      answer: release,
      installFails: 'this copy cannot update itself: /home/ann/bin holds notes.txt, which its release-files.txt does not name',
      log: ['check', expect.stringMatching(/^ask /), 'install 1.0.6', `message info 岚屿影作社 ${CANNOT_UPDATE_ITSELF}`],
    },
  ];
  for (const c of table) {
    it(c.what, async () => {
      const f = fakeShell([c.answer], { yes: c.yes ?? true, installFails: c.installFails ?? null });
      await createUpdateFlow(f.shell).checkForUpdates();
      expect(f.log).toEqual(c.log);
    });
  }

  it('runs once at a time, and again once the first has ended', async () => {
    const f = fakeShell([null]);
    const flow = createUpdateFlow(f.shell);
    f.hold();
    const first = flow.checkForUpdates();
    await flow.checkForUpdates();
    f.release();
    await first;
    expect(f.log.filter((l) => l === 'check')).toHaveLength(1);
    await flow.checkForUpdates();
    expect(f.log.filter((l) => l === 'check')).toHaveLength(2);
  });
});

describe('the quiet check', () => {
  it('is asked once and kept for the life of the page', async () => {
    const f = fakeShell([release, null]);
    const flow = createUpdateFlow(f.shell);
    expect(await flow.getAvailableUpdate()).toEqual(release);
    expect(await flow.getAvailableUpdate()).toEqual(release);
    expect(f.log).toEqual(['check']);
  });

  it('counts a failure as no update, while the manual check still works', async () => {
    const f = fakeShell([new Error('network error: down'), null]);
    const flow = createUpdateFlow(f.shell);
    expect(await flow.getAvailableUpdate()).toBeNull();
    expect(await flow.getAvailableUpdate()).toBeNull();
    expect(f.log).toEqual(['check']);
    await flow.checkForUpdates();
    expect(f.log).toEqual(['check', 'check', `message info 岚屿影作社 ${UP_TO_DATE}`]);
  });

  it('keeps the answer that arrives last when two checks overlap', async () => {
    const f = fakeShell([null, release]);
    const flow = createUpdateFlow(f.shell);
    f.hold();
    const a = flow.getAvailableUpdate();
    const b = flow.getAvailableUpdate();
    f.release();
    expect([await a, await b]).toEqual([null, release]);
    expect(await flow.getAvailableUpdate()).toEqual(release);
  });

  it('installs, then relaunches; a failed install does not relaunch and reaches the caller', async () => {
    const ok = fakeShell([release]);
    await createUpdateFlow(ok.shell).installUpdate(release);
    expect(ok.log).toEqual(['install 1.0.6', 'relaunch']);
    const bad = fakeShell([release], { installFails: 'signature does not verify' });
    await expect(createUpdateFlow(bad.shell).installUpdate(release)).rejects.toBe('signature does not verify');
    expect(bad.log).toEqual(['install 1.0.6']);
  });
});

describe('texts', () => {
  it.each([
    ['error sending request for url', SERVER_UNREACHABLE],
    ['Failed to FETCH release JSON', SERVER_UNREACHABLE],
    ['NETWORK ERROR: connection refused', SERVER_UNREACHABLE],
    ['answered 404', SERVER_UNREACHABLE],
    ['Not Found', SERVER_UNREACHABLE],
    ['updates are not available', '检查更新失败：updates are not available'],
    ['', '检查更新失败：'],
  ])('a check failing with %j says %j', (text, shown) => {
    expect(checkFailureMessage(text)).toBe(shown);
  });

  it.each([
    ['the signature does not verify', '更新失败：the signature does not verify'],
    ['this copy cannot update itself: /src/build holds no release-files.txt', CANNOT_UPDATE_ITSELF],
  ])('an install failing with %j says %j', (text, shown) => {
    expect(installFailureMessage(text)).toBe(shown);
  });

  it('empty notes add nothing to either question', () => {
    const bare = { version: '2.0.0', body: '' };
    expect(manualQuestion(bare)).toBe('发现新版本 v2.0.0，是否现在下载并更新？');
    expect(buttonQuestion(bare)).toBe('发现新版本 v2.0.0，现在下载并更新？');
    expect(buttonQuestion({ version: '2.0.0', body: 'a\nb' })).toBe('发现新版本 v2.0.0，现在下载并更新？\n\na\nb');
  });

  it.each([
    [null, null],
    [undefined, null],
    ['1.0.6', null],
    [[], null],
    [{ body: 'x' }, null],
    [{ version: '' }, null],
    [{ version: '1.0.6' }, { version: '1.0.6', body: '' }],
    [{ version: '1.0.6', body: 'n', date: '2026-12-01' }, { version: '1.0.6', body: 'n' }],
    [{ version: '1.0.6', body: 7 }, { version: '1.0.6', body: '' }],
  ])('reads the check answer %j as %j', (raw, update) => {
    expect(readUpdate(raw)).toEqual(update);
  });

  it.each([
    ['plain refusal', 'plain refusal'],
    [new Error('thrown'), 'thrown'],
    [{ code: 'E_NETWORK', detail: 'offline' }, 'offline'],
    [{ code: 'E_NETWORK', detail: '' }, 'E_NETWORK'],
    [42, '42'],
  ])('the message text of %j is %j', (err, text) => {
    expect(failureText(err)).toBe(text);
  });
});
