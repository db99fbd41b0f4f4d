/** How long a video may take to load and seek before the frame grab gives up. */
const LAST_FRAME_TIMEOUT_MS = 15_000;
/** How soon a grab that found no frame yet looks again. */
const FRAME_RETRY_MS = 20;

/**
 * Base64 (no prefix) of a PNG of the video's last frame at full size: the
 * frame 0.05 s before the end, or the first frame when the duration is
 * unknown, taken once it has been decoded. Rejects with "no 2d ctx",
 * "video load failed" or, when no frame came within 15 s, "video load
 * timed out"; the video element is removed in every case.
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
    video.addEventListener(
      'loadedmetadata',
      () => {
        const duration = Number.isFinite(video.duration) ? video.duration : 0;
        video.currentTime = Math.max(0, duration - 0.05);
      },
      { once: true },
    );
    const canvas = document.createElement('canvas');
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    const grab = () => {
      if (!ctx) {
        finish(() => reject(new Error('no 2d ctx')));
        return;
      }
      void drawDecodedFrame(video, canvas, ctx, video.videoWidth, video.videoHeight, () => !settled).then((drawn) => {
        if (!drawn) return;
        const data = canvas.toDataURL('image/png');
        finish(() => resolve(data.slice(data.indexOf(',') + 1)));
      });
    };
    video.addEventListener('seeked', grab, { once: true });
    document.body.appendChild(video);
    video.src = src;
  });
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
