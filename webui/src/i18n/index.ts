import i18next, { type i18n as I18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import zhCN from './zh-CN.json';
import enUS from './en-US.json';

export const LANG_KEY = 'vs.lang';
export const FALLBACK_LANG = 'zh-CN';
export type LangChoice = 'zh-CN' | 'en-US' | 'system';

export const catalogues = { 'zh-CN': zhCN, 'en-US': enUS } as const;

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The webview's language: Chinese of any region reads Chinese, all else English. */
export function systemLanguage(preferred: string | undefined = typeof navigator !== 'undefined' ? navigator.language : undefined): string {
  return (preferred ?? '').toLowerCase().startsWith('zh') ? 'zh-CN' : 'en-US';
}

/**
 * The stored choice wins when it is not empty, even a code with no catalogue
 * (texts then come from the fallback); otherwise the webview's language.
 */
export function chooseLanguage(stored: string | null | undefined, preferred?: string): string {
  if (stored) return stored;
  return systemLanguage(preferred);
}

export function initI18n(): I18n {
  if (i18next.isInitialized) return i18next;
  void i18next.use(initReactI18next).init({
    resources: {
      'zh-CN': { translation: zhCN },
      'en-US': { translation: enUS },
    },
    lng: chooseLanguage(storage()?.getItem(LANG_KEY)),
    fallbackLng: FALLBACK_LANG,
    // Resources are bundled, so initialisation finishes before the first draw.
    initAsync: false,
    returnObjects: true,
    returnEmptyString: true,
    // React renders values as text; escaping here would show entities.
    interpolation: { escapeValue: false, skipOnVariables: true },
    load: 'currentOnly',
    react: { useSuspense: false },
  });
  return i18next;
}

/** Switches the language at once; "system" forgets the stored choice. */
export function setLanguage(choice: LangChoice): Promise<unknown> {
  const s = storage();
  if (choice === 'system') {
    s?.setItem(LANG_KEY, '');
    return i18next.changeLanguage(systemLanguage());
  }
  s?.setItem(LANG_KEY, choice);
  return i18next.changeLanguage(choice);
}

export function currentLanguage(): string {
  return i18next.language;
}

/** Text of a failure: `errors.<code>` when the catalogue has it, else the fallback key. */
export function errorKeys(code: string | null | undefined, fallback = 'errors.unknown'): string[] {
  return code ? [`errors.${code}`, fallback] : [fallback];
}

export default i18next;
