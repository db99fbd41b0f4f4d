import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient } from '@tanstack/react-query';
import i18next from 'i18next';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { initI18n } from '../../src/i18n';
import { Button, Modal, Badge } from '../../src/components/ui';
import { ConfirmDialog } from '../../src/components/ConfirmDialog';
import { ToastView } from '../../src/components/ToastView';
import { TitleBar } from '../../src/components/TitleBar';
import { askConfirm } from '../../src/stores/confirm';
import { useToasts } from '../../src/stores/toast';
import { handleTaskUpdated } from '../../src/screens/project/TaskEventListener';
import { allowsNativeMenu } from '../../src/app/contextMenu';
import { useTransport, type Transport } from '../../src/shell';

beforeAll(async () => {
  initI18n();
  await i18next.changeLanguage('zh-CN');
});

beforeEach(() => useToasts.setState({ toasts: [] }));

describe('Button', () => {
  it('a dirty button takes the primary look unless disabled', () => {
    render(
      <>
        <Button variant="secondary" dirty>
          a
        </Button>
        <Button variant="secondary" dirty disabled>
          b
        </Button>
      </>,
    );
    expect(screen.getByText('a')).toHaveAttribute('data-variant', 'primary');
    expect(screen.getByText('b')).toHaveAttribute('data-variant', 'secondary');
    expect(screen.getByText('b')).toHaveAttribute('type', 'button');
  });
});

describe('Modal and Badge', () => {
  it('draws nothing when closed and caps its width', () => {
    const { rerender } = render(<Modal open={false} onClose={() => {}} title="t" />);
    expect(screen.queryByRole('dialog')).toBeNull();
    rerender(<Modal open onClose={() => {}} title="t" width={800} />);
    expect(screen.getByRole('dialog').style.maxWidth).toBe('94vw');
    expect(screen.getByRole('dialog').style.width).toBe('800px');
  });
  it('renders badge content as text', () => {
    render(<Badge color="ok">{'<b>x</b>'}</Badge>);
    expect(screen.getByText('<b>x</b>')).toBeInTheDocument();
  });
});

describe('ConfirmDialog', () => {
  it('✕ answers false, like cancel', async () => {
    render(<ConfirmDialog />);
    let p!: Promise<boolean>;
    act(() => {
      p = askConfirm({ message: 'line1\nline2', danger: true });
    });
    expect(screen.getByText('确认操作')).toBeInTheDocument();
    expect(screen.getByText('确认')).toHaveAttribute('data-variant', 'danger');
    fireEvent.click(screen.getByLabelText('close'));
    await expect(p).resolves.toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('ToastView', () => {
  it('draws an unknown type as info and model text as plain text', () => {
    render(<ToastView />);
    act(() => useToasts.getState().show('<img src=x onerror=alert(1)>', 'weird'));
    const pill = screen.getByRole('status');
    expect(pill).toHaveAttribute('data-type', 'info');
    expect(pill.querySelector('img')).toBeNull();
    expect(pill).toHaveTextContent('<img src=x onerror=alert(1)>');
  });
});

describe('TitleBar', () => {
  it('shows 1.0.0 until the shell answers, then the real version', async () => {
    let answer!: (v: unknown) => void;
    const t: Transport = {
      kind: 'standin',
      request: (_k, name) => (name === 'app.version' ? new Promise((r) => (answer = r)) : Promise.resolve(null)),
      setEventSink: () => {},
      boot: () => ({ mediaBase: '', bundleBase: '', version: '', platform: '' }),
    };
    useTransport(t);
    render(<TitleBar crumb="剧名" />);
    expect(screen.getByTestId('app-version')).toHaveTextContent('v1.0.0');
    expect(screen.getByText('剧名')).toBeInTheDocument();
    act(() => answer('2.3.4'));
    await waitFor(() => expect(screen.getByTestId('app-version')).toHaveTextContent('v2.3.4'));
  });
});

describe('task events', () => {
  function setup() {
    const qc = new QueryClient();
    const spy = vi.spyOn(qc, 'invalidateQueries');
    const show = vi.fn();
    return { qc, spy, show, keys: () => spy.mock.calls.map((c) => JSON.stringify(c[0]?.queryKey)) };
  }
  const t = i18next.t.bind(i18next);

  it('a failed task without a code shows E_PROVIDER', () => {
    const { qc, show, keys } = setup();
    handleTaskUpdated({ target_type: 'shot', target_id: 's1', status: 'failed', error_code: null }, qc, t, show);
    expect(show).toHaveBeenCalledWith('生成失败：E_PROVIDER', 'info');
    expect(keys()).toEqual(['["tasks"]', '["taskStats"]', '["shots"]', '["takes","s1"]', '["authStatus"]']);
  });
  it('a success shows the done notice and refreshes assets for asset targets', () => {
    const { qc, show, keys } = setup();
    handleTaskUpdated({ target_type: 'asset', target_id: 'a1', status: 'succeeded', error_code: null }, qc, t, show);
    expect(show).toHaveBeenCalledWith('生成完成 ✓', 'info');
    expect(keys()).toEqual(['["tasks"]', '["taskStats"]', '["assets"]', '["authStatus"]']);
  });
  it('polling only refreshes the task views', () => {
    const { qc, show, keys } = setup();
    handleTaskUpdated({ target_type: 'shot', target_id: 's2', status: 'polling', error_code: null }, qc, t, show);
    expect(show).not.toHaveBeenCalled();
    expect(keys()).not.toContain('["authStatus"]');
  });
  it('shows the code as it is', () => {
    const { qc, show } = setup();
    handleTaskUpdated({ target_type: 'shot', target_id: 's', status: 'failed', error_code: 'E_CONTENT_BLOCKED' }, qc, t, show);
    expect(show).toHaveBeenCalledWith('生成失败：E_CONTENT_BLOCKED', 'info');
  });
});

describe('context menu', () => {
  it('keeps the native menu only inside editable fields', () => {
    document.body.innerHTML = '<div id="card"><span id="s">x</span></div><input id="i"/><div contenteditable="true"><b id="b">y</b></div>';
    expect(allowsNativeMenu(document.getElementById('s'))).toBe(false);
    expect(allowsNativeMenu(document.getElementById('i'))).toBe(true);
    expect(allowsNativeMenu(document.getElementById('b'))).toBe(true);
    expect(allowsNativeMenu(document.getElementById('b')!.firstChild)).toBe(true);
  });
});
