import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ConfirmDialog, PromptDialog } from '../src/dialogs/dialogs';
import { ACCIDENTAL_PRESS_MS, ExternalChangeDialog } from '../src/tabs/change-dialogs';

beforeEach(() => {
  document.body.innerHTML = '';
});

const escape = (target: EventTarget = document): void => {
  target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
};

describe('PromptDialog', () => {
  it('answers the field text on Enter, and the proposal is shown selected', async () => {
    const dialog = new PromptDialog();
    const answer = dialog.prompt('New File', 'untitled.md');
    const input = document.querySelector<HTMLInputElement>('.dialog-input')!;
    expect(input.value).toBe('untitled.md');
    input.value = 'notes.md';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await expect(answer).resolves.toBe('notes.md');
    expect(document.querySelector('.dialog-overlay')!.classList.contains('hidden')).toBe(true);
  });

  it('selects the given leading part of the proposal, or all of it', async () => {
    const dialog = new PromptDialog();
    const input = (): HTMLInputElement => document.querySelector<HTMLInputElement>('.dialog-input')!;
    void dialog.prompt('Rename File', 'notes.md', undefined, 5);
    expect([input().selectionStart, input().selectionEnd]).toEqual([0, 5]);
    void dialog.prompt('New File', 'untitled.md');
    expect([input().selectionStart, input().selectionEnd]).toEqual([0, 11]);
  });

  it.each([
    ['empty', ''],
    ['blanks only', '   '],
    ['a tab and a blank', '\t '],
  ])('refuses an answer that is %s and stays open until a name is typed', async (_name, blank) => {
    const dialog = new PromptDialog();
    const answer = dialog.prompt('New File', 'untitled.md');
    const input = document.querySelector<HTMLInputElement>('.dialog-input')!;
    input.value = blank;
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    document.querySelector<HTMLElement>('.btn-primary')!.click();
    expect(document.querySelector('.dialog-overlay')!.classList.contains('hidden')).toBe(false);
    expect(input.getAttribute('aria-invalid')).toBe('true');
    input.value = 'notes';
    document.querySelector<HTMLElement>('.btn-primary')!.click();
    await expect(answer).resolves.toBe('notes');
  });

  it.each([
    ['Escape', () => escape()],
    ['the close button', () => document.querySelector<HTMLElement>('.dialog-close')!.click()],
    ['Cancel', () => document.querySelector<HTMLElement>('.btn-secondary')!.click()],
    ['the dimmed area', () => document.querySelector('.dialog-overlay')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))],
  ])('answers null when dismissed by %s', async (_name, dismiss) => {
    const answer = new PromptDialog().prompt('Rename File', 'a.md');
    dismiss();
    await expect(answer).resolves.toBeNull();
  });
});

describe('ConfirmDialog', () => {
  it('answers true on the confirm button and false on Escape', async () => {
    const dialog = new ConfirmDialog();
    const yes = dialog.confirm('Delete File', 'Delete "<b>x</b>"? This cannot be undone.');
    expect(document.querySelector('.dialog-message')!.textContent).toBe('Delete "<b>x</b>"? This cannot be undone.');
    expect(document.querySelector('b')).toBeNull();
    document.querySelector<HTMLElement>('.btn-danger')!.click();
    await expect(yes).resolves.toBe(true);
    const no = dialog.confirm('Delete File', 'Sure?');
    escape();
    await expect(no).resolves.toBe(false);
  });
});

describe('ExternalChangeDialog', () => {
  it.each([
    ['Reload', 'reload'],
    ['Keep Mine', 'keep'],
    ['Cancel', null],
  ])('answers %s with %j', async (label, expected) => {
    const dialog = new ExternalChangeDialog();
    const answer = dialog.open('notes.md');
    const button = Array.from(document.querySelectorAll<HTMLElement>('.change-bar-actions button')).find((b) => b.textContent === label)!;
    button.click();
    await expect(answer).resolves.toBe(expected);
  });

  it('leaves the focus where it was and takes no press that began as it appeared', async () => {
    const field = document.createElement('textarea');
    document.body.appendChild(field);
    field.focus();
    vi.spyOn(performance, 'now').mockReturnValue(1000);
    const dialog = new ExternalChangeDialog();
    const answer = dialog.open('notes.md');
    expect(document.activeElement).toBe(field);
    const reload = Array.from(document.querySelectorAll<HTMLElement>('.change-bar-actions button')).find((b) => b.textContent === 'Reload')!;
    const pressAt = (timeStamp: number) => {
      const press = new PointerEvent('pointerdown', { bubbles: true });
      Object.defineProperty(press, 'timeStamp', { value: timeStamp });
      reload.dispatchEvent(press);
      reload.click();
    };
    pressAt(1000 + ACCIDENTAL_PRESS_MS / 2);
    expect(dialog.isOpen()).toBe(true);
    pressAt(1000 + ACCIDENTAL_PRESS_MS * 2);
    await expect(answer).resolves.toBe('reload');
    expect(document.activeElement).toBe(field);
    field.remove();
  });

  it.each([
    ['modified', '"notes.md" has been modified outside the editor.', ['Cancel', 'Keep Mine', 'Reload']],
    ['gone', '"notes.md" has been deleted or moved outside the editor.', ['Cancel', 'Keep Mine']],
  ] as const)('says the file was %s and offers only what can be done', async (change, said, buttons) => {
    const dialog = new ExternalChangeDialog();
    void dialog.open('notes.md', change);
    expect(document.querySelector('.change-bar-message')!.textContent).toContain(said);
    const labels = Array.from(document.querySelectorAll('.change-bar-actions button')).map((button) => button.textContent);
    expect(labels).toEqual(buttons);
  });

  it('names the file as text and answers null on Escape inside it', async () => {
    const dialog = new ExternalChangeDialog();
    const answer = dialog.open('<img src=x>.md');
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('.change-bar-message')!.textContent).toContain('"<img src=x>.md" has been modified outside the editor.');
    escape(document.querySelector('[aria-label="File changed externally"]')!);
    await expect(answer).resolves.toBeNull();
  });
});
