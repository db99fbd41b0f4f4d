import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import i18next from 'i18next';
import zh from '../../src/i18n/zh-CN.json';
import en from '../../src/i18n/en-US.json';
import expected from './expected-keys.json';
import { chooseLanguage, initI18n, setLanguage, systemLanguage, LANG_KEY } from '../../src/i18n';
import { failureKeys } from '../../src/api/failure';

function leaves(obj: unknown, prefix = ''): string[] {
  if (typeof obj === 'string' || Array.isArray(obj)) return [prefix];
  return Object.entries(obj as Record<string, unknown>).flatMap(([k, v]) => leaves(v, prefix ? `${prefix}.${k}` : k));
}

beforeAll(() => {
  initI18n();
});

describe('catalogues', () => {
  it('hold the same keys in both languages', () => {
    expect(leaves(en).sort()).toEqual(leaves(zh).sort());
  });

  it('hold every key the interface uses, and nothing else', () => {
    expect(leaves(zh).sort()).toEqual([...(expected as string[])].sort());
  });

  it('have no empty texts and matching placeholders', () => {
    const zhMap = new Map(leaves(zh).map((k) => [k, i18next.t(k, { lng: 'zh-CN', returnObjects: true })]));
    for (const k of leaves(en)) {
      const e = i18next.t(k, { lng: 'en-US', returnObjects: true, interpolation: { skipOnVariables: true } });
      const z = zhMap.get(k);
      if (Array.isArray(e)) {
        expect((z as string[]).length, k).toBe(e.length);
        continue;
      }
      expect(String(e).length, k).toBeGreaterThan(0);
      const ph = (s: string) => (s.match(/\{\{\w+\}\}/g) ?? []).sort();
      expect(ph(String(e)), k).toEqual(ph(String(z)));
    }
  });

  it('hold every key the code looks up by name', () => {
    const src = join(__dirname, '../../src');
    const files = (readdirSync(src, { recursive: true }) as string[]).filter((f) => /\.tsx?$/.test(f) && !/\.test\.tsx?$/.test(f));
    const known = new Set(leaves(zh));
    const missing: string[] = [];
    for (const file of files) {
      const code = readFileSync(join(src, file), 'utf8');
      // t('ns.key') and catalogue keys kept in tables ({ label: 'ns.key' }, labelKey: 'ns.key').
      for (const m of code.matchAll(/\b(?:t|label|labelKey)\s*[(:]\s*'([a-zA-Z]+\.[\w.]+)'/g)) {
        if (!known.has(m[1])) missing.push(`${file}: ${m[1]}`);
      }
    }
    expect(missing).toEqual([]);
  });

  it('keep the list leaves at their lengths', () => {
    expect((zh.projects.genres as string[]).length).toBe(24);
    expect((en.gen.tips as string[]).length).toBe(22);
  });
});

describe('language choice', () => {
  it('follows Chinese of any region', () => {
    expect(chooseLanguage(null, 'zh-TW')).toBe('zh-CN');
    expect(chooseLanguage('', 'zh-HK')).toBe('zh-CN');
    expect(chooseLanguage(null, 'zh')).toBe('zh-CN');
  });
  it('reads every other webview language as English', () => {
    expect(chooseLanguage(null, 'en-GB')).toBe('en-US');
    expect(chooseLanguage(null, 'ja-JP')).toBe('en-US');
    expect(chooseLanguage(null, 'ja')).toBe('en-US');
    expect(chooseLanguage(null, 'fr')).toBe('en-US');
    expect(systemLanguage(undefined)).toBe('en-US');
  });
  it('keeps a stored choice, even one without a catalogue', () => {
    expect(chooseLanguage('en-US', 'zh-CN')).toBe('en-US');
    expect(chooseLanguage('fr', 'en-US')).toBe('fr');
  });
  it('shows Chinese texts for a stored "fr"', async () => {
    await i18next.changeLanguage(chooseLanguage('fr', 'en-US'));
    expect(i18next.t('common.cancel')).toBe('取消');
    expect(i18next.t('errors.E_NETWORK')).toBe('网络不可用');
  });
  it('stores the choice and "system" clears it', async () => {
    await setLanguage('en-US');
    expect(localStorage.getItem(LANG_KEY)).toBe('en-US');
    expect(i18next.t('common.cancel')).toBe('Cancel');
    await setLanguage('system');
    expect(localStorage.getItem(LANG_KEY)).toBe('');
  });
});

describe('lookup', () => {
  it('fills placeholders plainly', async () => {
    await i18next.changeLanguage('en-US');
    expect(i18next.t('settings.usageCalls', { calls: 12, credits: 3400 })).toBe('12 calls · 3400 credits');
    expect(i18next.t('tasks.failToast', { code: '<b>E_X</b>' })).toBe('Generation failed: <b>E_X</b>');
  });
  it('leaves an unpassed placeholder and empties an undefined one', async () => {
    await i18next.changeLanguage('en-US');
    expect(i18next.t('tasks.failToast')).toBe('Generation failed: {{code}}');
    expect(i18next.t('tasks.failToast', { code: undefined })).toBe('Generation failed: ');
  });
  it('reads the empty-named emotion', async () => {
    await i18next.changeLanguage('zh-CN');
    expect(i18next.t('voice.emotions.')).toBe('默认');
    await i18next.changeLanguage('en-US');
    expect(i18next.t('voice.emotions.')).toBe('Default');
  });
  it('turns failures into texts through the fallback', async () => {
    await i18next.changeLanguage('en-US');
    expect(i18next.t(failureKeys({ code: 'E_IO', detail: 'x' }))).toBe('Operation failed, please retry');
    expect(i18next.t(failureKeys({ code: 'E_NETWORK', detail: 'x' }))).toBe('Network unavailable');
    expect(i18next.t(failureKeys({ code: 'E_CONFLICT', detail: 'x' }, 'login.loginFailed'))).toBe('Email already registered');
    expect(i18next.t(failureKeys('auth_login: missing key email', 'login.loginFailed'))).toBe('Login failed — check email and password');
  });
  it('shows a missing key itself, or the given default', async () => {
    expect(i18next.t('tasks.statuses.weird', { defaultValue: 'weird' })).toBe('weird');
    expect(i18next.t('nope.none')).toBe('nope.none');
  });
  it('returns list leaves whole', async () => {
    await i18next.changeLanguage('zh-CN');
    const g = i18next.t('projects.genres', { returnObjects: true }) as string[];
    expect(g[0]).toBe('甜宠');
    expect(g).toHaveLength(24);
  });
});
