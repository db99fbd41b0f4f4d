import { describe, expect, it } from 'vitest';
import {
  addTrack, clipLength, closeGap, deleteTrack, detachAudio, duplicateClip, isUnsaved, loadTimeline, moveClip, rippleDelete,
  savePayload, setAllTransitions, setTransition, snap, transitionClips, snapshotOf, splitAt, timelineLength, trimEnd, trimStart,
  volumeFromPercent, type Clip, type Lists, type Track,
} from './timeline';

function clip(id: string, start: number, len: number, more: Partial<Clip> = {}): Clip {
  return {
    id, take_id: '', file_path: `${id}.mp4`, src_duration: len, track: 0, start_s: start, in_s: 0, out_s: len,
    transition: 'none', transition_dur: 0.5, volume: 1, muted: 0, kind: 'av', text: '', pos_x: 0.5, pos_y: 0.5, ...more,
  };
}
const track = (idx: number, more: Partial<Track> = {}): Track => ({ idx, kind: 'video', locked: 0, muted: 0, ...more });
const drag = (id: string, c: Clip, dx: number, z = 40, playhead = 100) =>
  ({ id, dx, z, playhead, start0: c.start_s, in0: c.in_s, out0: c.out_s ?? c.src_duration });
const at = (clips: Clip[], id: string) => clips.find((c) => c.id === id)!;

describe('lengths', () => {
  it.each([
    ['out null, source 0', { out_s: null, src_duration: 0 }, 0.1],
    ['out null uses the source', { out_s: null, src_duration: 4, in_s: 1 }, 3],
    ['out before in is 0.1', { out_s: 1, in_s: 2 }, 0.1],
    ['out minus in', { out_s: 5, in_s: 2 }, 3],
  ])('%s', (_n, more, len) => expect(clipLength(clip('a', 0, 5, more as Partial<Clip>))).toBeCloseTo(len));

  it('an empty timeline lasts 1 s, else to the last end', () => {
    expect(timelineLength([])).toBe(1);
    expect(timelineLength([clip('a', 2, 3), clip('b', 0, 1)])).toBe(5);
  });
});

describe('load and save', () => {
  it('a timeline without tracks gets video track 0 and is not unsaved', () => {
    const { lists, saved } = loadTimeline({ clips: [], tracks: [] });
    expect(lists.tracks).toEqual([track(0)]);
    // The snapshot holds the default track, not the stored lists it was made from.
    expect(saved).toBe(snapshotOf({ clips: [], tracks: [track(0)] }));
    expect(isUnsaved(lists, saved)).toBe(false);
    expect(isUnsaved({ ...lists, tracks: addTrack(lists.tracks) }, saved)).toBe(true);
    expect(isUnsaved(lists, null)).toBe(false);
  });

  describe('unsaved is the snapshot texts differing, whatever objects the lists hold', () => {
    const a = clip('a', 0, 2);
    const b = clip('b', 2, 1, { out_s: null, src_duration: 3 });
    const stored = { clips: [a, b], tracks: [track(0)] };
    const saved = snapshotOf(stored);
    it.each([
      ['the same lists', stored, false],
      ['copies of every clip and track', { clips: [{ ...a }, { ...b }], tracks: [{ ...track(0) }] }, false],
      ['a clip moved and moved back', { ...stored, clips: [{ ...{ ...a, start_s: 5 }, start_s: 0 }, b] }, false],
      ['a clip moved', { ...stored, clips: [{ ...a, start_s: 0.5 }, b] }, true],
      ['an unset out point set to the source\'s end', { ...stored, clips: [a, { ...b, out_s: 3 }] }, true],
      ['a clip gone', { ...stored, clips: [a] }, true],
      ['a clip added', { ...stored, clips: [a, b, clip('c', 4, 1)] }, true],
      ['two clips in the other order', { ...stored, clips: [b, a] }, true],
      ['a track locked', { ...stored, tracks: [track(0, { locked: 1 })] }, true],
    ] as const)('%s', (_n, lists, want) => {
      expect(isUnsaved(lists as Lists, saved)).toBe(want);
      expect(isUnsaved(lists as Lists, saved)).toBe(snapshotOf(lists as Lists) !== saved);
    });

    it('after a save the saved lists are not unsaved and the old snapshot sees them changed, back and forth', () => {
      const moved = { ...stored, clips: [{ ...a, start_s: 0.5 }, b] };
      const after = snapshotOf(moved);
      for (let i = 0; i < 2; i++) {
        expect(isUnsaved(moved, after)).toBe(false);
        expect(isUnsaved(moved, saved)).toBe(true);
        expect(isUnsaved(stored, after)).toBe(true);
      }
    });
  });

  it('the save payload drops ids and sends the source length as duration_s', () => {
    const { clips } = savePayload({ clips: [clip('a', 1, 2)], tracks: [track(0)] });
    expect(Object.keys(clips[0])).toEqual([
      'take_id', 'file_path', 'duration_s', 'track', 'start_s', 'in_s', 'out_s', 'transition', 'transition_dur',
      'volume', 'muted', 'kind', 'text', 'pos_x', 'pos_y',
    ]);
    expect(clips[0].duration_s).toBe(2);
  });
});

