import type { TFunction } from 'i18next';
import type { PackageInfo } from '../../api/types';
import { pathInFolder, safeFileBase } from '../../components/fileName';
import type { FileFilter } from '../../shell';
import { askConfirm } from '../../stores/confirm';

/** The one filter of both package dialogs. */
export const PACKAGE_FILTER: FileFilter = { name: 'Vistora Package', extensions: ['vspkg'] };

/** Where the package export's save dialog starts: the project's safe name in `folder` (the name alone without one). */
export function packageSavePath(folder: string, title: string): string {
  return pathInFolder(folder, `${safeFileBase(title, 'project')}.vspkg`);
}

/**
 * True when the import may go ahead: a package of a project that is not here
 * yet goes ahead at once; one that would replace a project asks first.
 */
export function mayImport(info: PackageInfo, t: TFunction): Promise<boolean> {
  if (!info.exists) return Promise.resolve(true);
  return askConfirm({ message: t('pkg.replaceConfirm', { title: info.title }), danger: true });
}
