import { describe, expect, it } from 'vitest';
import { clampPage, errorLine, isActive, pageCount, statusColor, targetTag, taskAction } from './taskPaging';

describe('task paging', () => {
  it.each([
    [undefined, 1],
    [0, 1],
    [20, 1],
    [21, 2],
    [40, 2],
    [41, 3],
  ])('%s tasks make %i pages', (count, pages) => {
    expect(pageCount(count)).toBe(pages);
  });

  it.each([
    [0, 1, 0],
    [1, 2, 1],
    [2, 3, 2],
    [2, 2, 1], // count dropped to 40 while on the third page
    [5, 1, 0],
  ])('page %i of %i pages shows as page %i', (page, pages, shown) => {
    expect(clampPage(page, pages)).toBe(shown);
  });
});

describe('task rows', () => {
  it.each([
    ['queued', 'gray', true, 'cancel'],
    ['submitted', 'accent', true, null],
    ['polling', 'accent', true, null],
    ['succeeded', 'ok', false, null],
    ['failed', 'err', false, 'retry'],
    ['canceled', 'gray', false, 'retry'],
    ['mystery', 'gray', false, null],
  ])('%s: colour %s, active %s, action %s', (status, color, active, action) => {
    expect(statusColor(status)).toBe(color);
    expect(isActive(status)).toBe(active);
    expect(taskAction(status)).toBe(action);
  });

  it.each([
    [{ status: 'failed', error_code: 'E_AI', error_msg: 'boom' }, 'E_AI: boom'],
    [{ status: 'failed', error_code: null, error_msg: 'boom' }, ': boom'],
    [{ status: 'failed', error_code: 'E_AI', error_msg: null }, null],
    [{ status: 'failed', error_code: 'E_AI', error_msg: '' }, null],
    [{ status: 'canceled', error_code: 'E_AI', error_msg: 'boom' }, null],
  ])('error line of %o', (task, line) => {
    expect(errorLine(task)).toBe(line);
  });

  it('tags the target with the last 8 characters of its id', () => {
    expect(targetTag({ target_type: 'shot', target_id: 'abcdef0123456789' })).toBe('shot:23456789');
    expect(targetTag({ target_type: 'asset', target_id: 'a1' })).toBe('asset:a1');
  });
});
