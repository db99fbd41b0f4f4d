// What a person reads in the window: every laid-out text, placeholder,
// tooltip and option, and the checks that an English screen is English.

/** Namespaces of the message catalogues: a shown "ns.word" is a key that missed its text. */
const NAMESPACES = ['common', 'login', 'projects', 'nav', 'workbench', 'assets', 'errors', 'episodes', 'shots', 'tasks',
  'settings', 'billing', 'edit', 'review', 'ai', 'pkg', 'voice', 'imgedit', 'gen', 'wizard', 'brandName'];
const RAW_KEY = new RegExp(`\\b(?:${NAMESPACES.join('|')})\\.[A-Za-z_][\\w.]*`);
const CJK = /[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef]/;
// Leftovers of code rather than words: unfilled placeholders, missing values, error codes.
const INTERNAL = /\{\{|\}\}|\bundefined\b|\bNaN\b|\[object |\bE_[A-Z_]{2,}\b/;

/**
 * Texts the window shows now (hover-only bars included), each trimmed, in
 * document order; texts inside elements matching `skip` are left out.
 */
export function shownTexts(walk, skip = null) {
  return walk.run((skipCss) => {
    const laidOut = (el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
    };
    const out = [];
    const nodes = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    while (nodes.nextNode()) {
      const text = nodes.currentNode.textContent.trim();
      const el = nodes.currentNode.parentElement;
      if (text && el && !el.closest('script, style, textarea') && !(skipCss && el.closest(skipCss)) && laidOut(el)) out.push(text);
    }
    for (const el of document.querySelectorAll('[placeholder], [title], [aria-label], img[alt]')) {
      if (!laidOut(el)) continue;
      for (const name of ['placeholder', 'title', 'aria-label', 'alt']) {
        const v = el.getAttribute(name)?.trim();
        if (v) out.push(v);
      }
    }
    for (const option of document.querySelectorAll('select option')) {
      if (laidOut(option.closest('select'))) out.push(option.textContent.trim());
    }
    return out;
  }, skip);
}

/**
 * Of `texts`, those that are not plain English: Chinese characters (outside
 * `allowed`, texts the walk itself typed or that name a language in its own
 * tongue), catalogue keys and code leftovers.
 */
export function notEnglishTexts(texts, allowed = []) {
  return texts.filter((text) => {
    let rest = text;
    for (const a of allowed) rest = rest.split(a).join('');
    return CJK.test(rest) || RAW_KEY.test(text) || INTERNAL.test(text);
  });
}

/**
 * The texts the window shows now that are not plain English (see
 * notEnglishTexts). Elements matching `skip` hold content rather than
 * interface (a prompt as the model will read it).
 */
export async function notEnglish(walk, { allowed = [], skip = null } = {}) {
  return notEnglishTexts(await shownTexts(walk, skip), allowed);
}
