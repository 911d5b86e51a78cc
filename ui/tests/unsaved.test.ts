import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend, setUpPage, type FakeBackend } from './helpers/fakes';
import { state } from '../src/state/ui-state';
import { KEEP_CHARS_PER_INTERVAL, KEEP_INTERVAL_MS, keepUnsavedSoon, resetKeptUnsaved } from '../src/tabs/unsaved';

let backend: FakeBackend;

beforeEach(() => {
  vi.useFakeTimers();
  backend = installFakeBackend();
  setUpPage();
  resetKeptUnsaved();
});

afterEach(() => {
  vi.useRealTimers();
});

const dirtyTab = (content: string) => {
  state.tabs = [{ filePath: '/w/a.md', content, scrollTop: 0, dirty: true }];
};

describe('keeping unsaved text', () => {
  it('hands it over at once after a quiet spell, then at most once an interval while typing goes on', async () => {
    dirtyTab('a');
    keepUnsavedSoon();
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.api.keepUnsaved).toHaveBeenCalledTimes(1);
    dirtyTab('ab');
    keepUnsavedSoon();
    dirtyTab('abc');
    keepUnsavedSoon();
    await vi.advanceTimersByTimeAsync(KEEP_INTERVAL_MS - 10);
    expect(backend.api.keepUnsaved).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10);
    expect(backend.api.keepUnsaved).toHaveBeenLastCalledWith([{ filePath: '/w/a.md', content: 'abc' }]);
    // The same texts again are not sent again.
    keepUnsavedSoon();
    await vi.advanceTimersByTimeAsync(KEEP_INTERVAL_MS);
    expect(backend.api.keepUnsaved).toHaveBeenCalledTimes(2);
  });

  it('hands large texts over less often', async () => {
    dirtyTab('x'.repeat(KEEP_CHARS_PER_INTERVAL * 3));
    keepUnsavedSoon();
    await vi.advanceTimersByTimeAsync(0);
    dirtyTab('y'.repeat(KEEP_CHARS_PER_INTERVAL * 3));
    keepUnsavedSoon();
    await vi.advanceTimersByTimeAsync(KEEP_INTERVAL_MS * 2);
    expect(backend.api.keepUnsaved).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(KEEP_INTERVAL_MS);
    expect(backend.api.keepUnsaved).toHaveBeenCalledTimes(2);
  });
});
