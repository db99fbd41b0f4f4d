/**
 * `title` made safe as the start of a file name the user saves: characters
 * that separate folders or that file systems refuse become "_", and an empty
 * result gives `fallback`.
 */
export function safeFileBase(title: string | undefined, fallback: string): string {
  const base = (title || fallback).replace(/[/\\:*?"<>|]/g, '_').trim();
  return base || fallback;
}

/** `name` inside `folder`, or `name` alone when there is no folder: where a save dialog starts. */
export function pathInFolder(folder: string, name: string): string {
  return folder ? `${folder.replace(/\/+$/, '')}/${name}` : name;
}
