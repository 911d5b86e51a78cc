import { afterEach, describe, expect, it } from 'vitest';
import { byId, setStatus, showWordCount, state } from '../src/state/ui-state';
import { countWords } from '../src/common/word-count';

afterEach(() => {
  document.body.replaceChildren();
});

describe("the page's own elements", () => {
  it('are found even where a shown document has a heading with the same id before them', () => {
    document.body.innerHTML = `
      <div id="preview-pane"><div class="preview-content"><h2 id="status-message">Status message</h2><h2 id="content">Content</h2></div></div>
      <div id="content"></div>
      <div id="status-bar"><span id="status-message">Ready</span></div>`;
    setStatus('Saved notes.md');
    expect(document.querySelector('#status-bar #status-message')!.textContent).toBe('Saved notes.md');
    expect(document.querySelector('.preview-content h2')!.textContent).toBe('Status message');
    expect(byId('content')).toBe(document.body.querySelector(':scope > #content'));
    expect(byId('outline-pane')).toBeNull();
  });
});

describe('the status information', () => {
  it.each([
    ['an empty document', '', 'Ln 1, Col 1 · 0 words'],
    ['a short one', 'one two three', 'Ln 1, Col 1 · 3 words · 1 min read'],
    ['a long one', 'word '.repeat(1204), 'Ln 1, Col 1 · 1,204 words · 6 min read'],
  ])('for %s', (_name, text, shown) => {
    document.body.innerHTML = '<span id="status-info"></span>';
    state.tabs = [{ filePath: '/w/a.md', content: text, scrollTop: 0, dirty: false }];
    state.activeTabIndex = 0;
    state.cursorLine = 1;
    state.cursorCol = 1;
    // A count other than the one shown before, so the line is drawn.
    state.wordCount = -1;
    showWordCount(countWords(text));
    expect(document.getElementById('status-info')!.textContent).toBe(shown);
  });
});
