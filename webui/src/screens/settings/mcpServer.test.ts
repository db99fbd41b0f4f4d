import { describe, expect, it } from 'vitest';
import { clientConfiguration, mcpCardTexts, mcpFailureText, readMcpStatus, registrationCommand } from './mcpServer';

const URL = 'http://127.0.0.1:52333';

describe('registration texts', () => {
  it('gives the Claude Code command for the address', () => {
    expect(registrationCommand(URL)).toBe('claude mcp add --transport http vistora http://127.0.0.1:52333');
    expect(registrationCommand('http://127.0.0.1:6000')).toBe('claude mcp add --transport http vistora http://127.0.0.1:6000');
  });

  it('gives an eight-line configuration, the innermost keys six spaces in', () => {
    expect(clientConfiguration(URL).split('\n')).toEqual([
      '{',
      '  "mcpServers": {',
      '    "vistora": {',
      '      "type": "http",',
      '      "url": "http://127.0.0.1:52333"',
      '    }',
      '  }',
      '}',
    ]);
  });
});

describe('status', () => {
  it.each([
    ['a running server', { running: true, url: 'http://127.0.0.1:6000', port: 6000 }, { running: true, url: 'http://127.0.0.1:6000' }],
    ['a stopped server', { running: false, url: URL }, { running: false, url: URL }],
    ['no fields', {}, { running: false, url: URL }],
    ['no reply', null, { running: false, url: URL }],
    ['running as text', { running: 'true', url: '' }, { running: false, url: URL }],
  ])('%s', (_what, reply, status) => {
    expect(readMcpStatus(reply)).toEqual(status);
  });
});

describe('failure notices', () => {
  it.each([
    ['the detail', { code: 'E_NOT_LOGGED_IN', detail: '请先登录后再开启 MCP 服务' }, '请先登录后再开启 MCP 服务'],
    ['the code when the detail is empty', { code: 'E_MCP', detail: '' }, 'E_MCP'],
    ['the code without a detail', { code: 'E_IO' }, 'E_IO'],
    ['E_MCP for a shell refusal', 'mcp_start: refused', 'E_MCP'],
    ['E_MCP for nothing', undefined, 'E_MCP'],
  ])('shows %s', (_what, err, text) => {
    expect(mcpFailureText(err)).toBe(text);
  });
});

describe('card language', () => {
  it.each([
    ['en-US', 'Start'],
    ['en', 'Start'],
    ['zh-CN', '启动'],
    ['fr-FR', '启动'],
    [undefined, '启动'],
  ])('%s reads %s', (lang, start) => {
    expect(mcpCardTexts(lang).start).toBe(start);
  });
});
