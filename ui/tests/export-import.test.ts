import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend, setUpPage, type FakeBackend, type FakeComponents } from './helpers/fakes';
import { buildExportPage } from '../src/exports/export-template';
import {
  collectDiagramImages,
  copyPreviewHtml,
  exportDocxAction,
  exportHtmlAction,
  exportPdfAction,
  importDocxAction,
  importMarkdownAction,
  importPdfAction,
  replaceDiagramFences,
  waitForDiagrams,
} from '../src/exports/export-import';
import { DIAGRAM_WAIT_LIMIT_MS } from '../src/exports/export-pictures';
import { openFile } from '../src/tabs/tabs';
import { state } from '../src/state/ui-state';

let backend: FakeBackend;
let components: FakeComponents;

function status(): string {
  return document.getElementById('status-message')?.textContent ?? '';
}

beforeEach(() => {
  backend = installFakeBackend({ '/w/notes.md': '# Notes', '/w/README': 'read me', '/w/empty.md': '' });
  ({ components } = setUpPage());
  state.currentFolder = '/w';
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('buildExportPage', () => {
  it('writes the fixed head, the light styles and the body unchanged', () => {
    const page = buildExportPage('<p>a &amp; <b>b</b></p>', 'Notes <draft> & "x"');
    const lines = page.split('\n');
    expect(lines.slice(0, 7)).toEqual([
      '<!DOCTYPE html>',
      '<html lang="en">',
      '<head>',
      '<meta charset="UTF-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
      '<title>Notes &lt;draft&gt; & "x"</title>',
      '<style>',
    ]);
    expect(lines.slice(-5)).toEqual(['</head>', '<body>', '<p>a &amp; <b>b</b></p>', '</body>', '</html>']);
    const styles = lines.slice(7, lines.indexOf('</style>'));
    expect(styles).toHaveLength(45);
    expect(styles[0]).toBe(
      'body { max-width: 800px; margin: 40px auto; padding: 0 24px; font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif; font-size: 16px; line-height: 1.75; color: #2b2b2b; }',
    );
    expect(styles).toContain('tr:nth-child(even) { background: #f3f2ef; }');
    expect(styles).toContain('.hljs-comment, .hljs-quote { color: #757575; font-style: italic; }');
    expect(page).not.toMatch(/<script|<link|url\(/);
  });

  // What the preview shows and the fixed table of rules left out: alerts, column alignment
  // (an attribute, which "text-align: left" overrode) and task items without bullets.
  it('styles alerts, aligned columns and task items as the preview does', () => {
    const styles = buildExportPage('', 't').split('\n');
    expect(styles).toContain('th:not([align]), td:not([align]) { text-align: left; }');
    expect(styles.filter((rule) => rule.includes('text-align: left'))).toHaveLength(1);
    expect(styles).toContain('li:has(> input[type="checkbox"]) { list-style: none; }');
    expect(styles).toContain('.markdown-alert-caution { --alert-colour: #da3633; }');
    expect(styles.some((rule) => rule.startsWith('.markdown-alert {') && rule.includes('border-left: 3px solid var(--alert-colour)'))).toBe(true);
  });
});

describe('replaceDiagramFences', () => {
  const diagram = (body: string, fence = '```') => `${fence}mermaid\n${body}\n${fence}`;
  const cases: { label: string; text: string; numbers: (number | null)[]; expected: string }[] = [
    {
      label: 'two drawn diagrams become pictures 0 and 1',
      text: `a\n${diagram('graph A')}\nb\n${diagram('graph B')}\nc`,
      numbers: [0, 1],
      expected: 'a\n![diagram](export-image-0)\n\nb\n![diagram](export-image-1)\n\nc',
    },
    {
      label: 'a failed first diagram keeps its fence',
      text: `${diagram('bad')}\n\n${diagram('good')}`,
      numbers: [null, 0],
      expected: `${diagram('bad')}\n\n![diagram](export-image-0)\n`,
    },
    {
      label: 'more text after the info word is no diagram',
      text: '```mermaid title\nx\n```\n\n' + diagram('y'),
      numbers: [0],
      expected: '```mermaid title\nx\n```\n\n![diagram](export-image-0)\n',
    },
    {
      label: 'tildes and four backticks are diagrams too',
      text: `${diagram('t', '~~~')}\n\n${diagram('f', '````')}`,
      numbers: [1, 0],
      expected: '![diagram](export-image-1)\n\n\n![diagram](export-image-0)\n',
    },
    {
      label: 'a fence-like line inside other code is no diagram',
      text: '````md\n```mermaid\nnot drawn\n```\n````\n' + diagram('drawn'),
      numbers: [0],
      expected: '````md\n```mermaid\nnot drawn\n```\n````\n![diagram](export-image-0)\n',
    },
    {
      label: 'inside a list item and a quote the container stays',
      text: '- item\n\n  ```mermaid\n  g\n  ```\n\n> ```mermaid\n> q\n> ```',
      numbers: [0, 1],
      expected: '- item\n\n  ![diagram](export-image-0)\n\n\n> ![diagram](export-image-1)\n>',
    },
    {
      label: 'an unclosed fence runs to the end, as the preview draws it',
      text: 'a\n\n```mermaid\ngraph\nmore',
      numbers: [0],
      expected: 'a\n\n![diagram](export-image-0)\n',
    },
    {
      label: 'more fences than numbers keep the rest',
      text: `${diagram('a')}\n\n${diagram('b')}`,
      numbers: [0],
      expected: `![diagram](export-image-0)\n\n\n${diagram('b')}`,
    },
  ];
  it.each(cases)('$label', ({ text, numbers, expected }) => {
    expect(replaceDiagramFences(text, numbers)).toBe(expected);
  });
});

function diagramBlocks(html: string): void {
  document.body.insertAdjacentHTML('beforeend', `<div id="preview-pane">${html}</div>`);
}

describe('waitForDiagrams', () => {
  beforeEach(() => vi.useFakeTimers());

  it('looks first after 200 ms, then every 100 ms, until no block is pending', async () => {
    diagramBlocks('<div class="mermaid-block mermaid-rendered"></div><div class="mermaid-block" id="late"></div>');
    let done = false;
    void waitForDiagrams().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(250);
    expect(done).toBe(false);
    document.getElementById('late')!.innerHTML = '<pre class="mermaid-error">x</pre>';
    await vi.advanceTimersByTimeAsync(49);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });

  it('gives up at the time limit', async () => {
    diagramBlocks('<div class="mermaid-block"></div>');
    let done = false;
    void waitForDiagrams().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(DIAGRAM_WAIT_LIMIT_MS - 100);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(done).toBe(true);
  });
});

/** Images that load (or fail, for sources containing "broken") and a canvas that answers. */
function fakeDrawing(): string[] {
  const drawn: string[] = [];
  class FakeImage {
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    naturalWidth = 800;
    naturalHeight = 400;
    crossOrigin: string | null = null;
    set src(url: string) {
      drawn.push(url);
      setTimeout(() => (url.includes('broken') ? this.onerror?.() : this.onload?.()), 0);
    }
  }
  vi.stubGlobal('Image', FakeImage);
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => ({ scale: vi.fn(), drawImage: vi.fn() }) as unknown as CanvasRenderingContext2D,
  );
  vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockImplementation(function (this: HTMLCanvasElement) {
    return `data:image/png;base64,PNG${this.width}x${this.height}`;
  });
  return drawn;
}

describe('collectDiagramImages', () => {
  it('numbers the drawn diagrams and skips failed, pending and unconvertible ones', async () => {
    const drawn = fakeDrawing();
    diagramBlocks(
      '<div class="mermaid-block mermaid-rendered"><svg><text>one</text></svg></div>' +
        '<div class="mermaid-block"><pre class="mermaid-error">bad</pre></div>' +
        '<div class="mermaid-block"></div>' +
        '<div class="mermaid-block mermaid-rendered"><svg><text>broken</text></svg></div>' +
        '<div class="mermaid-block mermaid-rendered"><svg xmlns="http://www.w3.org/2000/svg"><text>two</text></svg></div>',
    );
    const { pictures, numbers } = await collectDiagramImages(document.getElementById('preview-pane')!);
    expect(numbers).toEqual([0, null, null, null, 1]);
    // Hidden preview: nothing measures, so each picture is 400 by 300, drawn at twice that.
    expect(pictures).toEqual([
      { data: 'PNG800x600', width: 400, height: 300 },
      { data: 'PNG800x600', width: 400, height: 300 },
    ]);
    expect(drawn.every((url) => url.startsWith('data:image/svg+xml;charset=utf-8,'))).toBe(true);
    expect(decodeURIComponent(drawn[0])).toContain('width="400"');
    expect(decodeURIComponent(drawn[0])).toContain('xmlns="http://www.w3.org/2000/svg"');
  });
});

describe('imports', () => {
  const actions = [
    { action: importMarkdownAction, method: 'importMarkdown', failure: 'Import failed' },
    { action: importDocxAction, method: 'importDocx', failure: 'DOCX import failed' },
    { action: importPdfAction, method: 'importPdf', failure: 'PDF import failed' },
  ] as const;

  it.each(actions)('$method: says it is importing while the back end converts, opens the new file, then reports it', async ({ action, method }) => {
    backend.files.set('/w/new.md', '# New');
    let convert: (path: string) => void = () => {};
    vi.mocked(backend.api[method]).mockReturnValue(new Promise((resolve) => (convert = resolve)));
    const importing = action();
    expect(status()).toBe('Importing\u2026');
    convert('/w/new.md');
    await importing;
    expect(state.tabs.map((tab) => tab.filePath)).toEqual(['/w/new.md']);
    expect(status()).toBe('Imported new.md');
  });

  it.each(actions)('$method: a cancel, a missing folder and other failures', async ({ action, method, failure }) => {
    const api = vi.mocked(backend.api[method]);
    api.mockResolvedValue(null);
    await action();
    expect(status()).toBe('Ready');
    api.mockRejectedValue('No folder is currently open');
    await action();
    expect(status()).toBe('Open a folder first');
    api.mockRejectedValue('DOCX conversion failed: failed to read ZIP archive');
    await action();
    expect(status()).toBe(failure);
    expect(state.tabs).toHaveLength(0);
  });

  it('a new file that cannot be opened is not reported as imported', async () => {
    vi.mocked(backend.api.importDocx).mockResolvedValue('/w/vanished.md');
    await importDocxAction();
    expect(status()).not.toMatch(/^Imported/);
    expect(state.tabs).toHaveLength(0);
  });
});

describe('copyPreviewHtml', () => {
  function stubClipboard(write: () => Promise<void>) {
    const clipboard = { write: vi.fn(write), writeText: vi.fn(async () => {}) };
    vi.stubGlobal('navigator', { clipboard });
    vi.stubGlobal('ClipboardItem', class {
      constructor(readonly items: Record<string, Blob>) {}
    });
    return clipboard;
  }

  it('copies the preview as it stands, as HTML or else as text, and nothing when it is empty', async () => {
    const clipboard = stubClipboard(async () => {});
    await copyPreviewHtml();
    expect(clipboard.write).not.toHaveBeenCalled();
    expect(status()).toBe('Ready');

    components.preview.getHtml.mockReturnValue('<p>shown</p>');
    await copyPreviewHtml();
    expect(clipboard.write).toHaveBeenCalledOnce();
    expect(status()).toBe('Copied to clipboard');
    expect(components.preview.render).not.toHaveBeenCalled();

    const refusing = stubClipboard(async () => {
      throw new Error('NotAllowedError');
    });
    await copyPreviewHtml();
    expect(refusing.writeText).toHaveBeenCalledWith('<p>shown</p>');
    expect(status()).toBe('Copied HTML to clipboard');
  });
});

describe('exports', () => {
  beforeEach(() => {
    backend.api.exportHtml = vi.fn(async () => '/out/saved.html');
    backend.api.exportDocx = vi.fn(async () => '/out/saved.docx');
    vi.stubGlobal('print', vi.fn());
    vi.useFakeTimers();
  });

  async function run(action: () => Promise<void>): Promise<void> {
    const running = action();
    await vi.advanceTimersByTimeAsync(300);
    await running;
  }

  async function open(path: string): Promise<void> {
    const opening = openFile(path);
    await vi.advanceTimersByTimeAsync(0);
    await opening;
  }

  it('with no tab every export does nothing', async () => {
    for (const action of [exportHtmlAction, exportPdfAction, exportDocxAction]) await run(action);
    expect(backend.api.exportHtml).not.toHaveBeenCalled();
    expect(backend.api.exportDocx).not.toHaveBeenCalled();
    expect(window.print).not.toHaveBeenCalled();
    expect(status()).toBe('Ready');
  });

  it('an empty document is nothing to print or to export as Word, and no HTML page', async () => {
    await open('/w/empty.md');
    await run(exportPdfAction);
    expect(status()).toBe('Nothing to export');
    components.preview.render.mockClear();
    document.getElementById('status-message')!.textContent = 'Ready';
    await run(exportDocxAction);
    expect(status()).toBe('Nothing to export');
    expect(components.preview.render).not.toHaveBeenCalled();
    await run(exportHtmlAction);
    expect(backend.api.exportHtml).not.toHaveBeenCalled();
    expect(window.print).not.toHaveBeenCalled();
  });

  it('proposes the name with its extension replaced, or added when it has none', async () => {
    components.preview.getHtml.mockReturnValue('<h1>Notes</h1>');
    for (const [path, html, docx, title] of [
      ['/w/notes.md', 'notes.html', 'notes.docx', 'notes'],
      ['/w/README', 'README.html', 'README.docx', 'README'],
    ]) {
      await open(path);
      await run(exportHtmlAction);
      expect(vi.mocked(backend.api.exportHtml).mock.lastCall?.[1]).toBe(html);
      expect(vi.mocked(backend.api.exportHtml).mock.lastCall?.[0]).toContain(`<title>${title}</title>`);
      await run(exportDocxAction);
      expect(vi.mocked(backend.api.exportDocx).mock.lastCall?.[1]).toBe(docx);
      expect(status()).toBe('Exported to saved.docx');
    }
    expect(components.preview.render).toHaveBeenCalledWith('read me', '/w');
  });

  it('exports what the preview shows once it has drawn the document (it may wait for a library)', async () => {
    await open('/w/notes.md');
    let shown = '<p>the document before</p>';
    let showNow: () => void = () => {};
    components.preview.getHtml.mockImplementation(() => shown);
    components.preview.whenShown.mockImplementation(
      () => new Promise<void>((resolve) => (showNow = () => {
        shown = '<h1>Notes</h1>';
        resolve();
      })),
    );
    const exporting = exportHtmlAction();
    await vi.advanceTimersByTimeAsync(300);
    expect(backend.api.exportHtml).not.toHaveBeenCalled();
    showNow();
    await run(() => exporting);
    expect(vi.mocked(backend.api.exportHtml).mock.lastCall?.[0]).toContain('<h1>Notes</h1>');
  });

  it('the Word export reports any failure as "Export failed"', async () => {
    await open('/w/notes.md');
    vi.mocked(backend.api.exportDocx).mockRejectedValue('DOCX generation failed: x');
    await run(exportDocxAction);
    expect(status()).toBe('Export failed');
    vi.mocked(backend.api.exportDocx).mockResolvedValue(null);
    document.getElementById('status-message')!.textContent = 'Ready';
    await run(exportDocxAction);
    expect(status()).toBe('Ready');
  });

  it('the HTML page keeps only the MathML of formulas and inlines pictures served from disk', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) =>
        url.includes('missing') ? new Response('', { status: 404 }) : new Response(new Blob(['PNGDATA'], { type: 'image/png' })),
      ),
    );
    components.preview.getHtml.mockReturnValue(
      '<p><span class="katex"><span class="katex-mathml"><math><mi>x</mi></math></span>' +
        '<span class="katex-html" aria-hidden="true">x</span></span></p>' +
        '<img src="asset://localhost/%2Fw%2Fpic.png"><img src="asset://localhost/%2Fw%2Fmissing.png" alt="m">' +
        '<img src="https://example.com/a.png">',
    );
    await open('/w/notes.md');
    await run(exportHtmlAction);
    const page = vi.mocked(backend.api.exportHtml).mock.lastCall?.[0] ?? '';
    expect(page).toContain('<math><mi>x</mi></math>');
    expect(page).not.toContain('katex-html');
    expect(page).toContain(`<img src="data:image/png;base64,${btoa('PNGDATA')}">`);
    expect(page).toContain('<img alt="m">');
    expect(page).toContain('<img src="https://example.com/a.png">');
    expect(page).not.toContain('asset:');
    expect(status()).toBe('Exported to saved.html');
  });

  it('the HTML page leaves out the copy buttons and the headers made only for them', async () => {
    components.preview.getHtml.mockReturnValue(
      '<div class="code-block"><div class="code-block-lang" data-controls-only=""><button class="code-copy-btn">Copy</button></div><pre><code>a</code></pre></div>' +
        '<div class="code-block"><div class="code-block-lang">js<button class="code-copy-btn">Copy</button></div><pre><code>b</code></pre></div>',
    );
    await open('/w/notes.md');
    await run(exportHtmlAction);
    const page = vi.mocked(backend.api.exportHtml).mock.lastCall?.[0] ?? '';
    expect(page).toContain('<div class="code-block"><pre><code>a</code></pre></div>');
    expect(page).toContain('<div class="code-block"><div class="code-block-lang">js</div><pre><code>b</code></pre></div>');
    expect(page).not.toMatch(/<button|Copy/);
  });

  it('prints under the document\'s name, and the page takes its own title back afterwards', async () => {
    const titles: string[] = [];
    vi.mocked(window.print).mockImplementation(() => titles.push(document.title));
    document.title = 'Tessoly';
    await open('/w/notes.md');
    await run(exportPdfAction);
    await open('/w/README');
    await run(exportPdfAction);
    expect(titles).toEqual(['notes', 'README']);
    window.dispatchEvent(new Event('afterprint'));
    expect(document.title).toBe('Tessoly');
  });

  it('the Word export sends the document\'s own pictures like the diagrams', async () => {
    fakeDrawing();
    backend.files.set('/w/pics.md', 'Text ![one](img/a.png) and ![web](https://x.org/b.png)\n\n![gone](broken.png)\n');
    await open('/w/pics.md');
    await run(exportDocxAction);
    const [markdown, , pictures] = vi.mocked(backend.api.exportDocx).mock.lastCall ?? [];
    expect(markdown).toBe('Text ![one](export-image-0) and ![web](https://x.org/b.png)\n\n![gone](broken.png)\n');
    expect(pictures).toEqual([{ data: 'PNG800x400', width: 624, height: 312 }]);
  });
});


describe('the Word export of what the preview extends Markdown with', () => {
  beforeEach(() => {
    backend.api.exportDocx = vi.fn(async () => '/out/saved.docx');
    vi.useFakeTimers();
  });

  // The footnote extension keeps state from one lexing to the next: a lexing for the export
  // after the preview's own once threw a TypeError before the dialog.
  it.each([
    ['a footnote', 'Text[^1].\n\n[^1]: The note.\n'],
    ['an alert', '> [!NOTE]\n> Read this.\n'],
    ['both, twice over', '> [!TIP]\n> a[^n]\n\nb[^n]\n\n[^n]: N\n\n> [!WARNING]\n> w\n'],
  ])('%s reaches the back end unchanged', async (_label, text) => {
    backend.files.set('/w/extended.md', text);
    const opening = openFile('/w/extended.md');
    await vi.advanceTimersByTimeAsync(0);
    await opening;
    for (let round = 0; round < 2; round++) {
      const running = exportDocxAction();
      await vi.advanceTimersByTimeAsync(300);
      await running;
      expect(status()).toBe('Exported to saved.docx');
      expect(vi.mocked(backend.api.exportDocx).mock.lastCall?.[0]).toBe(text);
    }
  });
});
