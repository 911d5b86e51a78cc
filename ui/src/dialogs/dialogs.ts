// The shared asking dialogs. Each answers through a promise; dismissing one (close button,
// Cancel, a click on the dimmed area, Escape) answers null or false.
import { element } from '../common';

function actionButton(className: string, label: string, action: string): HTMLButtonElement {
  const button = element('button', className, label);
  button.type = 'button';
  button.dataset.action = action;
  return button;
}

/**
 * The one answer a shown dialog waits for. Asking again first answers the question before
 * with `dismissed`, so no caller waits for ever; answering runs `onAnswered` (the dialog hides).
 */
export class PendingAnswer<T> {
  private resolver: ((value: T) => void) | null = null;

  constructor(
    private readonly dismissed: T,
    private readonly onAnswered: () => void,
  ) {}

  /** A new question: the one before it is dismissed. */
  ask(): Promise<T> {
    this.give(this.dismissed);
    return new Promise((resolve) => {
      this.resolver = resolve;
    });
  }

  get waiting(): boolean {
    return this.resolver !== null;
  }

  give(value: T): void {
    const resolve = this.resolver;
    if (!resolve) return;
    this.resolver = null;
    this.onAnswered();
    resolve(value);
  }
}

export interface DialogShellOptions {
  /** The dialog box's width class. */
  widthClass?: string;
  /** A page element to build in instead of a new overlay appended to the body. */
  overlay?: HTMLElement;
  /** The confirm button's `data-action`. */
  confirmAction?: string;
  /** False for a dialog with no footer (the close button and Escape dismiss it). */
  footer?: boolean;
}

/**
 * Overlay, header with title and close button, a body, and Cancel plus a confirm button. The
 * close button, Cancel, a press on the dimmed area and Escape (while open) all dismiss.
 */
export class DialogShell {
  readonly overlay: HTMLElement;
  readonly dialog: HTMLDivElement;
  readonly body: HTMLDivElement;
  readonly confirmButton: HTMLButtonElement;
  private readonly titleElement: HTMLHeadingElement;

  constructor(confirmLabel: string, onConfirm: () => void, onDismiss: () => void, options: DialogShellOptions = {}) {
    this.overlay = options.overlay ?? element('div', '');
    this.overlay.className = 'dialog-overlay hidden';
    this.dialog = element('div', `dialog ${options.widthClass ?? 'dialog-sm'}`);
    this.dialog.setAttribute('role', 'dialog');
    const header = element('div', 'dialog-header');
    this.titleElement = element('h3', 'dialog-title');
    const close = actionButton('dialog-close', '\u00d7', 'close');
    close.setAttribute('aria-label', 'Close');
    header.append(this.titleElement, close);
    this.body = element('div', 'dialog-body');
    this.dialog.append(header, this.body);
    const cancel = actionButton('btn btn-secondary', 'Cancel', 'cancel');
    this.confirmButton = actionButton('btn btn-primary', confirmLabel, options.confirmAction ?? 'confirm');
    if (options.footer !== false) {
      const footer = element('div', 'dialog-footer');
      footer.append(cancel, this.confirmButton);
      this.dialog.appendChild(footer);
    }
    this.overlay.appendChild(this.dialog);
    if (!options.overlay) document.body.appendChild(this.overlay);

    close.addEventListener('click', onDismiss);
    cancel.addEventListener('click', onDismiss);
    this.confirmButton.addEventListener('click', onConfirm);
    this.overlay.addEventListener('mousedown', (event) => {
      if (event.target === this.overlay) onDismiss();
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && !event.isComposing && this.isOpen()) onDismiss();
    });
  }

  setTitle(title: string): void {
    this.titleElement.textContent = title;
    this.dialog.setAttribute('aria-label', title);
  }

  isOpen(): boolean {
    return !this.overlay.classList.contains('hidden');
  }

  show(): void {
    this.overlay.classList.remove('hidden');
  }

  hide(): void {
    this.overlay.classList.add('hidden');
  }
}

export class PromptDialog {
  private readonly shell: DialogShell;
  private readonly message: HTMLParagraphElement;
  private readonly input: HTMLInputElement;
  private readonly pending = new PendingAnswer<string | null>(null, () => this.shell.hide());

