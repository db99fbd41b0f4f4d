// What the page and the background-removal worker say to each other.

/** `input` of a run: the network's input planes for a `side` × `side` picture. */
export type CutoutJob = { kind: 'load' } | { kind: 'run'; input: Float32Array; side: number };

/** `bundleBase`: where the worker reads the runtime and the model (the shell's `bundleBase`, or empty for the page's own origin). */
export type CutoutRequest = CutoutJob & { id: number; bundleBase: string };

/** `mask`, for a run: the network's `side` × `side` answer. */
export type CutoutAnswer = { id: number; ok: true; mask?: Float32Array } | { id: number; ok: false; error: string };
