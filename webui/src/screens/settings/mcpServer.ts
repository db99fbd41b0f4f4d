/**
 * The project-access server card as plain data: the status as the card reads
 * it, the two texts that register the server with outside AI clients, the
 * notice of a failed start or stop, and the card's own texts in both languages.
 */

export const MCP_DEFAULT_URL = 'http://127.0.0.1:52333';

export interface McpStatus {
  running: boolean;
  url: string;
}

/** Reads a status reply: `running` false and the default address when absent. */
export function readMcpStatus(reply: unknown): McpStatus {
  const r = reply && typeof reply === 'object' ? (reply as { running?: unknown; url?: unknown }) : {};
  return {
    running: r.running === true,
    url: typeof r.url === 'string' && r.url !== '' ? r.url : MCP_DEFAULT_URL,
  };
}

/** The command line that registers the server with the Claude Code client. */
export const registrationCommand = (url: string) => `claude mcp add --transport http vistora ${url}`;

/** The `mcpServers` configuration for generic HTTP MCP clients, two spaces a level. */
export const clientConfiguration = (url: string) => JSON.stringify({ mcpServers: { vistora: { type: 'http', url } } }, null, 2);

/** Notice of a failed start or stop: the error's detail, else its code, else "E_MCP". */
export function mcpFailureText(err: unknown): string {
  const e = err && typeof err === 'object' ? (err as { detail?: unknown; code?: unknown }) : {};
  if (typeof e.detail === 'string' && e.detail !== '') return e.detail;
  if (typeof e.code === 'string' && e.code !== '') return e.code;
  return 'E_MCP';
}

const ZH = {
  title: 'MCP 服务',
  running: '运行中',
  stopped: '已停止',
  description:
    '把岚屿的全套 AI 能力(一键成片 / 文生图 / 文生视频 / 配音 / 字幕)作为本地服务提供给 Claude Code、Codex 等 AI 工具,自动使用当前登录账号。',
  start: '启动',
  stop: '停止',
  claudeBlock: 'Claude Code 接入',
  copyCommand: '复制命令',
  genericBlock: '通用 HTTP MCP 客户端(Codex / Cursor 等)',
  copyConfig: '复制配置',
  copied: '已复制',
};

export type McpCardTexts = typeof ZH;

const EN: McpCardTexts = {
  title: 'MCP Server',
  running: 'Running',
  stopped: 'Stopped',
  description:
    "Expose Vistora's full AI toolset (one-click film, image/video/voice/subtitles) as a local server for Claude Code, Codex, etc. — using your current account.",
  start: 'Start',
  stop: 'Stop',
  claudeBlock: 'Claude Code',
  copyCommand: 'Copy command',
  genericBlock: 'Generic HTTP MCP (Codex / Cursor…)',
  copyConfig: 'Copy config',
  copied: 'Copied',
};

/** The card's texts: English for an interface language starting with "en", else Chinese. */
export const mcpCardTexts = (language: string | undefined): McpCardTexts => (language?.startsWith('en') ? EN : ZH);
