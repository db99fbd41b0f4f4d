import { parseRefImages, appApi, projectsApi } from '../../api/client';
import { parseAssetExtra } from './assetLook';
import type { ImageView } from './imageSet';

export interface SavedSet {
  /** Pictures added as references. */
  pictures: number;
  /** True when the avatar was written. */
  avatar: boolean;
}

/**
 * Stores the finished views of a picture set: the avatar view into `extra`
 * (read afresh, keeping the version), the others as references in view
 * order, and the primary view as the primary reference. Views without a
 * picture yet are skipped; the answer says what was actually stored. A
 * failure stops the run; what was stored before it stays.
 */
export async function saveImageSet(assetId: string, views: ImageView[], tasks: Record<string, string>): Promise<SavedSet> {
  let avatar: string | null = null;
  let primaryPath: string | null = null;
  let pictures = 0;
  for (const view of views) {
    const taskId = tasks[view.key];
    if (!taskId) continue;
    const take = (await appApi.genTaskResult(taskId)).takes?.[0];
    if (!take) continue;
    if (view.isAvatar) {
      avatar = take.file_path;
      continue;
    }
    const asset = await appApi.assetAddRefFromTake(assetId, take.id);
    pictures += 1;
    if (view.primary) {
      // The back end stores the take's picture under its own path; take the entry it just appended.
      const refs = parseRefImages(asset.ref_images);
      primaryPath = refs[refs.length - 1]?.path ?? take.file_path;
    }
  }
  if (avatar) {
    const extra = parseAssetExtra((await projectsApi.assetGet(assetId)).extra);
    await projectsApi.assetUpdate(assetId, { extra: { ...extra, avatar } });
  }
  if (primaryPath) await appApi.assetSetPrimaryRef(assetId, primaryPath);
  return { pictures, avatar: avatar !== null };
}
