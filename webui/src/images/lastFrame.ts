/** How long a video may take to load and seek before the frame grab gives up. */
const LAST_FRAME_TIMEOUT_MS = 15_000;
/** How soon a grab that found no frame yet looks again. */
const FRAME_RETRY_MS = 20;
/**
 * How long a grab after the seek may keep showing the first frame before it
 * is taken as the last one too (a still shot looks the same at both ends).
 */
const STALE_FRAME_MS = 1_000;

/**
 * Base64 (no prefix) of a PNG of the video's last frame at full size: the
 * frame 0.05 s before the end, or the first frame when the duration is
 * unknown, taken once it has been decoded. Right after the seek a busy
 * decoder can still hand over the first frame, so the first frame is drawn
 * before the seek and a grab that still equals it looks again for up to a
 * second. Rejects with "no 2d ctx", "video load failed" or, when no frame
 * came within 15 s, "video load timed out"; the video element is removed in
 * every case.
 */
export function extractLastFrame(src: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const video = document.createElement('video');
    video.muted = true;
    video.crossOrigin = 'anonymous';
    video.preload = 'auto';
    video.style.display = 'none';
    let settled = false;
    const finish = (fn: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      video.removeAttribute('src');
      video.load();
      video.remove();
      fn();
    };
    // A video that never loads sends no event at all.
    const timer = setTimeout(() => finish(() => reject(new Error('video load timed out'))), LAST_FRAME_TIMEOUT_MS);
    video.addEventListener('error', () => finish(() => reject(new Error('video load failed'))), { once: true });
    const canvas = document.createElement('canvas');
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    if (!ctx) {
      finish(() => reject(new Error('no 2d ctx')));
      return;
    }
    const draw = () => drawDecodedFrame(video, canvas, ctx, video.videoWidth, video.videoHeight, () => !settled);
    let first: ImageData | null = null;
    const grab = async () => {
      const since = performance.now();
      for (;;) {
        if (!(await draw())) return;
        const pixels = ctx.getImageData(0, 0, canvas.width, canvas.height);
        if (!first || !samePixels(pixels, first) || performance.now() - since >= STALE_FRAME_MS) break;
        await new Promise((r) => setTimeout(r, FRAME_RETRY_MS));
      }
      const data = canvas.toDataURL('image/png');
      finish(() => resolve(data.slice(data.indexOf(',') + 1)));
    };
    video.addEventListener(
      'loadeddata',
      () => {
        const duration = Number.isFinite(video.duration) ? video.duration : 0;
        const target = Math.max(0, duration - 0.05);
        if (target === 0) {
          void grab();
          return;
        }
        void draw().then((drawn) => {
          if (!drawn) return;
          first = ctx.getImageData(0, 0, canvas.width, canvas.height);
          video.addEventListener('seeked', () => void grab(), { once: true });
          video.currentTime = target;
        });
      },
      { once: true },
    );
    document.body.appendChild(video);
    video.src = src;
  });
}

function samePixels(a: ImageData, b: ImageData): boolean {
  if (a.width !== b.width || a.height !== b.height) return false;
  const x = a.data;
  const y = b.data;
  for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
  return true;
}

/**
 * Draws the video's current frame into `canvas`, sized `width` × `height`, once
 * the decoder has handed it over; answers false when `alive` turned false first.
 * A video frame is opaque: a transparent corner means the frame was not there
 * yet (it happens on a busy machine), so it looks again every 20 ms.
 */
export function drawDecodedFrame(
  video: HTMLVideoElement, canvas: HTMLCanvasElement, ctx: CanvasRenderingContext2D, width: number, height: number, alive: () => boolean,
): Promise<boolean> {
  return new Promise((resolve) => {
    const attempt = () => {
      if (!alive()) return resolve(false);
      // Setting the size also clears what an earlier try drew.
      canvas.width = width;
      canvas.height = height;
      if (width > 0 && height > 0) ctx.drawImage(video, 0, 0, width, height);
      if (width === 0 || height === 0 || ctx.getImageData(0, 0, 1, 1).data[3] === 0) {
        setTimeout(attempt, FRAME_RETRY_MS);
        return;
      }
      resolve(true);
    };
    attempt();
  });
}
