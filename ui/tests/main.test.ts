import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { createApi } from '../src/bridge/api-bridge';
import { dispatch } from '../src/bridge/host';
import { resetUiState, state } from '../src/state/ui-state';
import { DEFAULT_SETTINGS } from '../src/common/text-utils';

// The page's own editor and preview are exercised by their own tests; here they are
// stand-ins that record what the start-up wiring asks of them.
const editorText = { value: '' };
vi.mock('../src/editor', () => ({
  Editor: class {
    changeCallback: ((text: string) => void) | null = null;
    constructor(parent: HTMLElement) {
      parent.dataset.mounted = 'editor';
    }
    whenReady() {
      return Promise.resolve();
    }
    setContent(text: string) {
      editorText.value = text;
    }
    getContent() {
      return editorText.value;
    }
    onContentChange(callback: (text: string) => void) {
      this.changeCallback = callback;
      (globalThis as Record<string, unknown>).typeInEditor = (text: string) => {
        editorText.value = text;
        callback(text);
      };
    }
    wordCount() {
      return editorText.value.split(/\s+/).filter(Boolean).length;
    }
    onCursorChange() {}
    updateSettings() {}
    onScroll() {}
    scrollToLine() {}
    placeCursorAtLine() {}
    getTopLine() {
      return 1;
    }
    insertAtCursor() {}
    onImagePaste() {}
    focus() {}
  },
}));
const previewCalls: {
  render: [string, string][];
  scheduled: [string, string][];
  checkbox: ((index: number, checked: boolean) => void) | null;
} = {
  render: [],
  scheduled: [],
  checkbox: null,
};
vi.mock('../src/preview', () => ({
  Preview: class {
    render(text: string, folder: string) {
      previewCalls.render.push([text, folder]);
    }
    async whenShown() {}
    async warmUp() {}
    scheduleRender(text: string, folder: string) {
      previewCalls.scheduled.push([text, folder]);
    }
    scrollToLine() {}
    onScroll() {}
    onCheckboxToggle(callback: (index: number, checked: boolean) => void) {
      previewCalls.checkbox = callback;
    }
    getHtml() {
      return '';
    }
    clear() {}
  },
  setupPreviewLinks: () => {},
  setupSplitScrollSync: () => {},
}));

const pageHtml = readFileSync(resolve(__dirname, '../index.html'), 'utf8');
const bodyHtml = pageHtml.slice(pageHtml.indexOf('<body>') + 6, pageHtml.indexOf('<script src='));

interface Backend {
  calls: { cmd: string; args: Record<string, unknown> }[];
  files: Map<string, string>;
  session: Record<string, unknown>;
  settings: typeof DEFAULT_SETTINGS;
}

let backend: Backend;
let slowRestore = false;

function installBackend(): void {
  backend = {
    calls: [],
    files: new Map([
      ['/w/a.md', '- [ ] one\n- [ ] two'],
      ['/w/b.md', 'B'],
      ['/w/c.md', 'C'],
    ]),
    session: { lastFolder: null, lastFile: null, viewMode: 'split', expandedDirs: [], sidebarMode: 'tree', flatSortOrder: 'name' },
    settings: { ...DEFAULT_SETTINGS, defaultViewMode: 'preview', theme: 'kelvane-dark' },
  };
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    get_settings: () => backend.settings,
    get_session: () => backend.session,
    list_fonts: () => ['Consolas'],
    restore_folder: (args) => {
      const reply = { folder: args.folderPath, tree: [] };
      return slowRestore ? new Promise((resolve) => setTimeout(() => resolve(reply), 1000)) : reply;
    },
    read_file: (args) => {
      const content = backend.files.get(String(args.filePath));
      if (content === undefined) throw 'not found';
      return { content, warning: null };
    },
    write_file: (args) => void backend.files.set(String(args.filePath), String(args.content)),
    set_session: () => null,
    set_zen_mode: () => null,
    gist_auth_status: () => ({ signedIn: false, username: null }),
    keep_unsaved: () => null,
    recovered_unsaved: () => ({ texts: [], from: null }),
    forget_recovered: () => null,
  };
  const invoke = async (cmd: string, args: Record<string, unknown>) => {
    backend.calls.push({ cmd, args });
    const answer = answers[cmd];
    if (!answer) throw `command ${cmd} not found`;
    return answer(args);
  };
  window.api = createApi(invoke as never);
}

const commands = (): string[] => backend.calls.map((call) => call.cmd);

async function start(): Promise<void> {
  const { startApp } = await import('../src/shell/main');
  await startApp();
}