  constructor() {
    this.shell = new DialogShell('OK', () => this.accept(), () => this.pending.give(null));
    this.message = element('p', 'dialog-message');
    this.input = element('input', 'dialog-input');
    this.input.type = 'text';
    this.input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        this.accept();
      }
    });
    this.input.addEventListener('input', () => this.input.removeAttribute('aria-invalid'));
    this.shell.body.append(this.message, this.input);
  }

  /**
   * The entered text, never blank (OK and Enter are refused while the field holds only white
   * space), or null when dismissed. `selectedEnd` selects only the first that many characters
   * of the proposal (a name without its extension); without it the whole proposal is selected.
   */
  prompt(title: string, initial: string, message?: string, selectedEnd?: number): Promise<string | null> {
    const answered = this.pending.ask();
    this.shell.setTitle(title);
    this.message.textContent = message ?? '';
    this.message.hidden = !message;
    this.input.value = initial;
    this.input.removeAttribute('aria-invalid');
    this.shell.show();
    this.input.focus();
    this.input.setSelectionRange(0, selectedEnd ?? initial.length);
    return answered;
  }

  private accept(): void {
    if (this.input.value.trim() === '') {
      this.input.setAttribute('aria-invalid', 'true');
      this.input.focus();
      return;
    }
    this.pending.give(this.input.value);
  }

}

export class ConfirmDialog {
  private readonly shell: DialogShell;
  private readonly message: HTMLParagraphElement;
  private readonly pending = new PendingAnswer<boolean>(false, () => this.shell.hide());

  constructor() {
    this.shell = new DialogShell('Delete', () => this.pending.give(true), () => this.pending.give(false));
    this.message = element('p', 'dialog-message');
    this.shell.body.appendChild(this.message);
  }

  confirm(title: string, message: string, confirmLabel = 'Delete', danger = true): Promise<boolean> {
    const answered = this.pending.ask();
    this.shell.setTitle(title);
    this.message.textContent = message;
    const button = this.shell.confirmButton;
    button.textContent = confirmLabel;
    button.classList.toggle('btn-danger', danger);
    button.classList.toggle('btn-primary', !danger);
    this.shell.show();
    button.focus();
    return answered;
  }

}

export interface Choice {
  /** What the dialog answers when this button is pressed. */
  answer: string;
  label: string;
  /** "primary" for the choice the dialog suggests, "danger" for one that gives something up. */
  kind?: 'primary' | 'danger' | 'secondary';
}

/**
 * A question with a few answers of the caller's: a button each, plus Cancel. Dismissing it
 * (Cancel, the close button, a press beside it, Escape) answers null.
 */
export class ChoiceDialog {
  private readonly shell: DialogShell;
  private readonly message: HTMLParagraphElement;
  private readonly choices: HTMLDivElement;
  private readonly pending = new PendingAnswer<string | null>(null, () => this.shell.hide());

  constructor() {
    this.shell = new DialogShell('', () => {}, () => this.pending.give(null));
    this.shell.confirmButton.remove();
    this.message = element('p', 'dialog-message');
    this.shell.body.appendChild(this.message);
    this.choices = element('div', 'dialog-choices');
    this.shell.dialog.querySelector('.dialog-footer')?.appendChild(this.choices);
  }

  ask(title: string, message: string, choices: readonly Choice[]): Promise<string | null> {
    const answered = this.pending.ask();
    this.shell.setTitle(title);
    this.message.textContent = message;
    this.choices.replaceChildren(
      ...choices.map((choice) => {
        const button = actionButton(`btn btn-${choice.kind ?? 'secondary'}`, choice.label, choice.answer);
        button.addEventListener('click', () => this.pending.give(choice.answer));
        return button;
      }),
    );
    this.shell.show();
    this.choices.querySelector<HTMLButtonElement>('.btn-primary')?.focus();
    return answered;
  }

  isOpen(): boolean {
    return this.shell.isOpen();
  }

  /** Answers null, as a dismissal does (a session that ends takes the question away). */
  dismiss(): void {
    this.pending.give(null);
  }

}