describe('snap', () => {
  const a = clip('a', 0, 2);
  const others = [a, clip('b', 10, 2), clip('c', 13, 1)];
  // zoom 8: the threshold is exactly 1 s
  it.each([
    ['exactly 8 px away does not snap', 9, 9],
    ['inside 8 px snaps to the start', 9.5, 10],
    ['a tie goes to the earlier candidate (b end before c start)', 12.5, 12],
    ['the playhead is a candidate', 5.25, 5],
    ['0 is a candidate', 0.5, 0],
  ])('%s', (_n, t, want) => expect(snap(others, a, 0, t, 5, 8)).toBe(want));

  // Values that are not binary-exact: their differences come back a few ulps off.
  it.each([
    // |10 − 10.2| is 0.1999999999999993, a hair under 8 px at zoom 40
    ['8 px away at zoom 40 does not snap', [clip('b', 10, 2)], 10.2, 40, 10.2],
    // |2.6 − 2.7| and |2.8 − 2.7| differ only by rounding: the earlier candidate, p's end, wins
    ['a tie in rounding goes to the earlier candidate', [clip('p', 2, 0.6), clip('q', 2.8, 1)], 2.7, 8, 2.6],
  ])('%s', (_n, more, t, z, want) => expect(snap([a, ...(more as Clip[])], a, 0, t as number, 100, z as number)).toBe(want));
});

