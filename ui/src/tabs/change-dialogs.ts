// Asks what to do with a file that changed on disk while its tab holds unsaved edits. The
// question comes while the user may be typing, so it is a bar above the document that never
// takes the focus: keys typed meanwhile go on reaching the editor, and no key chooses for the
// user. Only a click on one of its buttons answers.
import { PendingAnswer } from '../dialogs';

export type ExternalChangeAnswer = 'reload' | 'keep' | null;

/** What happened to the file: its text changed, or its name no longer holds it. */
export type ExternalChange = 'modified' | 'gone';

interface ChoiceSpec {
  text: string;
  className: string;
  answer: ExternalChangeAnswer;
}

const CANCEL: ChoiceSpec = { text: 'Cancel', className: 'btn btn-secondary', answer: null };
const KEEP: ChoiceSpec = { text: 'Keep Mine', className: 'btn btn-secondary', answer: 'keep' };
const RELOAD: ChoiceSpec = { text: 'Reload', className: 'btn btn-primary', answer: 'reload' };

/** A file that is gone has nothing to reload; keeping the edits writes them back under its name. */
const CHOICES: Record<ExternalChange, ChoiceSpec[]> = {
  modified: [CANCEL, KEEP, RELOAD],
  gone: [CANCEL, { ...KEEP, className: 'btn btn-primary' }],
};

/**
 * A press this soon after the bar appeared was aimed at what stood there before it (the
 * bar pushes the document down), so it answers nothing.
 */
export const ACCIDENTAL_PRESS_MS = 400;

const CHANGE_TEXTS: Record<ExternalChange, string> = {
  modified: 'has been modified outside the editor',
  gone: 'has been deleted or moved outside the editor',
};

function changeMessage(name: string, change: ExternalChange): string {
  return `"${name}" ${CHANGE_TEXTS[change]}. You have unsaved changes. What would you like to do?`;
}

export class ExternalChangeDialog {
  readonly bar: HTMLDivElement;
  private readonly pending = new PendingAnswer<ExternalChangeAnswer>(null, () => this.bar.classList.add('hidden'));
  private shownAt = 0;

  /** The bar goes into `host` before `before` (at its end when null). */
  constructor(host: HTMLElement = document.body, before: Element | null = null) {
    this.bar = document.createElement('div');
    this.bar.className = 'change-bar hidden';
    this.bar.setAttribute('role', 'dialog');
    this.bar.setAttribute('aria-modal', 'false');
    this.bar.setAttribute('aria-label', 'File changed externally');
    host.insertBefore(this.bar, before);
    this.bar.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') this.pending.give(null);
    });
  }

  /** Shows the question for one file name and its change; answers "reload", "keep" or null. */
  open(name: string, change: ExternalChange = 'modified'): Promise<ExternalChangeAnswer> {
    const answered = this.pending.ask();
    this.bar.replaceChildren(...this.buildContent(name, change));
    this.bar.classList.remove('hidden');
    this.shownAt = performance.now();
    return answered;
  }

  /** Whether a question is shown. */
  isOpen(): boolean {
    return this.pending.waiting;
  }

  private buildContent(name: string, change: ExternalChange): HTMLElement[] {
    const message = document.createElement('p');
    message.className = 'change-bar-message';
    message.setAttribute('role', 'alert');
    message.textContent = changeMessage(name, change);

    const actions = document.createElement('div');
    actions.className = 'change-bar-actions';
    for (const choice of CHOICES[change]) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = choice.className;
      button.textContent = choice.text;
      let pressedAt: number | null = null;
      button.addEventListener('pointerdown', (event) => {
        pressedAt = event.timeStamp;
      });
      button.addEventListener('click', () => {
        const accidental = pressedAt !== null && pressedAt - this.shownAt < ACCIDENTAL_PRESS_MS;
        pressedAt = null;
        if (!accidental) this.pending.give(choice.answer);
      });
      actions.appendChild(button);
    }
    return [message, actions];
  }

}
