// Asks what to do with a file that changed on disk while its tab holds unsaved edits. The
// question comes while the user may be typing, so it is a bar above the document that never
// takes the focus: keys typed meanwhile go on reaching the editor, and no key chooses for the
// user. Only a click on one of its buttons answers.

export type ExternalChangeAnswer = 'reload' | 'keep' | null;

interface ChoiceSpec {
  text: string;
  className: string;
  answer: ExternalChangeAnswer;
}

const CHOICES: ChoiceSpec[] = [
  { text: 'Cancel', className: 'btn btn-secondary', answer: null },
  { text: 'Keep Mine', className: 'btn btn-secondary', answer: 'keep' },
  { text: 'Reload', className: 'btn btn-primary', answer: 'reload' },
];

/**
 * A press this soon after the bar appeared was aimed at what stood there before it (the
 * bar pushes the document down), so it answers nothing.
 */
export const ACCIDENTAL_PRESS_MS = 400;

function changeMessage(name: string): string {
  return `"${name}" has been modified outside the editor. You have unsaved changes. What would you like to do?`;
}

export class ExternalChangeDialog {
  readonly bar: HTMLDivElement;
  private resolver: ((answer: ExternalChangeAnswer) => void) | null = null;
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
      if (event.key === 'Escape') this.answer(null);
    });
  }

  /** Shows the question for one file name; answers "reload", "keep" or null. */
  open(name: string): Promise<ExternalChangeAnswer> {
    this.answer(null);
    this.bar.replaceChildren(...this.buildContent(name));
    this.bar.classList.remove('hidden');
    this.shownAt = performance.now();
    return new Promise((resolve) => {
      this.resolver = resolve;
    });
  }

  /** Whether a question is shown. */
  isOpen(): boolean {
    return this.resolver !== null;
  }

  private buildContent(name: string): HTMLElement[] {
    const message = document.createElement('p');
    message.className = 'change-bar-message';
    message.setAttribute('role', 'alert');
    message.textContent = changeMessage(name);

    const actions = document.createElement('div');
    actions.className = 'change-bar-actions';
    for (const choice of CHOICES) {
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
        if (!accidental) this.answer(choice.answer);
      });
      actions.appendChild(button);
    }
    return [message, actions];
  }

  private answer(value: ExternalChangeAnswer): void {
    const resolve = this.resolver;
    if (!resolve) return;
    this.resolver = null;
    this.bar.classList.add('hidden');
    resolve(value);
  }
}
