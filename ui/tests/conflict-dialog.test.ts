import { beforeEach, describe, expect, it } from 'vitest';
import { ConflictDialog } from '../src/gists';
import { clickConflictButton, conflictDialog } from './helpers/gists';

beforeEach(() => {
  document.body.innerHTML = '';
});

describe('ConflictDialog', () => {
  it('asks with the file name quoted and answers by its buttons', async () => {
    const dialog = new ConflictDialog();
    for (const [label, answer] of [['Keep Local', 'local'], ['Use Remote', 'remote'], ['Cancel', null]] as const) {
      const pending = dialog.open('a.md, <b>.md');
      const shown = conflictDialog()!;
      expect(shown.getAttribute('role')).toBe('dialog');
      expect(shown.querySelector('.dialog-title')!.textContent).toBe('Sync Conflict');
      expect(shown.querySelector('.dialog-message')!.textContent).toBe(
        '"a.md, <b>.md" has been modified both locally and on GitHub. Which version do you want to keep?',
      );
      expect(shown.querySelector('.dialog-message b')).toBeNull();
      expect([...shown.querySelectorAll('.dialog-footer button')].map((b) => b.textContent)).toEqual(['Cancel', 'Use Remote', 'Keep Local']);
      expect(shown.querySelector('.btn-primary')!.textContent).toBe('Keep Local');
      clickConflictButton(label);
      await expect(pending).resolves.toBe(answer);
      expect(conflictDialog()).toBeNull();
    }
  });

  it('answers null on Escape', async () => {
    const pending = new ConflictDialog().open('a.md');
    conflictDialog()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await expect(pending).resolves.toBeNull();
  });
});
