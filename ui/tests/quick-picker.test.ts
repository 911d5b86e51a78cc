import { beforeEach, describe, expect, it, vi } from 'vitest';
import { QuickPicker } from '../src/tools/quick-picker';
import type { PickerItem } from '../src/state';

let picker: QuickPicker;
let chosen: ReturnType<typeof vi.fn<(item: PickerItem) => void>>;

const items = (labels: string[]): PickerItem[] => labels.map((label, index) => ({ label, description: `d${index}`, data: index }));
const input = () => document.querySelector<HTMLInputElement>('input.quick-picker-input')!;
const labels = () => [...document.querySelectorAll('.quick-picker-item .quick-picker-label')].map((row) => row.textContent);
const selected = () => document.querySelector('.quick-picker-item.selected .quick-picker-label')?.textContent;

function type(text: string): void {
  input().value = text;
  input().dispatchEvent(new Event('input'));
}

function press(key: string, init: KeyboardEventInit = {}): void {
  input().dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
}

beforeEach(() => {
  document.body.innerHTML = '<div id="quick-picker"></div>';
  picker = new QuickPicker(document.getElementById('quick-picker')!);
  chosen = vi.fn();
  picker.onSelect(chosen);
});

describe('quick picker', () => {
  it('is hidden until shown and carries its classes', () => {
    const host = document.getElementById('quick-picker')!;
    expect(host.className).toBe('quick-picker-overlay hidden');
    picker.show(items(['a.md']), 'Open file...');
    expect(picker.isVisible()).toBe(true);
    expect(input().placeholder).toBe('Open file...');
    expect(document.querySelector('.quick-picker-desc')!.textContent).toBe('d0');
  });

  it.each([
    ['capitals find lower case in the middle of a word', 'READ', ['readme.md', 'unread.md', 'Already.md']],
    ['substring, tree order kept', 'ad', ['readme.md', 'unread.md', 'Already.md']],
    ['no match gives an empty list', 'zzz', []],
    ['the filter is not trimmed', ' r', []],
  ])('%s', (_name, filter, expected) => {
    picker.show(items(['readme.md', 'notes.md', 'unread.md', 'Already.md']), 'Open file...');
    type(filter);
    expect(labels()).toEqual(expected);
  });

  it('shows only the first 80 of 200 items for an empty filter', () => {
    picker.show(items(Array.from({ length: 200 }, (_, i) => `file${i}.md`)), 'Open file...');
    expect(labels()).toHaveLength(80);
    expect(labels()[79]).toBe('file79.md');
  });

  it('wraps the selection at both ends and chooses with Enter', () => {
    picker.show(items(['a', 'b', 'c']), 'x');
    press('ArrowUp');
    expect(selected()).toBe('c');
    press('ArrowDown');
    expect(selected()).toBe('a');
    press('ArrowDown');
    press('Enter');
    expect(chosen).toHaveBeenCalledWith(expect.objectContaining({ label: 'b' }));
    expect(picker.isVisible()).toBe(false);
  });

  it('leaves Enter to an input method while it composes', () => {
    picker.show(items(['a']), 'x');
    press('Enter', { isComposing: true });
    expect(chosen).not.toHaveBeenCalled();
    expect(picker.isVisible()).toBe(true);
  });

  it('does nothing on keys with an empty list, and Escape hides', () => {
    picker.show([], 'x');
    press('ArrowDown');
    press('Enter');
    expect(chosen).not.toHaveBeenCalled();
    press('Escape');
    expect(picker.isVisible()).toBe(false);
  });

  it('indents rows and chooses a clicked row', () => {
    picker.show([{ label: 'A', data: 1 }, { label: 'B', indent: 2, data: 2 }], 'x');
    const rows = document.querySelectorAll<HTMLElement>('.quick-picker-item');
    expect(rows[0].style.paddingLeft).toBe('');
    expect(rows[1].style.paddingLeft).toBe('48px');
    rows[1].querySelector<HTMLElement>('.quick-picker-label')!.click();
    expect(chosen).toHaveBeenCalledWith({ label: 'B', indent: 2, data: 2 });
  });

  it('puts labels in as text', () => {
    picker.show(items(['<img src=x onerror=alert(1)>']), 'x');
    expect(document.querySelector('.quick-picker-item img')).toBeNull();
    expect(labels()).toEqual(['<img src=x onerror=alert(1)>']);
  });
});