describe('move', () => {
  it('a clip dropped on a gap too short lands in the nearest gap that holds it', () => {
    const m = clip('m', 20, 3);
    const clips = [clip('a', 0, 4), clip('b', 5, 4), clip('c', 13, 2), m];
    // 4.5 lies in a 1 s gap; the nearest start that holds 3 s is 9 (between b and c)
    const out = moveClip(clips, drag('m', m, (4.5 - 20) * 40), 0);
    expect(at(out, 'm').start_s).toBeCloseTo(9);
  });

  it('never lands below 0 and can change track', () => {
    const m = clip('m', 5, 2);
    const out = moveClip([m], drag('m', m, -400), 1);
    expect(at(out, 'm')).toMatchObject({ start_s: 0, track: 1 });
  });

  it.each([
    ['only the start finds something: it snaps by its start', 20.125, 20],
    ['only the end finds something: it snaps by its end', 7.875, 8],
  ])('%s', (_n, wanted, want) => {
    const m = clip('m', 30, 2);
    const clips = [clip('x', 10, 10), m];
    expect(at(moveClip(clips, drag('m', m, (wanted - 30) * 8, 8), 0), 'm').start_s).toBe(want);
  });

  it('a move near a clip end snaps by its start whatever the rounding of its end', () => {
    // m is 2.1 s long: (w + 2.1) − 2.1 is not w for about one drag in nine, which must not pass for an end snap.
    const m = clip('m', 30, 2.1);
    const clips = [clip('x', 10, 5), m];
    const landed = [];
    for (let dx = -606; dx <= -594; dx++) landed.push(at(moveClip(clips, drag('m', m, dx), 0), 'm').start_s);
    expect(landed).toEqual(landed.map(() => 15));
  });

  it('a start landing exactly on a neighbour\'s end stays there, whatever an end snap nearby offers', () => {
    // At zoom 40, m's end lands 0.125 s (5 px) before y's start when m's start is exactly on x's end.
    const m = clip('m', 20, 2);
    const clips = [clip('x', 0, 2), clip('y', 4.125, 1), m];
    expect(at(moveClip(clips, drag('m', m, (2 - 20) * 40, 40), 0), 'm').start_s).toBe(2);
  });

  it('an end landing exactly on a neighbour\'s start stays there too', () => {
    const m = clip('m', 20, 2);
    const clips = [clip('x', 0, 2.125), clip('y', 6, 1), m];
    expect(at(moveClip(clips, drag('m', m, (4 - 20) * 40, 40), 0), 'm').start_s).toBe(4);
  });

  it('a start snap and an end snap at the same distance choose the start', () => {
    const m = clip('m', 20, 2);
    const clips = [clip('x', 0, 5), clip('y', 7.5, 3), m];
    const out = moveClip(clips, drag('m', m, (5.25 - 20) * 8, 8), 0);
    expect(at(out, 'm').start_s).toBe(5);
  });
});

