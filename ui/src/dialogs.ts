// The shared asking dialogs. Each answers through a promise; dismissing one (close button,
// Cancel, a click on the dimmed area, Escape) answers null or false.

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const created = document.createElement(tag);
  created.className = className;
  if (text !== undefined) created.textContent = text;
  return created;
}

/** Overlay, header with title and close button, a body, and Cancel plus a confirm button. */
class DialogShell {
  readonly overlay: HTMLDivElement;
  readonly body: HTMLDivElement;
  readonly confirmButton: HTMLButtonElement;
  private readonly titleElement: HTMLHeadingElement;

  constructor(confirmLabel: string, onConfirm: () => void, onDismiss: () => void) {
    this.overlay = element('div', 'dialog-overlay hidden');
    const dialog = element('div', 'dialog dialog-sm');
    dialog.setAttribute('role', 'dialog');
    const header = element('div', 'dialog-header');
    this.titleElement = element('h3', 'dialog-title');
    const close = element('button', 'dialog-close', '\u00d7');
    close.type = 'button';
    close.setAttribute('aria-label', 'Close');
    header.append(this.titleElement, close);
    this.body = element('div', 'dialog-body');
    const footer = element('div', 'dialog-footer');
    const cancel = element('button', 'btn btn-secondary', 'Cancel');
    cancel.type = 'button';
    this.confirmButton = element('button', 'btn btn-primary', confirmLabel);
    this.confirmButton.type = 'button';
    footer.append(cancel, this.confirmButton);
    dialog.append(header, this.body, footer);
    this.overlay.appendChild(dialog);
    document.body.appendChild(this.overlay);

    close.addEventListener('click', onDismiss);
    cancel.addEventListener('click', onDismiss);
    this.confirmButton.addEventListener('click', onConfirm);
    this.overlay.addEventListener('mousedown', (event) => {
      if (event.target === this.overlay) onDismiss();
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && this.isOpen()) onDismiss();
    });
  }

  setTitle(title: string): void {
    this.titleElement.textContent = title;
    this.overlay.querySelector('.dialog')?.setAttribute('aria-label', title);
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
  private resolver: ((answer: string | null) => void) | null = null;

  constructor() {
    this.shell = new DialogShell('OK', () => this.accept(), () => this.answer(null));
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
    this.answer(null);
    this.shell.setTitle(title);
    this.message.textContent = message ?? '';
    this.message.hidden = !message;
    this.input.value = initial;
    this.input.removeAttribute('aria-invalid');
    this.shell.show();
    this.input.focus();
    this.input.setSelectionRange(0, selectedEnd ?? initial.length);
    return new Promise((resolve) => {
      this.resolver = resolve;
    });
  }

  private accept(): void {
    if (this.input.value.trim() === '') {
      this.input.setAttribute('aria-invalid', 'true');
      this.input.focus();
      return;
    }
    this.answer(this.input.value);
  }

  private answer(value: string | null): void {
    const resolve = this.resolver;
    if (!resolve) return;
    this.resolver = null;
    this.shell.hide();
    resolve(value);
  }
}

export class ConfirmDialog {
  private readonly shell: DialogShell;
  private readonly message: HTMLParagraphElement;
  private resolver: ((answer: boolean) => void) | null = null;

  constructor() {
    this.shell = new DialogShell('Delete', () => this.answer(true), () => this.answer(false));
    this.message = element('p', 'dialog-message');
    this.shell.body.appendChild(this.message);
  }

  confirm(title: string, message: string, confirmLabel = 'Delete', danger = true): Promise<boolean> {
    this.answer(false);
    this.shell.setTitle(title);
    this.message.textContent = message;
    const button = this.shell.confirmButton;
    button.textContent = confirmLabel;
    button.classList.toggle('btn-danger', danger);
    button.classList.toggle('btn-primary', !danger);
    this.shell.show();
    button.focus();
    return new Promise((resolve) => {
      this.resolver = resolve;
    });
  }

  private answer(value: boolean): void {
    const resolve = this.resolver;
    if (!resolve) return;
    this.resolver = null;
    this.shell.hide();
    resolve(value);
  }
}
