import { afterEach, describe, expect, it } from 'vitest';
import { byId, setStatus } from '../src/ui-state';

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
