// Shows what the shell told the page, so a glance proves the bridge is up.
const boot = window.__vistoraBoot ?? {};
document.getElementById('shell').textContent = boot.version
  ? `shell ${boot.version} on ${boot.platform}, media at ${boot.mediaBase}`
  : 'not running inside the desktop shell';
