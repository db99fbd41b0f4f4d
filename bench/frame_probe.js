// Run at the start of the page by the window bench (the app and the bare
// window alike): follows the page's drawn frames for its first 10 s, then
// prints one line on the console, which the window writes to standard output.
(() => {
  const UNTIL_MS = 10000;
  let last = 0;
  let longest = 0;
  const report = () => {
    const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
    const firstPaintAt = paint ? performance.timeOrigin + paint.startTime : null;
    console.log('VISTORA-PROBE ' + JSON.stringify({ firstPaintAt, longestFrameGapMs: longest }));
  };
  const frame = (t) => {
    if (last) longest = Math.max(longest, t - last);
    last = t;
    if (t < UNTIL_MS) requestAnimationFrame(frame);
    else report();
  };
  requestAnimationFrame(frame);
})();
