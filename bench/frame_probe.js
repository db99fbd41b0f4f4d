// Run at the start of the page by the window bench (the app and the bare
// window alike): follows the page's drawn frames for its first 10 s, then
// reports them as the page's title, which the window prints on standard output.
// First paint: the first frame drawn with text on the page.
(() => {
  const UNTIL_MS = 10000;
  let last = 0;
  let longest = 0;
  let firstPaintAt = null;
  const frame = (t) => {
    if (last) longest = Math.max(longest, t - last);
    last = t;
    if (firstPaintAt === null && document.body?.innerText.trim()) firstPaintAt = performance.timeOrigin + t;
    if (t < UNTIL_MS) requestAnimationFrame(frame);
    else document.title = 'VISTORA-PROBE ' + JSON.stringify({ firstPaintAt, longestFrameGapMs: longest });
  };
  requestAnimationFrame(frame);
})();
