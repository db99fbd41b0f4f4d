import { appApi, projectsApi } from '../../api/client';
import type { Asset, RefEntry } from '../../api/types';
import { MAX_REF_IMAGES } from './assetLook';

/** Thrown when a full asset's old entry was removed and could not be put back. */
export class RefRestoreFailed extends Error {
  constructor() {
    super('reference list not restored');
  }
}

/** A stored reference list as it is kept, every key of every entry, or null when the text is no list. */
function storedRefList(text: string): Record<string, unknown>[] | null {
  try {
    const list: unknown = JSON.parse(text);
    return Array.isArray(list) ? list : null;
  } catch {
    return null;
  }
}

/**
 * Puts an edited picture in place of the entry at `replaces`. Below the
 * limit the new picture is added first and the old one removed only after,
 * so a failed upload loses nothing. With the asset full, the old entry is
 * removed first to make room; if adding the new one then fails, the old
 * list is written back and the failure passed on, or `RefRestoreFailed`
 * thrown when the old list could not be written back.
 */
export async function replaceRefPicture(
  assetId: string,
  refs: RefEntry[],
  replaces: string,
  base64: string,
  filename: string,
): Promise<Asset> {
  if (refs.length < MAX_REF_IMAGES) {
    await appApi.assetAddRefImageData(assetId, base64, filename);
    return appApi.assetRemoveRefImage(assetId, replaces);
  }
  const before = (await projectsApi.assetGet(assetId)).ref_images;
  await appApi.assetRemoveRefImage(assetId, replaces);
  try {
    return await appApi.assetAddRefImageData(assetId, base64, filename);
  } catch (err) {
    const list = storedRefList(before);
    const restored = list !== null && (await projectsApi.assetUpdate(assetId, { ref_images: list }).then(() => true, () => false));
    if (!restored) throw new RefRestoreFailed();
    throw err;
  }
}
