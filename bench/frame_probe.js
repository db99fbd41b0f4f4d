// Run at the start of the page by the window bench (the app and the bare
// window alike): follows the page's drawn frames and reports them as the
// page's title, which the window prints on standard output.
// - at 10 s: the first paint (the first frame drawn with text on the page),
//   when the page began to load (what came before is the window's start),
//   and the longest gap between frames in those 10 s;
// - when the background-removal model's preload ends (the page's
//   "cutout-preload-start" and "cutout-preload-end" marks): how long it took
//   and the longest gap between frames while it ran.
(() => {
  const FIRST_MS = 10000;
  const frames = [];
  let firstPaintAt = null;
  let preload = null; // { start, end }
  let firstReported = false;
  const figures = {};
  // Each report carries every figure so far, so the last line says it all.
  const report = (more) => (document.title = 'VISTORA-PROBE ' + JSON.stringify(Object.assign(figures, more)));
  const longestGap = (from, to) => {
    let longest = 0;
    for (let i = 1; i < frames.length; i++)
      if (frames[i] > from && frames[i - 1] < to) longest = Math.max(longest, frames[i] - frames[i - 1]);
    return longest;
  };
  new PerformanceObserver((list) => {
    for (const mark of list.getEntries()) {
      if (mark.name === 'cutout-preload-start') preload = { start: mark.startTime, end: null };
      if (mark.name === 'cutout-preload-end' && preload) preload.end = mark.startTime;
    }
  }).observe({ type: 'mark', buffered: true });
  const frame = (t) => {
    frames.push(t);
    if (firstPaintAt === null && document.body?.innerText.trim()) firstPaintAt = performance.timeOrigin + t;
    if (!firstReported && t >= FIRST_MS) {
      firstReported = true;
      report({
        firstPaintAt,
        pageStartAt: performance.timeOrigin,
        longestFrameGapMs: longestGap(0, FIRST_MS),
      });
    }
    const preloadDone = preload?.end != null && t > preload.end;
    if (preloadDone) {
      report({
        preloadEndMs: preload.end,
        preloadMs: preload.end - preload.start,
        preloadFrameGapMs: longestGap(preload.start, preload.end),
      });
    }
    if (!firstReported || (!preloadDone && preload)) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
})();