describe('trim', () => {
  it.each([
    ['an av end stops at its source', 'av', 100, 4],
    ['an av end stops at the next clip', 'av', 100, 3, 3],
    ['an audio end stops only at the next clip', 'audio', 400, 6],
    ['an end keeps 0.2 s', 'av', -1000, 0.2],
  ])('%s', (_n, kind, dx, want, nextAt = 6) => {
    const c = clip('c', 0, 2, { kind: kind as Clip['kind'], src_duration: 4 });
    const out = trimEnd([c, clip('n', nextAt as number, 2)], drag('c', c, dx as number));
    expect(at(out, 'c').out_s).toBeCloseTo(want as number);
  });

  it.each([
    ['the end of a clip sharing its start with a shorter one', 'end', 10, { out_s: 3.25, in_s: 0, start_s: 5 }],
    ['the start of a clip sharing its start with a shorter one', 'start', 10, { out_s: 3, in_s: 0.25, start_s: 5.25 }],
  ] as const)('twins: %s keeps its length and place', (_n, side, dx, want) => {
    const c = clip('c', 5, 3, { src_duration: 10 });
    const twin = clip('twin', 5, 2);
    const out = (side === 'end' ? trimEnd : trimStart)([twin, c], drag('c', c, dx));
    expect(at(out, 'c')).toMatchObject(want);
    expect(at(out, 'twin')).toEqual(twin);
  });

  it('an end already past the next clip\'s start neither grows nor jumps back', () => {
    const c = clip('c', 5, 2, { src_duration: 10 });
    for (const dx of [1, 40]) expect(at(trimEnd([c, clip('n', 5.1, 1)], drag('c', c, dx)), 'c').out_s).toBe(2);
    expect(at(trimEnd([c, clip('n', 5.1, 1)], drag('c', c, -20)), 'c').out_s).toBeCloseTo(1.5);
  });

  // A one-frame clip (0.04 s) at 1 s with footage on both sides, a neighbour
  // ending at 0.5 s and one starting at 1.5 s, both more than 8 px away; zoom 40.
  const frame = clip('f', 1, 0.04, { in_s: 3, out_s: 3.04, src_duration: 10 });
  const around = [clip('p', 0, 0.5), frame, clip('n', 1.5, 1)];
  it.each([
    ['the left handle 1 px right keeps in and out', trimStart, 1, { in_s: 3, out_s: 3.04, start_s: 1 }],
    ['the right handle 1 px left keeps in and out', trimEnd, -1, { in_s: 3, out_s: 3.04, start_s: 1 }],
    ['the right handle 1 px right lengthens it by 1 px only', trimEnd, 1, { in_s: 3, out_s: 3.065, start_s: 1 }],
    ['the left handle 1 px left lengthens it by 1 px only', trimStart, -1, { in_s: 2.975, out_s: 3.04, start_s: 0.975 }],
    ['the right handle dragged far stops at the next clip', trimEnd, 400, { out_s: 3.5 }],
    ['the left handle dragged far stops at the clip before', trimStart, -400, { in_s: 2.5, start_s: 0.5 }],
  ] as const)('short clips: %s', (_n, trim, dx, want) => {
    const got = at(trim(around, drag('f', frame, dx, 40, 100)), 'f');
    for (const [k, v] of Object.entries(want)) expect(got[k as keyof Clip], k).toBeCloseTo(v as number, 9);
  });

  it.each([
    // A split piece of 0.15 s right before the next clip: touching its end adds nothing over the next clip.
    ['a 0.15 s piece touched at its end', trimEnd, 1, { out_s: 0.15 }],
    ['a 0.15 s piece touched at its start', trimStart, 1, { in_s: 0, start_s: 2 }],
    ['a 0.15 s piece dragged shorter keeps its length', trimStart, 8, { in_s: 0, start_s: 2 }],
  ] as const)('%s', (_n, trim, dx, want) => {
    const piece = clip('s', 2, 0.15, { src_duration: 4 });
    const clips = [clip('p', 0, 2), piece, clip('n', 2.15, 1)];
    const got = at(trim(clips, drag('s', piece, dx)), 's');
    for (const [k, v] of Object.entries(want)) expect(got[k as keyof Clip], k).toBeCloseTo(v as number, 9);
    expect(got.start_s + (got.out_s! - got.in_s)).toBeLessThanOrEqual(2.15 + 1e-9);
  });

  it('a start trimmed right stops 0.2 s before the out point and takes no footage from the other side', () => {
    const c = clip('c', 2, 1, { in_s: 1, out_s: 2, src_duration: 5 });
    expect(at(trimStart([c], drag('c', c, 400)), 'c')).toMatchObject({ in_s: 1.8, out_s: 2, start_s: 2.8 });
  });

  it('a start never runs over the clip before it', () => {
    const c = clip('c', 5, 2, { in_s: 3, out_s: 5, src_duration: 10 });
    const out = trimStart([clip('p', 0, 4), c], drag('c', c, -200));
    expect(at(out, 'c')).toMatchObject({ start_s: 4, in_s: 2 });
  });
});

describe('split', () => {
  const c = clip('c', 2, 4, { transition: 'fade' });
  it.each([
    ['within 0.1 s of the start', 2.1],
    ['within 0.1 s of the end', 5.9],
  ])('near the ends changes nothing: %s', (_n, p) => {
    const e = { clips: [c], tracks: [track(0)], selected: 'c' };
    expect(splitAt(e, p, 7)).toBe(e);
  });

  it('on a locked track changes nothing', () => {
    const e = { clips: [c], tracks: [track(0, { locked: 1 })], selected: 'c' };
    expect(splitAt(e, 3, 7)).toBe(e);
  });

  it('keeps all fields; only the right part loses its transition', () => {
    const e = splitAt({ clips: [c], tracks: [track(0)], selected: 'c' }, 3, 7);
    expect(e.clips).toEqual([{ ...c, out_s: 1 }, { ...c, id: 'c-r7', in_s: 1, start_s: 3, transition: 'none' }]);
    expect(e.selected).toBe('c-r7');
  });
});

