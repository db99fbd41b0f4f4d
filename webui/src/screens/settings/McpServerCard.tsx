import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { appApi } from '../../api/client';
import { POLL_MCP_MS, qk } from '../../api/queryClient';
import { Button } from '../../components/ui';
import { toast } from '../../stores/toast';
import { clientConfiguration, mcpCardTexts, mcpFailureText, readMcpStatus, registrationCommand } from './mcpServer';

/**
 * Starts and stops the local project-access server and hands over the texts
 * that register it with outside AI clients. The card carries its own texts in
 * both languages; the status is re-read every few seconds while it is shown.
 */
export function McpServerCard() {
  const { i18n } = useTranslation();
  const tx = mcpCardTexts(i18n.language);
  const qc = useQueryClient();
  const status = useQuery({
    queryKey: qk.mcpStatus(),
    queryFn: async () => readMcpStatus(await appApi.mcpStatus()),
    refetchInterval: POLL_MCP_MS,
  });
  const { running, url } = status.data ?? readMcpStatus(null);
  const [busy, setBusy] = useState(false);

  const toggle = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await (running ? appApi.mcpStop() : appApi.mcpStart());
      await qc.invalidateQueries({ queryKey: qk.mcpStatus() });
    } catch (err) {
      toast(mcpFailureText(err), 'error');
    } finally {
      setBusy(false);
    }
  };
  const copy = (text: string) => {
    try {
      void navigator.clipboard?.writeText(text).catch(() => undefined);
    } catch {
      // The notice is shown whether or not the webview let the page write.
    }
    toast(tx.copied, 'success');
  };

  return (
    <div className="mt-5 rounded-lg border border-line bg-card-deep p-4" data-testid="mcp-card" data-running={running}>
      <div className="flex items-center justify-between gap-3">
        <h2 className="text-[14px] font-bold text-t1">{tx.title}</h2>
        <span
          className={`rounded-full px-2 py-0.5 text-[10.5px] ${running ? 'bg-ok/10 text-ok' : 'bg-t3/10 text-t3'}`}
          data-testid="mcp-state"
        >
          {running ? tx.running : tx.stopped}
        </span>
      </div>
      <p className="mt-2 text-[12px] leading-relaxed text-t3">{tx.description}</p>
      <div className="mt-4 flex items-center gap-3">
        <Button variant={running ? 'secondary' : 'primary'} disabled={busy} onClick={() => void toggle()} data-testid="mcp-toggle">
          {busy ? '…' : running ? tx.stop : tx.start}
        </Button>
        {running && (
          <span className="font-mono text-[12px] text-t2" data-testid="mcp-url">
            {url}
          </span>
        )}
      </div>
      {running && (
        <div className="mt-4 space-y-4 border-t border-line pt-4">
          <CopyBlock label={tx.claudeBlock} action={tx.copyCommand} text={registrationCommand(url)} onCopy={copy} name="command" />
          <CopyBlock label={tx.genericBlock} action={tx.copyConfig} text={clientConfiguration(url)} onCopy={copy} name="config" />
        </div>
      )}
    </div>
  );
}

function CopyBlock({ label, action, text, onCopy, name }: { label: string; action: string; text: string; onCopy: (text: string) => void; name: string }) {
  return (
    <div>
      <div className="mb-1.5 flex items-center justify-between gap-3">
        <span className="text-[12px] text-t2">{label}</span>
        <button type="button" className="text-[12px] text-accent hover:text-accent-hi" onClick={() => onCopy(text)} data-copy={name}>
          {action}
        </button>
      </div>
      <pre className="overflow-x-auto rounded-lg border border-line bg-input px-3 py-2 font-mono text-[11.5px] text-t2" data-testid={`mcp-${name}`}>
        {text}
      </pre>
    </div>
  );
}
