import { beforeEach, describe, expect, it } from 'vitest';
import { errorCode, mediaRoot, mediaSrc, parseRefImages, remoteMediaAllowed, resetMediaRootForTests } from '../../src/api/client';
import { mediaSrc as shellMediaSrc, useTransport } from '../../src/shell';
import type { Transport } from '../../src/shell';

let rootAnswers: (() => Promise<unknown>)[] = [];
let asked = 0;

beforeEach(() => {
  resetMediaRootForTests();
  asked = 0;
  rootAnswers = [];
  const t: Transport = {
    kind: 'standin',
    request: (_kind, name) => {
      if (name !== 'storage_root') return Promise.reject('unexpected');
      asked++;
      return (rootAnswers.shift() ?? (() => Promise.resolve('/data/media')))();
    },
    setEventSink: () => {},
    boot: () => ({ mediaBase: 'http://127.0.0.1:4100/tok/', bundleBase: '', version: '', platform: 'linux' }),
  };
  useTransport(t);
});

describe('errorCode', () => {
  it('takes the code of an error object', () => {
    expect(errorCode({ code: 'E_DB', detail: 'x' })).toBe('E_DB');
  });
  it('turns anything else into text', () => {
    expect(errorCode('shell said no')).toBe('shell said no');
    expect(errorCode(new Error('boom'))).toBe('boom');
    expect(errorCode(42)).toBe('42');
  });
});

describe('media functions', () => {
  it('returns empty text until the root is known, public https addresses unchanged always', async () => {
    expect(mediaSrc('p1/takes/a.mp4')).toBe('');
    expect(mediaSrc('https://cdn.example/x.png')).toBe('https://cdn.example/x.png');
    await mediaRoot();
    expect(mediaSrc('p1/takes/a b.mp4')).toBe('http://127.0.0.1:4100/tok/p1/takes/a%20b.mp4');
    expect(mediaSrc('https://cdn.example/x.png')).toBe('https://cdn.example/x.png');
    expect(mediaSrc('http://h/x')).toBe('');
    expect(mediaSrc('https://127.0.0.1:8080/x.mp4')).toBe('');
    expect(mediaSrc('')).toBe('');
    expect(mediaSrc(null)).toBe('');
  });

  it.each([
    ['https://media.vistora.studio/a.mp4', true],
    ['https://cdn.example/x.png?n=1', true],
    ['https://8.8.8.8/x.mp4', true],
    ['https://172.32.0.1/x.mp4', true],
    ['https://[2606:4700::1111]/x.mp4', true],
    ['http://media.vistora.studio/a.mp4', false],
    ['https://localhost:9000/x.mp4', false],
    ['https://LOCALHOST/x.mp4', false],
    ['https://api.localhost/x.mp4', false],
    ['https://127.0.0.1:9000/x.mp4', false],
    ['https://127.1.2.3/x.mp4', false],
    ['https://0.0.0.0/x.mp4', false],
    ['https://10.0.0.1/x.mp4', false],
    ['https://172.16.5.4/x.mp4', false],
    ['https://192.168.1.1/x.mp4', false],
    ['https://169.254.169.254/latest', false],
    ['https://100.64.0.1/x.mp4', false],
    ['https://0x7f000001/x.mp4', false],
    ['https://2130706433/x.mp4', false],
    ['https://[::1]/x.mp4', false],
    ['https://[fe80::1]/x.mp4', false],
    ['https://[fd00::5]/x.mp4', false],
    ['https://[::ffff:127.0.0.1]/x.mp4', false],
    ['https://[::ffff:10.0.0.1]/x.mp4', false],
    ['not a url', false],
  ])('may load %s: %s', (url, allowed) => {
    expect(remoteMediaAllowed(url)).toBe(allowed);
  });

  it('asks for the root once, and again after a failure', async () => {
    rootAnswers.push(() => Promise.reject({ code: 'E_IO', detail: 'x' }));
    await expect(mediaRoot()).rejects.toEqual({ code: 'E_IO', detail: 'x' });
    await expect(mediaRoot()).resolves.toBe('/data/media');
    await expect(mediaRoot()).resolves.toBe('/data/media');
    expect(asked).toBe(2);
  });

  it('never addresses a path outside the media folder', () => {
    expect(shellMediaSrc('../secret.txt')).toBe('');
    expect(shellMediaSrc('p/../../x')).toBe('');
    expect(shellMediaSrc('/etc/passwd')).toBe('');
    expect(shellMediaSrc('C:\\Windows\\x')).toBe('');
    expect(shellMediaSrc('p\\thumbs\\a.jpg')).toBe('http://127.0.0.1:4100/tok/p/thumbs/a.jpg');
    expect(shellMediaSrc('p/#frag?.png')).toBe('http://127.0.0.1:4100/tok/p/%23frag%3F.png');
  });

  it('parseRefImages reads what it can', () => {
    expect(parseRefImages('')).toEqual([]);
    expect(parseRefImages('null')).toEqual([]);
    expect(parseRefImages('{}')).toEqual([]);
    expect(parseRefImages('not json')).toEqual([]);
    expect(parseRefImages('[{"path":"a.png","sha256":"x","primary":true},{"view":"side"},{"path":"b.png","view":"side"}]')).toEqual([
      { path: 'a.png', view: null, primary: true },
      { path: 'b.png', view: 'side', primary: false },
    ]);
  });
});
