import type { FileFilter } from '../../shell';

/** The one filter of both package dialogs. */
export const PACKAGE_FILTER: FileFilter = { name: 'Vistora Package', extensions: ['vspkg'] };
