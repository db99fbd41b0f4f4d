/**
 * Small pictures of video files at given times, each made once and kept for the
 * page's life as a JPEG blob address. One hidden video element decodes them in
 * turn, never one per picture shown: the most recently asked first (what is in
 * view now), several times of one file without reloading it, and it lets its
 * file go as soon as nothing is waiting.
 */
import { useEffect, useState } from 'react';
import { drawDecodedFrame } from './lastFrame';

/** Height of a still in pixels: twice the 32 px of a clip block, for sharp high-density screens. */
const STILL_HEIGHT = 64;
/** How long one still may take to load and seek before it is given up. */
const STILL_TIMEOUT_MS = 10_000;

interface Entry {
  url: string | null;
  failed: boolean;
  waiting: Set<(url: string) => void>;
}

const entries = new Map<string, Entry>();
/** Keys asked for and not made yet, oldest first. */
const queue: string[] = [];
let running = false;

const keyOf = (src: string, at: number) => `${at.toFixed(3)} ${src}`;
const partsOf = (key: string) => {
  const space = key.indexOf(' ');
  return { at: Number(key.slice(0, space)), src: key.slice(space + 1) };
};

/**
 * Calls `onReady` with the address of the still of `src` at `at` seconds, at once
 * when it is made, else when it is; answers a function that stops waiting. A
 * still that cannot be made never calls back.
 */
export function watchStill(src: string, at: number, onReady: (url: string) => void): () => void {
  const key = keyOf(src, Math.max(0, at));
  let e = entries.get(key);
  if (!e) {
    e = { url: null, failed: false, waiting: new Set() };
    entries.set(key, e);
  }
  if (e.url) {
    onReady(e.url);
    return () => undefined;
  }
  if (e.failed) return () => undefined;
  const entry = e;
  entry.waiting.add(onReady);
  // The newest ask goes last, so it is made next.
  const i = queue.indexOf(key);
  if (i >= 0) queue.splice(i, 1);
  queue.push(key);
  void run();
  return () => entry.waiting.delete(onReady);
}

/** The still's address once made; null before and when it cannot be made. */
export function useStill(src: string, at: number): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    setUrl(null);
    if (!src) return undefined;
    return watchStill(src, at, setUrl);
  }, [src, at]);
  return url;
}

/** The next key someone still waits for, newest first; keys nobody waits for any more are dropped. */
function nextKey(): string | null {
  while (queue.length) {
    const key = queue.pop()!;
    const e = entries.get(key);
    if (e && e.waiting.size > 0) return key;
  }
  return null;
}

async function run() {
  if (running) return;
  running = true;
  const video = document.createElement('video');
  video.muted = true;
  video.crossOrigin = 'anonymous';
  video.preload = 'auto';
  video.style.display = 'none';
  document.body.appendChild(video);
  const canvas = document.createElement('canvas');
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  let loaded = '';
  try {
    for (let key = nextKey(); key !== null && ctx; key = nextKey()) {
      const { src, at } = partsOf(key);
      const e = entries.get(key)!;
      const url = await makeStill(video, canvas, ctx, src, at, loaded !== src).catch(() => null);
      loaded = url ? src : '';
      if (!url) {
        e.failed = true;
        e.waiting.clear();
        continue;
      }
      e.url = url;
      for (const ready of e.waiting) ready(url);
      e.waiting.clear();
    }
  } finally {
    video.removeAttribute('src');
    video.load();
    video.remove();
    running = false;
  }
}

/** Loads `src` into `video` when `load` is set, seeks to `at` and answers the frame there as a JPEG blob address. */
function makeStill(
  video: HTMLVideoElement, canvas: HTMLCanvasElement, ctx: CanvasRenderingContext2D, src: string, at: number, load: boolean,
): Promise<string> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const off: (() => void)[] = [];
    const on = (name: string, fn: () => void) => {
      video.addEventListener(name, fn);
      off.push(() => video.removeEventListener(name, fn));
    };
    const finish = (fn: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      for (const f of off) f();
      fn();
    };
    const timer = setTimeout(() => finish(() => reject(new Error('still timed out'))), STILL_TIMEOUT_MS);
    on('error', () => finish(() => reject(new Error('still load failed'))));
    const grab = () => {
      const h = Math.min(STILL_HEIGHT, video.videoHeight);
      const w = Math.max(1, Math.round((video.videoWidth * h) / Math.max(1, video.videoHeight)));
      void drawDecodedFrame(video, canvas, ctx, w, h, () => !settled).then((drawn) => {
        if (!drawn) return;
        canvas.toBlob((blob) => finish(() => (blob ? resolve(URL.createObjectURL(blob)) : reject(new Error('no still')))), 'image/jpeg', 0.8);
      }).catch((err: unknown) => finish(() => reject(err)));
    };
    const seek = () => {
      const duration = Number.isFinite(video.duration) ? video.duration : 0;
      // A time past the file's end shows its last frame.
      const t = duration > 0 ? Math.min(at, Math.max(0, duration - 0.05)) : at;
      if (Math.abs(video.currentTime - t) < 1e-3 && video.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA) return grab();
      on('seeked', grab);
      video.currentTime = t;
    };
    if (load || video.readyState < HTMLMediaElement.HAVE_METADATA) {
      on('loadedmetadata', seek);
      video.src = src;
    } else {
      seek();
    }
  });
}
