// Asks what to do with a file that changed on disk while its tab holds unsaved edits.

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

function changeMessage(name: string): string {
  return `"${name}" has been modified outside the editor. You have unsaved changes. What would you like to do?`;
}

export class ExternalChangeDialog {
  readonly overlay: HTMLDivElement;
  private resolver: ((answer: ExternalChangeAnswer) => void) | null = null;

  constructor() {
    this.overlay = document.createElement('div');
    this.overlay.className = 'dialog-overlay hidden';
    document.body.appendChild(this.overlay);
  }

  /** Shows the question for one file name; answers "reload", "keep" or null. */
  open(name: string): Promise<ExternalChangeAnswer> {
    this.answer(null);
    this.overlay.replaceChildren(this.buildDialog(name));
    this.overlay.classList.remove('hidden');
    this.overlay.querySelector<HTMLButtonElement>('.btn-primary')?.focus();
    return new Promise((resolve) => {
      this.resolver = resolve;
    });
  }

  private buildDialog(name: string): HTMLDivElement {
    const dialog = document.createElement('div');
    dialog.className = 'dialog';
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-label', 'File changed externally');
    dialog.tabIndex = -1;

    const header = document.createElement('div');
    header.className = 'dialog-header';
    const title = document.createElement('h3');
    title.className = 'dialog-title';
    title.textContent = 'File Changed';
    header.appendChild(title);

    const body = document.createElement('div');
    body.className = 'dialog-body';
    const message = document.createElement('p');
    message.className = 'dialog-message';
    message.textContent = changeMessage(name);
    body.appendChild(message);

    const footer = document.createElement('div');
    footer.className = 'dialog-footer';
    for (const choice of CHOICES) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = choice.className;
      button.textContent = choice.text;
      button.addEventListener('click', () => this.answer(choice.answer));
      footer.appendChild(button);
    }

    dialog.append(header, body, footer);
    dialog.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') this.answer(null);
    });
    return dialog;
  }

  private answer(value: ExternalChangeAnswer): void {
    const resolve = this.resolver;
    if (!resolve) return;
    this.resolver = null;
    this.overlay.classList.add('hidden');
    resolve(value);
  }
}