describe('clip operations', () => {
  it('detach audio twice does nothing the second time', () => {
    const once = detachAudio({ clips: [clip('c', 0, 2)], tracks: [track(0)], selected: 'c' }, 9);
    expect(once.tracks).toEqual([track(0), track(1, { kind: 'audio' })]);
    expect(at(once.clips, 'c-a9')).toMatchObject({ kind: 'audio', track: 1 });
    const twice = detachAudio({ ...once, selected: 'c' }, 10);
    expect(twice.clips).toHaveLength(2);
  });

  it('duplicate of an av clip finds the free slot after it', () => {
    const e = duplicateClip({ clips: [clip('c', 0, 2), clip('n', 2, 1)], tracks: [], selected: null }, 'c', 5);
    expect(at(e.clips, 'c-copy5').start_s).toBe(3);
    expect(e.selected).toBe('c-copy5');
  });

  it.each([
    ['tracks -1 and -2 give the number of tracks', [-1, -2], 2],
    ['no track gives 0', [], 0],
    ['otherwise the highest plus one', [0, 3], 4],
  ])('add track: %s', (_n, idxs, want) => {
    const out = addTrack(idxs.map((i) => track(i)));
    expect(out[out.length - 1].idx).toBe(want);
  });

  it('ripple delete takes the subtitle inside the span and pulls later clips left', () => {
    const e = rippleDelete({
      clips: [clip('c', 10, 4), clip('s', 9.97, 4.06, { kind: 'subtitle', track: 2 }), clip('n', 13.96, 1, { track: 1 })],
      tracks: [], selected: 'c',
    }, 'c');
    expect(e.clips.map((c) => c.id)).toEqual(['n']);
    expect(e.clips[0].start_s).toBeCloseTo(9.96);
    expect(e.selected).toBeNull();
  });

  it.each([
    ['a gap of 0.01 s changes nothing', 2.01, 2.01],
    ['a larger gap moves every later clip', 3, 2],
  ])('close gap: %s', (_n, start, want) => {
    const clips = closeGap([clip('a', 0, 2), clip('c', start, 1), clip('o', start + 1, 1, { track: 1 })], 'c');
    expect(at(clips, 'c').start_s).toBeCloseTo(want);
    expect(at(clips, 'o').start_s).toBeCloseTo(want + 1);
  });

  it('set all transitions: none moves nothing; another keeps gaps of 0.05 s', () => {
    const clips = [clip('a', 0, 2), clip('b', 2.05, 2), clip('c', 5, 1)];
    expect(setAllTransitions(clips, 'none').map((c) => c.start_s)).toEqual([0, 2.05, 5]);
    const faded = setAllTransitions(clips, 'fade');
    expect(faded.map((c) => [c.start_s, c.transition])).toEqual([[0, 'none'], [2.05, 'fade'], [4.05, 'fade']]);
  });

  it('only av clips after another av clip of their track take a transition', () => {
    const clips = [
      clip('a', 0, 2), clip('b', 2, 2), clip('twin', 0, 1),
      clip('t', 0, 1, { kind: 'text', track: 1 }), clip('c', 1, 1, { track: 1 }), clip('d', 3, 1, { track: 1 }),
    ];
    expect([...transitionClips(clips)].sort()).toEqual(['b', 'd']);
  });

  it('setting one transition closes the gap to the clip before', () => {
    const out = setTransition([clip('a', 0, 2), clip('b', 3, 2)], 'b', 'dissolve');
    expect(at(out, 'b')).toMatchObject({ start_s: 2, transition: 'dissolve' });
  });

  it('volume percent to stored value', () => {
    expect([volumeFromPercent(0), volumeFromPercent(150), volumeFromPercent(250)]).toEqual([0, 1.5, 2]);
  });

  it('delete track removes its clips and the selection with them', () => {
    const e = deleteTrack({ clips: [clip('a', 0, 1, { track: 1 }), clip('b', 0, 1)], tracks: [track(0), track(1)], selected: 'a' }, 1);
    expect(e).toEqual({ clips: [clip('b', 0, 1)], tracks: [track(0)], selected: null });
  });

  it('an emptied timeline still differs from its saved snapshot', () => {
    const l = { clips: [clip('a', 0, 1)], tracks: [track(0)] };
    expect(snapshotOf({ ...l, clips: [] })).not.toBe(snapshotOf(l));
  });
});
