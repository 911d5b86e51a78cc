import { describe, expect, it, vi } from 'vitest';
import { createApi, menuPayloadArguments } from '../src/bridge/api-bridge';
import type { EventHandler } from '../src/bridge/host';

function recordingApi() {
  const invoke = vi.fn(async () => null);
  const handlers = new Map<string, EventHandler>();
  let finishRegistration: () => void = () => {};
  const registered = new Promise<void>((resolve) => (finishRegistration = resolve));
  const unlisten = vi.fn();
  const listen = vi.fn(async (name: string, handler: EventHandler) => {
    handlers.set(name, handler);
    await registered;
    return unlisten;
  });
  const api = createApi(invoke as never, listen as never);
  return { api, invoke, handlers, unlisten, finishRegistration };
}

describe('commands', () => {
  it.each([
    ['openFolder', [], 'open_folder', {}],
    ['moveFile', ['/w/a.md', '/w/d', false], 'move_file', { sourcePath: '/w/a.md', destinationDir: '/w/d', overwrite: false }],
    ['repairLinks', ['/o', '/n', ['/w/a.md']], 'repair_links', { oldPath: '/o', newPath: '/n', filePaths: ['/w/a.md'] }],
    ['gistCreate', ['d', false, 'untitled.md', ''], 'gist_create', { description: 'd', public: false, filename: 'untitled.md', content: '' }],
    ['exportDocx', ['# x', 'a.docx', []], 'export_docx', { markdownContent: '# x', defaultName: 'a.docx', images: [] }],
    ['saveImage', ['/w', 'QUJD'], 'save_image', { dirPath: '/w', imageBase64: 'QUJD' }],
  ])('%s sends %s', async (method, args, command, keys) => {
    const { api, invoke } = recordingApi();
    await (api as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[method](...args);
    expect(invoke).toHaveBeenCalledWith(command, keys);
  });
});

describe('subscribers', () => {
  it.each([
    ['a list is spread', [1, 2], [1, 2]],
    ['one value is passed alone', 'split', ['split']],
    ['null passes nothing', null, []],
    ['absent passes nothing', undefined, []],
  ])('menu payload: %s', (_name, payload, expected) => {
    expect(menuPayloadArguments(payload)).toEqual(expected);
  });

  it('calls a menu handler with the view mode and a plain menu handler with nothing', () => {
    const { api, handlers } = recordingApi();
    const viewMode = vi.fn();
    const save = vi.fn();
    api.onMenuAction('view-mode', viewMode);
    api.onMenuAction('save', save);
    handlers.get('menu:view-mode')!({ event: 'menu:view-mode', payload: 'split' });
    handlers.get('menu:save')!({ event: 'menu:save', payload: null });
    expect(viewMode).toHaveBeenCalledWith('split');
    expect(save).toHaveBeenCalledWith();
  });

  it('removes a listener whose unsubscribe came before its registration finished', async () => {
    const { api, unlisten, finishRegistration } = recordingApi();
    const unsubscribe = api.onTreeUpdate(() => {});
    unsubscribe();
    expect(unlisten).not.toHaveBeenCalled();
    finishRegistration();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it('hands the gist-synced handler no payload', () => {
    const { api, handlers } = recordingApi();
    const synced = vi.fn();
    api.onGistSynced(synced);
    handlers.get('gist:synced')!({ event: 'gist:synced', payload: { ignored: true } });
    expect(synced).toHaveBeenCalledWith();
  });
});

describe('the workspace tree', () => {
  // As the back end sends it: names only.
  const sent = () => [
    { name: 'notes', type: 'directory', children: [{ name: 'a.md', type: 'file', modifiedAt: 1500 }] },
    { name: 'empty', type: 'directory', children: [] },
    { name: 'b.md', type: 'file' },
  ];
  const withPathsUnder = (top: string, sub: string) => [
    { name: 'notes', path: `${top}notes`, type: 'directory', children: [{ name: 'a.md', path: `${sub}a.md`, type: 'file', modifiedAt: 1500 }] },
    { name: 'empty', path: `${top}empty`, type: 'directory', children: [] },
    { name: 'b.md', path: `${top}b.md`, type: 'file' },
  ];

  it.each([
    ['a folder', '/w', '/w/', '/w/notes/'],
    ['a folder named with a trailing slash', '/w/', '/w/', '/w/notes/'],
    ['the root', '/', '/', '/notes/'],
  ])('gets each path back, joined as the back end joins them, in %s', async (_name, folder, top, sub) => {
    for (const method of ['openFolder', 'restoreFolder'] as const) {
      const { api, invoke } = recordingApi();
      invoke.mockResolvedValueOnce({ folder, tree: sent() } as never);
      await expect(api[method](folder)).resolves.toEqual({ folder, tree: withPathsUnder(top, sub) });
    }
  });

  it('hears "tree:update" in the folder opened last, and none before a folder is open', async () => {
    const { api, invoke, handlers } = recordingApi();
    const trees: unknown[] = [];
    api.onTreeUpdate((tree) => trees.push(tree));
    const update = () => handlers.get('tree:update')!({ event: 'tree:update', payload: sent() });
    update();
    expect(trees).toEqual([]);
    invoke.mockResolvedValueOnce({ folder: '/w', tree: [] } as never);
    await api.restoreFolder('/w');
    update();
    invoke.mockResolvedValueOnce(null as never); // the folder dialog cancelled
    await api.openFolder();
    update();
    invoke.mockResolvedValueOnce({ folder: '/other', tree: [] } as never);
    await api.openFolder();
    update();
    expect(trees).toEqual([withPathsUnder('/w/', '/w/notes/'), withPathsUnder('/w/', '/w/notes/'),
      withPathsUnder('/other/', '/other/notes/')]);
  });
});
