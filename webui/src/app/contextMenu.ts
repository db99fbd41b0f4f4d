/** The webview's own menu is kept only where there is text to edit. */
export function allowsNativeMenu(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).closest !== 'function') {
    const parent = (target as Node | null)?.parentElement ?? null;
    return parent ? allowsNativeMenu(parent) : false;
  }
  return (target as Element).closest('input, textarea, [contenteditable="true"]') !== null;
}

export function installContextMenuGuard(doc: Document = document): () => void {
  const onMenu = (e: Event) => {
    if (!allowsNativeMenu(e.target)) e.preventDefault();
  };
  doc.addEventListener('contextmenu', onMenu);
  return () => doc.removeEventListener('contextmenu', onMenu);
}
