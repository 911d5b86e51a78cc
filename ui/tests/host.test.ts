import { afterEach, describe, expect, it, vi } from 'vitest';
import { convertFileSrc, dispatch, invoke, listen, onDragDropEvent, setBeforeCloseHandler } from '../src/bridge/host';

/** Stands in for the native host: answers each bridge request with `reply`'s envelope. */
function fakeHost(reply: (request: unknown) => Promise<unknown>) {
  vi.stubGlobal('location', { protocol: 'tessoly:' });
  const requests: unknown[] = [];
  const fetchStub = vi.fn(async (url: string, init: RequestInit) => {
    expect(url).toBe('/bridge');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', 'X-Tessoly-Bridge': '1' });
    const request = JSON.parse(String(init.body));
    requests.push(request);
    const envelope = await reply(request);
    return { json: async () => envelope } as Response;
  });
  vi.stubGlobal('fetch', fetchStub);
  return requests;
}

afterEach(() => {
  vi.unstubAllGlobals();
  setBeforeCloseHandler(null);
});

describe('invoke', () => {
  it('posts the command and its arguments and resolves with the value', async () => {
    const requests = fakeHost(async () => ({ ok: true, value: { folder: '/w' } }));
    await expect(invoke('restore_folder', { folderPath: '/w' })).resolves.toEqual({ folder: '/w' });
    expect(requests).toEqual([{ cmd: 'restore_folder', args: { folderPath: '/w' }, id: expect.any(Number) }]);
  });

  describe('an envelope handed over apart from its response', () => {
    const receive = (id: number, envelope: unknown) => window.__tessolyHost!.receive(id, JSON.stringify(envelope));
    const marker = { ok: true, apart: true };
    const requestId = (request: unknown) => (request as { id: number }).id;

    it.each([
      ['before the marker', async (request: unknown) => (receive(requestId(request), { ok: true, value: 'big' }), marker)],
      [
        'after the marker',
        async (request: unknown) => {
          setTimeout(() => receive(requestId(request), { ok: true, value: 'big' }), 5);
          return marker;
        },
      ],
      [
        'with the marker never coming',
        async (request: unknown) => {
          receive(requestId(request), { ok: true, value: 'big' });
          return new Promise(() => {});
        },
      ],
    ])('resolves the call %s', async (_name, reply) => {
      fakeHost(reply);
      await expect(invoke('restore_folder')).resolves.toBe('big');
    });

    it('rejects with its bare error text', async () => {
      fakeHost(async (request) => (receive(requestId(request), { ok: false, error: 'No folder is currently open' }), marker));
      await expect(invoke('restore_folder')).rejects.toBe('No folder is currently open');
    });

    it('goes to its own request among several under way, and an unknown id is dropped', async () => {
      const pending: Array<{ request: unknown; answer: (envelope: unknown) => void }> = [];
      fakeHost((request) => new Promise((answer) => pending.push({ request, answer })));
      const first = invoke('read_file', { path: '/w/a.md' });
      const second = invoke('read_file', { path: '/w/b.md' });
      await vi.waitFor(() => expect(pending).toHaveLength(2));
      const [a, b] = pending;
      expect(requestId(a.request)).not.toBe(requestId(b.request));
      receive(requestId(a.request) + requestId(b.request) + 1, { ok: true, value: 'stray' });
      receive(requestId(b.request), { ok: true, value: 'b' });
      receive(requestId(a.request), { ok: true, value: 'a' });
      a.answer(marker);
      b.answer(marker);
      await expect(Promise.all([first, second])).resolves.toEqual(['a', 'b']);
    });
  });

  it('resolves a missing value as null', async () => {
    fakeHost(async () => ({ ok: true }));
    await expect(invoke('get_current_folder')).resolves.toBeNull();
  });

  it.each([
    ['an error envelope', async () => ({ ok: false, error: 'No folder is currently open' }), 'No folder is currently open'],
    ['a malformed reply', async () => 'nonsense', 'malformed reply from host'],
    ['a failed request', async () => Promise.reject(new TypeError('Load failed')), 'Load failed'],
  ])('rejects with a bare string for %s', async (_name, reply, text) => {
    fakeHost(reply);
    const failure = await invoke('read_file').catch((error: unknown) => error);
    expect(failure).toBe(text);
  });

  it('rejects with a text when the page runs without the host', async () => {
    await expect(invoke('get_settings')).rejects.toBe('host bridge unavailable');
  });
});

