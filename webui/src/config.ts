/** Host name of the cloud service shown under the sign-in card; set per build. */
export const CLOUD_HOST: string = import.meta.env.VITE_CLOUD_HOST || 'cloud.vistora.app';
