// The chooser a sync shows for a gist changed both here and on GitHub.
import { DialogShell } from '../dialogs';
import { element } from '../common';

export type ConflictAnswer = 'local' | 'remote' | null;

/** Asks which side of a gist changed both here and on GitHub to keep. */
export class ConflictDialog {
  private readonly shell: DialogShell;
  private readonly message: HTMLParagraphElement;
  private resolver: ((answer: ConflictAnswer) => void) | null = null;

  constructor() {
    this.shell = new DialogShell('Keep Local', () => this.answer('local'), () => this.answer(null));
    this.message = element('p', 'dialog-message');
    this.shell.body.appendChild(this.message);
    const useRemote = element('button', 'btn btn-secondary', 'Use Remote');
    useRemote.type = 'button';
    useRemote.addEventListener('click', () => this.answer('remote'));
    this.shell.confirmButton.before(useRemote);
  }

  /** `name` is shown in double quotes: a file name, or several joined by ", ". */
  open(name: string): Promise<ConflictAnswer> {
    this.answer(null);
    this.shell.setTitle('Sync Conflict');
    this.shell.overlay.querySelector('.dialog')?.setAttribute('aria-label', 'Resolve gist conflict');
    this.message.textContent = `"${name}" has been modified both locally and on GitHub. Which version do you want to keep?`;
    this.shell.show();
    this.shell.confirmButton.focus();
    return new Promise((resolve) => {
      this.resolver = resolve;
    });
  }

  private answer(value: ConflictAnswer): void {
    const resolve = this.resolver;
    if (!resolve) return;
    this.resolver = null;
    this.shell.hide();
    resolve(value);
  }
}
