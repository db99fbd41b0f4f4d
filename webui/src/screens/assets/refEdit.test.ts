import { beforeEach, describe, expect, it } from 'vitest';
import type { RefEntry } from '../../api/types';
import { useTransport } from '../../shell';
import { RefRestoreFailed, replaceRefPicture } from './refEdit';

/** The back end's reference list of one asset, as the commands change it. */
let refs: RefEntry[] = [];
let sent: string[] = [];
let addFails = false;
let updateFails = false;

const entry = (i: number): RefEntry => ({ path: `https://cdn.x/${i}.png`, view: null, primary: i === 1 });
const asset = () => ({ id: 'a1', ref_images: JSON.stringify(refs), ref_count: refs.length });
const paths = () => refs.map((r) => r.path);

beforeEach(() => {
  sent = [];
  addFails = false;
  updateFails = false;
  useTransport({
    kind: 'standin',
    request: async (_kind, name, args) => {
      sent.push(name);
      switch (name) {
        case 'asset_get':
          return asset();
        case 'asset_remove_ref_image':
          refs = refs.filter((r) => r.path !== args.path);
          return asset();
        case 'asset_add_ref_image_data':
          if (addFails || refs.length >= 9) throw { code: addFails ? 'E_NETWORK' : 'E_REF_LIMIT', detail: 'scripted' };
          refs = [...refs, { path: 'https://cdn.x/new.png', view: null, primary: false }];
          return asset();
        case 'asset_update': {
          // As the back end: a list that is not an array is refused and changes nothing.
          const list = (args.patch as { ref_images?: unknown }).ref_images;
          if (!Array.isArray(list)) throw { code: 'E_PARAM', detail: 'ref_images must be an array' };
          if (updateFails) throw { code: 'E_DB', detail: 'scripted' };
          refs = list as RefEntry[];
          return asset();
        }
        default:
          throw `command ${name} not found`;
      }
    },
    setEventSink: () => {},
    boot: () => ({ mediaBase: '', bundleBase: '', version: '', platform: 'linux' }),
  });
});

const edit = () => replaceRefPicture('a1', refs, 'https://cdn.x/3.png', 'QUJD', 'image.png');

describe('replacing an edited reference picture', () => {
  it.each([8, 9])('with %i entries the edited picture takes the old one’s place', async (count) => {
    refs = Array.from({ length: count }, (_, i) => entry(i + 1));
    const before = paths();
    const result = await edit();
    expect(paths()).toEqual([...before.filter((p) => !p.endsWith('/3.png')), 'https://cdn.x/new.png']);
    expect(JSON.parse(result.ref_images)).toEqual(refs);
  });

  it('with 9 entries the old one is removed before the new one is added', async () => {
    refs = Array.from({ length: 9 }, (_, i) => entry(i + 1));
    await edit();
    expect(sent).toEqual(['asset_get', 'asset_remove_ref_image', 'asset_add_ref_image_data']);
  });

  it.each([
    [8, ['asset_add_ref_image_data']],
    [9, ['asset_get', 'asset_remove_ref_image', 'asset_add_ref_image_data', 'asset_update']],
  ])('with %i entries a failed upload leaves the list as it was and passes the failure on', async (count, calls) => {
    refs = Array.from({ length: count }, (_, i) => entry(i + 1));
    const before = structuredClone(refs);
    addFails = true;
    await expect(edit()).rejects.toMatchObject({ code: 'E_NETWORK' });
    expect(refs).toEqual(before);
    expect(sent).toEqual(calls);
  });

  it('with 9 entries a rollback that cannot be stored says so instead of the upload failure', async () => {
    refs = Array.from({ length: 9 }, (_, i) => entry(i + 1));
    addFails = true;
    updateFails = true;
    await expect(edit()).rejects.toBeInstanceOf(RefRestoreFailed);
    expect(paths()).toHaveLength(8);
  });
});
