import type { TFunction } from 'i18next';
import type { PackageInfo } from '../../api/types';
import type { FileFilter } from '../../shell';
import { askConfirm } from '../../stores/confirm';

/** The one filter of both package dialogs. */
export const PACKAGE_FILTER: FileFilter = { name: 'Vistora Package', extensions: ['vspkg'] };

/**
 * True when the import may go ahead: a package of a project that is not here
 * yet goes ahead at once; one that would replace a project asks first.
 */
export function mayImport(info: PackageInfo, t: TFunction): Promise<boolean> {
  if (!info.exists) return Promise.resolve(true);
  return askConfirm({ message: t('pkg.replaceConfirm', { title: info.title }), danger: true });
}