beforeEach(() => {
  vi.useFakeTimers();
  resetUiState();
  document.body.innerHTML = bodyHtml;
  document.documentElement.removeAttribute('data-theme');
  editorText.value = '';
  previewCalls.render = [];
  previewCalls.scheduled = [];
  slowRestore = false;
  installBackend();
});

afterEach(() => {
  vi.useRealTimers();
});

// The first start pays for loading the page's modules, seconds on a loaded machine; a start cut
// off by the test's time-out would go on into the next test and be counted there.
describe('startApp', { timeout: 30_000 }, () => {
  it('without a remembered folder shows the no-folder panel in the default view mode and fades in', async () => {
    await start();
    expect(commands().slice(0, 3)).toEqual(['get_settings', 'get_session', 'list_fonts']);
    expect(document.getElementById('content')!.dataset.view).toBe('preview');
    expect(document.getElementById('empty-no-folder')!.style.display).toBe('');
    expect(document.getElementById('empty-folder-open')!.style.display).toBe('none');
    expect(document.getElementById('app')!.classList.contains('ready')).toBe(true);
    // Nothing to restore: the start is over, and the status line says so.
    expect(document.getElementById('status-message')!.textContent).toBe('Ready');
    expect(document.documentElement.dataset.theme).toBe('kelvane-dark');
    expect(localStorage.getItem('tessoly-theme')).toBe('kelvane-dark');
    expect(document.getElementById('editor-pane')!.dataset.mounted).toBe('editor');
  });

  it('asks for the gist connection with the settings, the session and the fonts, once', async () => {
    await start();
    expect(commands().slice(0, 4)).toEqual(['get_settings', 'get_session', 'list_fonts', 'gist_auth_status']);
    expect(commands().filter((cmd) => cmd === 'gist_auth_status')).toHaveLength(1);
  });

  it('starts without gists when the gist connection cannot be asked for, reporting nothing', async () => {
    // The failure comes before the settings do, and waits unhandled by the restore meanwhile.
    vi.useRealTimers();
    const unhandled: unknown[] = [];
    const onUnhandled = (reason: unknown) => unhandled.push(reason);
    process.on('unhandledRejection', onUnhandled);
    const api = window.api;
    window.api = {
      ...api,
      getSettings: () => new Promise((resolve) => setTimeout(() => resolve(backend.settings), 20)),
      gistAuthStatus: () => Promise.reject('command gist_auth_status not found'),
    };
    try {
      await start();
    } finally {
      process.off('unhandledRejection', onUnhandled);
    }
    expect(unhandled).toEqual([]);
    expect(document.getElementById('app')!.classList.contains('ready')).toBe(true);
    // Nothing to restore: the start is over, and the status line says so.
    expect(document.getElementById('status-message')!.textContent).toBe('Ready');
  });

  it('restores the remembered folder with the session\u2019s view mode and stores no half-restored session', async () => {
    backend.session = { ...backend.session, lastFolder: '/w', openTabs: [{ filePath: '/w/b.md', scrollTop: 0 }] };
    // The folder takes longer to come back than the session-save delay.
    slowRestore = true;
    const started = start();
    await vi.advanceTimersByTimeAsync(2000);
    await started;
    expect(document.getElementById('content')!.dataset.view).toBe('split');
    expect(state.tabs.map((tab) => tab.filePath)).toEqual(['/w/b.md']);
    expect(commands()).not.toContain('set_session');
  });

  it('autosaves what is typed and renders it in the split view', async () => {
    backend.session = { ...backend.session, lastFolder: '/w', viewMode: 'split', openTabs: [{ filePath: '/w/b.md', scrollTop: 0 }] };
    await start();
    (globalThis as unknown as { typeInEditor: (text: string) => void }).typeInEditor('B typed');
    // Typing reaches the preview in the next frame, after the editor has drawn it.
    expect(previewCalls.scheduled.at(-1)).toEqual(['B typed', '/w']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(backend.files.get('/w/b.md')).toBe('B typed');
  });

  it('writes a ticked preview checkbox back into the source', async () => {
    backend.session = { ...backend.session, lastFolder: '/w', viewMode: 'preview', openTabs: [{ filePath: '/w/a.md', scrollTop: 0 }] };
    await start();
    previewCalls.checkbox!(1, true);
    expect(editorText.value).toBe('- [ ] one\n- [x] two');
    expect(state.tabs[0].dirty).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(backend.files.get('/w/a.md')).toBe('- [ ] one\n- [x] two');
  });

  it('applies a menu view mode only when it is one', async () => {
    await start();
    dispatch('menu:view-mode', '"edit"');
    expect(document.getElementById('content')!.dataset.view).toBe('edit');
    dispatch('menu:view-mode', '"sideways"');
    expect(document.getElementById('content')!.dataset.view).toBe('edit');
  });

  it('saves every dirty tab before the window closes', async () => {
    backend.session = {
      ...backend.session,
      lastFolder: '/w',
      openTabs: [
        { filePath: '/w/b.md', scrollTop: 0 },
        { filePath: '/w/c.md', scrollTop: 0 },
      ],
    };
    await start();
    (globalThis as unknown as { typeInEditor: (text: string) => void }).typeInEditor('B edited');
    document.querySelectorAll<HTMLElement>('.tab')[1].dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
    (globalThis as unknown as { typeInEditor: (text: string) => void }).typeInEditor('C edited');
    await expect(window.__tessolyHost!.beforeClose('ask')).resolves.toBe('close');
    expect(backend.files.get('/w/b.md')).toBe('B edited');
    expect(backend.files.get('/w/c.md')).toBe('C edited');
  });

  it('opens dropped Markdown files and ignores the rest', async () => {
    backend.session = { ...backend.session, lastFolder: '/w' };
    await start();
    dispatch('tessoly://drag-over', '{"paths":[],"position":{"x":0,"y":0}}');
    expect(document.getElementById('app')!.classList.contains('drag-over')).toBe(true);
    dispatch('tessoly://drag-drop', '{"paths":["/w/a.md","/w/b.md","/w/c.md","/w/pic.png"],"position":{"x":0,"y":0}}');
    await vi.advanceTimersByTimeAsync(0);
    expect(document.getElementById('app')!.classList.contains('drag-over')).toBe(false);
    expect(state.tabs.map((tab) => tab.filePath).sort()).toEqual(['/w/a.md', '/w/b.md', '/w/c.md']);
  });

  it('still starts when the installed fonts cannot be listed', async () => {
    const api = window.api;
    window.api = { ...api, listFonts: async () => Promise.reject('command list_fonts not found') };
    await start();
    expect(state.systemFonts).toEqual([]);
    expect(document.getElementById('app')!.classList.contains('ready')).toBe(true);
  });

  it('shows the watch limit in the status line with the setting that raises it', async () => {
    await start();
    dispatch('watch:limit-reached', '{"setting":"fs.inotify.max_user_watches"}');
    expect(document.getElementById('status-message')!.textContent).toBe(
      "Changes in part of this folder are not followed: the system's limit on watched folders (fs.inotify.max_user_watches) is reached",
    );
  });

  it('keeps the watch limit told while the session is restored in the status line, over the tabs it opens', async () => {
    backend.session = { ...backend.session, lastFolder: '/w', openTabs: [{ filePath: '/w/b.md', scrollTop: 0 }] };
    const api = window.api;
    window.api = {
      ...api,
      restoreFolder: async (...args: Parameters<typeof api.restoreFolder>) => {
        const restored = await api.restoreFolder(...args);
        dispatch('watch:limit-reached', '{"setting":"fs.inotify.max_user_watches"}');
        return restored;
      },
    };
    await start();
    expect(state.tabs.map((tab) => tab.filePath)).toEqual(['/w/b.md']);
    expect(document.getElementById('status-message')!.textContent).toMatch(/^Changes in part of this folder are not followed/);
  });

  it('starts without the folder when its restore is refused, and says why', async () => {
    backend.session = { ...backend.session, lastFolder: '/w/a.md', openTabs: [{ filePath: '/w/b.md', scrollTop: 0 }] };
    const api = window.api;
    window.api = { ...api, restoreFolder: async () => Promise.reject('Path is not a directory') };
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await start();
    expect(warned).toHaveBeenCalled();
    expect(state.currentFolder).toBeNull();
    expect(state.tabs).toEqual([]);
    expect(document.getElementById('app')!.classList.contains('ready')).toBe(true);
    expect(document.getElementById('status-message')!.textContent).toBe('The last folder was not opened: Path is not a directory');
  });

  it.each([
    ['a rejection with a text', Object.assign(new Event('unhandledrejection'), { reason: 'boom' }), 'An unexpected error occurred: boom'],
    ['a thrown error', Object.assign(new Event('error'), { error: new TypeError("undefined is not an object (evaluating 'A.raw')\n  at x") }),
      "An unexpected error occurred: undefined is not an object (evaluating 'A.raw')"],
    ['a failure that says nothing', Object.assign(new Event('unhandledrejection'), { reason: '' }), 'An unexpected error occurred'],
  ])('names %s in the status line and logs it whole', async (_name, event, shown) => {
    await start();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.dispatchEvent(event);
    expect(document.getElementById('status-message')!.textContent).toBe(shown);
    expect(logged).toHaveBeenCalled();
  });

});
