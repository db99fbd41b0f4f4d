import { describe, expect, it } from 'vitest';
import { applyMaskAlpha, maskToGrey, modelInput } from './cutoutPixels';

describe('the network input', () => {
  it('splits a 2×2 picture into R, G and B planes normalised per channel', () => {
    // white, black, pure red, mid grey; alpha varies and is ignored
    const rgba = [255, 255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 128, 128, 128, 128, 255];
    const input = modelInput(rgba, 2);
    expect(input).toHaveLength(12);
    const expected = [
      // R plane
      (1 - 0.485) / 0.229, (0 - 0.485) / 0.229, (1 - 0.485) / 0.229, (128 / 255 - 0.485) / 0.229,
      // G plane
      (1 - 0.456) / 0.224, (0 - 0.456) / 0.224, (0 - 0.456) / 0.224, (128 / 255 - 0.456) / 0.224,
      // B plane
      (1 - 0.406) / 0.225, (0 - 0.406) / 0.225, (0 - 0.406) / 0.225, (128 / 255 - 0.406) / 0.225,
    ];
    expected.forEach((want, i) => expect(input[i]).toBeCloseTo(want, 5));
  });

  it('refuses pixels that are not side × side', () => {
    expect(() => modelInput(new Uint8ClampedArray(4 * 3), 2)).toThrow(/expected 16/);
  });
});

describe('the mask as grey', () => {
  const greys = (values: number[]) => Array.from(maskToGrey(values).filter((_, i) => i % 4 === 0));

  it.each([
    ['stretched from its smallest to its largest value', [0.2, 0.4, 0.6], [0, 128, 255]],
    ['already spanning 0..1', [0, 1, 0.5], [0, 255, 128]],
    ['negative and large values (logits)', [-4, 0, 4], [0, 128, 255]],
    ['flat and certain: kept as it is', [1, 1, 1], [255, 255, 255]],
    ['flat and unsure: its own probability', [0.25, 0.25], [64, 64]],
    ['flat outside 0..1: clamped', [3, 3], [255, 255]],
  ])('%s', (_, values, want) => expect(greys(values)).toEqual(want));

  it('is an opaque grey RGBA picture', () => {
    expect(Array.from(maskToGrey([0, 1]))).toEqual([0, 0, 0, 255, 255, 255, 255, 255]);
  });

  it('treats values that are not numbers as background', () => {
    expect(greys([Number.NaN, 0, 1])).toEqual([0, 0, 255]);
  });
});

describe('the mask in the alpha channel', () => {
  it.each([
    ['opaque pixel under full mask stays opaque', 255, 255, 255],
    ['opaque pixel under empty mask becomes transparent', 255, 0, 0],
    ['half mask halves the alpha', 255, 128, 128],
    ['a pixel that was transparent stays so', 0, 255, 0],
    ['half-transparent under half mask', 128, 128, 64],
  ])('%s', (_, alpha, mask, want) => {
    const rgba = new Uint8ClampedArray([10, 20, 30, alpha]);
    applyMaskAlpha(rgba, [mask, mask, mask, 255]);
    expect(Array.from(rgba)).toEqual([10, 20, 30, want]);
  });

  it('refuses a mask of another size', () => {
    expect(() => applyMaskAlpha(new Uint8ClampedArray(8), new Uint8ClampedArray(4))).toThrow(/size/);
  });
});
