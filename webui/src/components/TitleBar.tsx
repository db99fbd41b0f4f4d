import { useEffect, useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { appVersion, appWindow } from '../shell';
import { UpdateButton } from './UpdateButton';

const DEFAULT_VERSION = '1.0.0';

/**
 * Drag regions are marked with data-drag-region; a press lands on one only
 * when the element under the pointer is the region itself, so labels and
 * buttons inside a region keep their own clicks.
 */
function onDragPress(e: MouseEvent<HTMLElement>) {
  if (e.button !== 0) return;
  const target = e.target as HTMLElement;
  if (!target.hasAttribute('data-drag-region')) return;
  if (e.detail === 2) {
    void appWindow.toggleMaximize().catch(() => {});
    return;
  }
  void appWindow.startDragging().catch(() => {});
}

export function TitleBar({ crumb }: { crumb?: string }) {
  const { t } = useTranslation();
  const [version, setVersion] = useState(DEFAULT_VERSION);
  useEffect(() => {
    let alive = true;
    appVersion().then(
      (v) => alive && v && setVersion(v),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  return (
    <header
      data-drag-region
      onMouseDown={onDragPress}
      className="flex h-10 shrink-0 items-center border-b border-hair bg-titlebar pr-4 pl-[78px]"
    >
      <div data-drag-region className="flex h-full items-center gap-2">
        <span className="text-[12px] font-semibold text-t2">{t('brandName')}</span>
        <span className="font-mono text-[10px] text-t4" data-testid="app-version">
          v{version}
        </span>
        <UpdateButton />
      </div>
      <div
        data-drag-region
        className="flex h-full flex-1 items-center justify-center truncate pr-[78px] text-[12px] text-t4"
        // Crumbs are mostly project titles in Chinese, which the monospaced
        // face lacks; the bundled sans face fills in those glyphs.
        style={{ fontFamily: 'var(--font-mono), "Noto Sans SC"' }}
      >
        {crumb ?? ''}
      </div>
    </header>
  );
}
