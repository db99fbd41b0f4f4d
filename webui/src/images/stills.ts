/**
 * Small pictures of video files at given times, each made once and kept for the
 * page's life as a JPEG blob address. One hidden video element decodes them in
 * turn, never one per picture shown: pictures in view first, the one that came
 * into view last before the others, then those drawn out of view; several times
 * of one file without reloading it, and it lets its file go as soon as nothing
 * is waiting.
 */
import { useEffect, useState, type RefObject } from 'react';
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
/** Keys asked for and not made yet; the last is made next. */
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
 * still that cannot be made never calls back. A still for a picture out of view
 * (`inView` false) waits behind every other.
 */
export function watchStill(src: string, at: number, onReady: (url: string) => void, inView = true): () => void {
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
  const i = queue.indexOf(key);
  if (i >= 0) queue.splice(i, 1);
  // The newest ask in view goes last, so it is made next.
  if (inView) queue.push(key);
  else queue.unshift(key);
  void run();
  return () => entry.waiting.delete(onReady);
}

/** Makes the still of `src` at `at` next, when it is waited for: its picture has come into view. */
function hurry(src: string, at: number) {
  const key = keyOf(src, Math.max(0, at));
  const i = queue.indexOf(key);
  if (i < 0) return;
  queue.splice(i, 1);
  queue.push(key);
}

/** Whether each watched element is in view, from one observer, so all that show up together are told together. */
const places = new Map<Element, (inView: boolean) => void>();
let observer: IntersectionObserver | null = null;
function watchPlace(el: Element, onChange: (inView: boolean) => void): () => void {
  observer ??= new IntersectionObserver((entries) => {
    for (const e of entries) places.get(e.target)?.(e.isIntersecting);
  });
  places.set(el, onChange);
  observer.observe(el);
  return () => {
    places.delete(el);
    observer?.unobserve(el);
  };
}

/**
 * The still's address once made; null before and when it cannot be made. With
 * `view`, the element the picture shows in, it is asked for once it is known
 * whether that is in view, and made next when it comes into view.
 */
export function useStill(src: string, at: number, view?: RefObject<Element | null>): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    setUrl(null);
    if (!src) return undefined;
    const el = view?.current;
    if (!el || typeof IntersectionObserver === 'undefined') return watchStill(src, at, setUrl);
    let stop: (() => void) | null = null;
    const unwatch = watchPlace(el, (inView) => {
      if (!stop) stop = watchStill(src, at, setUrl, inView);
      else if (inView) hurry(src, at);
    });
    return () => {
      unwatch();
      stop?.();
    };
  }, [src, at, view]);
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
  // Asks made together are all queued before the first is chosen.
  await Promise.resolve();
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
