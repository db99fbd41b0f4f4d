// Pixel arithmetic of background removal, apart from the canvas and the
// runtime so that each step can be checked on plain arrays.

/** Side of the square picture the segmentation network reads and the mask it answers. */
export const MODEL_SIDE = 320;

// The network was trained on pictures normalised with these per-channel
// means and deviations (RGB, values 0 to 1).
const MEAN = [0.485, 0.456, 0.406];
const STD = [0.229, 0.224, 0.225];

/**
 * The network's input for an RGBA picture of `side` × `side` pixels: three
 * planes (R, G, B) of `side`² values each, every value scaled to 0..1 and
 * normalised by its channel's mean and deviation. Alpha is ignored.
 */
export function modelInput(rgba: ArrayLike<number>, side: number): Float32Array {
  const plane = side * side;
  if (rgba.length !== plane * 4) throw new Error(`expected ${plane * 4} RGBA values, got ${rgba.length}`);
  const out = new Float32Array(plane * 3);
  for (let i = 0; i < plane; i++)
    for (let c = 0; c < 3; c++) out[c * plane + i] = (rgba[i * 4 + c] / 255 - MEAN[c]) / STD[c];
  return out;
}

/**
 * The network's mask as an opaque grey RGBA picture (R = G = B = the mask
 * value 0..255): the values are stretched so the smallest becomes 0 and the
 * largest 255. A flat mask says nothing stands out from anything else, so
 * its own value, taken as a probability, is kept instead.
 */
export function maskToGrey(values: ArrayLike<number>): Uint8ClampedArray<ArrayBuffer> {
  let min = Infinity;
  let max = -Infinity;
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (v < min) min = v;
    if (v > max) max = v;
  }
  const range = max - min;
  const flat = !(range > 1e-6);
  const out = new Uint8ClampedArray(values.length * 4);
  for (let i = 0; i < values.length; i++) {
    const level = flat ? values[i] : (values[i] - min) / range;
    const grey = Math.round(Math.min(1, Math.max(0, Number.isFinite(level) ? level : 0)) * 255);
    out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = grey;
    out[i * 4 + 3] = 255;
  }
  return out;
}

/**
 * The picture's RGBA pixels with each alpha multiplied by the mask's red
 * value at the same pixel (255 keeps it, 0 makes the pixel transparent).
 * Both arrays describe pictures of the same size; `rgba` is changed in place
 * and returned.
 */
export function applyMaskAlpha(rgba: Uint8ClampedArray, maskRgba: ArrayLike<number>): Uint8ClampedArray {
  if (rgba.length !== maskRgba.length) throw new Error('picture and mask differ in size');
  for (let i = 3; i < rgba.length; i += 4) rgba[i] = Math.round((rgba[i] * maskRgba[i - 3]) / 255);
  return rgba;
}
