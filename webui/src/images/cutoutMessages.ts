// What the page and the background-removal worker say to each other.

/** `input` of a run: the network's input planes for a `side` × `side` picture. */
export type CutoutJob = { kind: 'load' } | { kind: 'run'; input: Float32Array; side: number };

export type CutoutRequest = CutoutJob & { id: number };

/** `mask`, for a run: the network's `side` × `side` answer. */
export type CutoutAnswer = { id: number; ok: true; mask?: Float32Array } | { id: number; ok: false; error: string };