describe('events', () => {
  it('delivers the parsed payload to every listener of the exact name', async () => {
    const first = vi.fn();
    const second = vi.fn();
    const other = vi.fn();
    await listen('tree:update', first);
    await listen('tree:update', second);
    await listen('tree:updated', other);
    window.__tessolyHost!.dispatch('tree:update', '[{"name":"a"}]');
    expect(first).toHaveBeenCalledWith({ event: 'tree:update', payload: [{ name: 'a' }] });
    expect(second).toHaveBeenCalledTimes(1);
    expect(other).not.toHaveBeenCalled();
  });

  it('stops delivering after unlisten and drops a payload that is not JSON', async () => {
    const handler = vi.fn();
    const unlisten = await listen('file:modified', handler);
    dispatch('file:modified', 'not json');
    unlisten();
    dispatch('file:modified', '["/w/a.md"]');
    expect(handler).not.toHaveBeenCalled();
  });

  it('keeps delivering to the others when one listener throws', async () => {
    const after = vi.fn();
    const rejections: unknown[] = [];
    const onRejection = (reason: unknown) => rejections.push(reason);
    process.on('unhandledRejection', onRejection);
    await listen('menu:save', () => {
      throw new Error('boom');
    });
    await listen('menu:save', after);
    dispatch('menu:save', 'null');
    await new Promise((resolve) => setTimeout(resolve, 0));
    process.off('unhandledRejection', onRejection);
    expect(after).toHaveBeenCalled();
    expect(rejections).toHaveLength(1);
  });

  it('turns the host drag events into one drag-and-drop stream', async () => {
    const seen: unknown[] = [];
    const unlisten = await onDragDropEvent((event) => seen.push(event));
    dispatch('tessoly://drag-enter', '{"paths":["/x/a.md"],"position":{"x":1,"y":2}}');
    dispatch('tessoly://drag-leave', 'null');
    dispatch('tessoly://drag-drop', '{"paths":["/x/a.md", 5],"position":{"x":3,"y":4}}');
    unlisten();
    dispatch('tessoly://drag-over', '{"paths":[]}');
    expect(seen).toEqual([
      { type: 'enter', paths: ['/x/a.md'], position: { x: 1, y: 2 } },
      { type: 'leave', paths: [], position: null },
      { type: 'drop', paths: ['/x/a.md'], position: { x: 3, y: 4 } },
    ]);
  });
});

describe('window hooks', () => {
  it('runs the before-close work and settles even when it fails', async () => {
    const work = vi.fn(async (): Promise<'close' | 'stay'> => {
      throw 'disk full';
    });
    setBeforeCloseHandler(work);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(window.__tessolyHost!.beforeClose('session-end')).resolves.toBe('close');
    expect(work).toHaveBeenCalledWith('session-end');
  });

  it('passes on what the before-close work answers, and closes without any', async () => {
    setBeforeCloseHandler(async (mode) => (mode === 'ask' ? 'stay' : 'close'));
    await expect(window.__tessolyHost!.beforeClose('ask')).resolves.toBe('stay');
    setBeforeCloseHandler(null);
    await expect(window.__tessolyHost!.beforeClose('ask')).resolves.toBe('close');
  });

  it('serves local files under the asset origin with the path encoded', () => {
    expect(convertFileSrc('/w/my notes/a#1.png')).toBe('asset://localhost/%2Fw%2Fmy%20notes%2Fa%231.png');
  });
});
