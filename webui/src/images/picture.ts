/** A crop rectangle in picture pixels. */
export interface PixelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Resolves with the loaded picture; rejects when it cannot be loaded. */
export function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('image load failed'));
    img.src = src;
  });
}

/** The rectangle of the picture drawn at the origin of a canvas of its (rounded) size, as a PNG data URL. */
export async function cropToDataUrl(src: string, rect: PixelRect): Promise<string> {
  const img = await loadImage(src);
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(rect.width);
  canvas.height = Math.round(rect.height);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2d ctx');
  ctx.drawImage(img, rect.x, rect.y, rect.width, rect.height, 0, 0, rect.width, rect.height);
  return canvas.toDataURL('image/png');
}

/** The part of a data URL after its first comma; the whole text without a comma. */
export function dataUrlToBase64(text: string): string {
  const i = text.indexOf(',');
  return i < 0 ? text : text.slice(i + 1);
}

/** The blob's bytes as a data URL. */
export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(blob);
  });
}

/** The default crop of the widget: the largest frame of the aspect, centred, at zoom 1. */
export function centredCrop(width: number, height: number, aspect: number): PixelRect {
  const w = Math.min(width, height * aspect);
  const h = w / aspect;
  return { x: (width - w) / 2, y: (height - h) / 2, width: w, height: h };
}

export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp'];

/** True for a path whose extension, in any case, is one the editor loads. */
export function isImagePath(path: string): boolean {
  const ext = path.split('.').pop()?.toLowerCase() ?? '';
  return path.includes('.') && IMAGE_EXTENSIONS.includes(ext);
}
