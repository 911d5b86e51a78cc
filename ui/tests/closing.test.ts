import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend, setUpPage, type FakeBackend, type FakeComponents } from './helpers/fakes';
import { state } from '../src/state/ui-state';
import { markActiveEdited, openFile } from '../src/tabs/tabs';
import { ChoiceDialog } from '../src/dialogs/dialogs';
import { CLOSING_TEXTS, closeRequested, offerRecoveredTexts } from '../src/tabs/closing';
import { resetKeptUnsaved } from '../src/tabs/unsaved';

let backend: FakeBackend;
let components: FakeComponents;
let question: ChoiceDialog;

beforeEach(() => {
  backend = installFakeBackend({ '/w/a.md': 'A', '/w/b.md': 'B' });
  ({ components } = setUpPage());
  state.currentFolder = '/w';
  question = new ChoiceDialog();
  resetKeptUnsaved();
});

afterEach(() => {
  document.body.replaceChildren();
});

async function editTabs(...texts: [string, string][]): Promise<void> {
  for (const [path, text] of texts) {
    await openFile(path);
    components.editor.text = text;
    markActiveEdited(text);
  }
}

const choose = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('.dialog-overlay:not(.hidden) .dialog-footer button')].find((b) => b.textContent === label)!.click();

describe('closing the window', () => {
  it('saves every dirty tab and closes when all are on disk', async () => {
    await editTabs(['/w/a.md', 'A edited'], ['/w/b.md', 'B edited']);
    await expect(closeRequested('ask', question)).resolves.toBe('close');
    expect([backend.files.get('/w/a.md'), backend.files.get('/w/b.md')]).toEqual(['A edited', 'B edited']);
    // Nothing is left for the back end to keep.
    expect(vi.mocked(backend.api.keepUnsaved).mock.calls.at(-1)?.[0] ?? []).toEqual([]);
  });

  it('hands what it cannot save to the back end and closes when the session ends', async () => {
    await editTabs(['/w/a.md', 'A edited'], ['/w/b.md', 'B edited']);
    backend.failingWrites.set('/w/a.md', 'Operation not permitted (os error 1)');
    await expect(closeRequested('session-end', question)).resolves.toBe('close');
    expect(backend.api.keepUnsaved).toHaveBeenLastCalledWith([{ filePath: '/w/a.md', content: 'A edited' }]);
    expect(question.isOpen()).toBe(false);
  });

  it.each([
    ['Cancel', 'stay', 'A'],
    [CLOSING_TEXTS.closeWithout, 'close', 'A'],
  ])('asks about a file it cannot save; "%s" answers %s', async (label, answer, onDisk) => {
    await editTabs(['/w/a.md', 'A edited']);
    backend.failingWrites.set('/w/a.md', 'Operation not permitted (os error 1)');
    const closing = closeRequested('ask', question);
    await vi.waitFor(() => expect(question.isOpen()).toBe(true));
    expect(document.querySelector('.dialog-message')!.textContent).toContain(CLOSING_TEXTS.notSaved('a.md'));
    choose(label);
    await expect(closing).resolves.toBe(answer);
    expect(backend.files.get('/w/a.md')).toBe(onDisk);
    expect(state.tabs[0]).toMatchObject({ content: 'A edited', dirty: true });
  });

  it('saves a file it cannot save where the user chooses, then closes', async () => {
    await editTabs(['/w/a.md', 'A edited']);
    backend.failingWrites.set('/w/a.md', 'No space left on device (os error 28)');
    backend.api.saveUnsavedAs = vi.fn(async () => '/elsewhere/a.md');
    const closing = closeRequested('ask', question);
    await vi.waitFor(() => expect(question.isOpen()).toBe(true));
    choose(CLOSING_TEXTS.saveAs);
    await expect(closing).resolves.toBe('close');
    expect(backend.api.saveUnsavedAs).toHaveBeenCalledWith('A edited', 'a.md');
  });

  it('never writes a file whose change on disk is still being asked about', async () => {
    await editTabs(['/w/a.md', 'A mine']);
    state.tabs[0].openChangeQuestions = 1;
    await expect(closeRequested('session-end', question)).resolves.toBe('close');
    expect(backend.api.writeFile).not.toHaveBeenCalled();
    expect(backend.api.keepUnsaved).toHaveBeenLastCalledWith([{ filePath: '/w/a.md', content: 'A mine' }]);
  });
});

describe('texts kept from before', () => {
  it('restores them into their tabs as unsaved edits, then forgets them', async () => {
    backend.api.recoveredUnsaved = vi.fn(async () => ({ texts: [{ filePath: '/w/b.md', content: 'B kept' }], from: 'previous-run' as const }));
    const offer = offerRecoveredTexts(question);
    await vi.waitFor(() => expect(question.isOpen()).toBe(true));
    expect(document.querySelector('.dialog-message')!.textContent).toBe(CLOSING_TEXTS.previousRun(['b.md']));
    choose(CLOSING_TEXTS.restore);
    await offer;
    expect(state.tabs.find((tab) => tab.filePath === '/w/b.md')).toMatchObject({ content: 'B kept', dirty: true });
    expect(components.editor.text).toBe('B kept');
    expect(backend.api.forgetRecovered).toHaveBeenCalled();
    expect(backend.files.get('/w/b.md')).toBe('B');
  });

  it('offers a text whose document cannot be opened any more to be saved elsewhere', async () => {
    backend.api.recoveredUnsaved = vi.fn(async () => ({ texts: [{ filePath: '/w/gone.md', content: 'kept' }], from: 'page-stopped' as const }));
    backend.api.saveUnsavedAs = vi.fn(async () => '/elsewhere/gone.md');
    const offer = offerRecoveredTexts(question);
    await vi.waitFor(() => expect(question.isOpen()).toBe(true));
    choose(CLOSING_TEXTS.restore);
    await offer;
    expect(backend.api.saveUnsavedAs).toHaveBeenCalledWith('kept', 'gone.md');
  });

  it('keeps them for next time when the offer is dismissed, and drops them when discarded', async () => {
    backend.api.recoveredUnsaved = vi.fn(async () => ({ texts: [{ filePath: '/w/a.md', content: 'kept' }], from: 'previous-run' as const }));
    let offer = offerRecoveredTexts(question);
    await vi.waitFor(() => expect(question.isOpen()).toBe(true));
    choose('Cancel');
    await offer;
    expect(backend.api.forgetRecovered).not.toHaveBeenCalled();
    offer = offerRecoveredTexts(question);
    await vi.waitFor(() => expect(question.isOpen()).toBe(true));
    choose(CLOSING_TEXTS.discard);
    await offer;
    expect(backend.api.forgetRecovered).toHaveBeenCalled();
    expect(state.tabs).toEqual([]);
  });
});
