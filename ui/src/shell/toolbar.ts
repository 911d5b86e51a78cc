// The toolbar (shown only in zen mode): open a folder, create a file, switch the view, open
// the settings.

interface ButtonSpec {
  text: string;
  label: string;
  action?: string;
  mode?: string;
}

const VIEW_BUTTONS: ButtonSpec[] = [
  { text: 'Edit', label: 'Edit mode', mode: 'edit' },
  { text: 'Preview', label: 'Preview mode', mode: 'preview' },
  { text: 'Split', label: 'Split mode', mode: 'split' },
];

function buildButton(definition: ButtonSpec, extraClass = ''): HTMLButtonElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = extraClass ? `toolbar-btn ${extraClass}` : 'toolbar-btn';
  button.textContent = definition.text;
  button.setAttribute('aria-label', definition.label);
  if (definition.action) button.dataset.action = definition.action;
  if (definition.mode) button.dataset.mode = definition.mode;
  return button;
}

function group(className: string, children: HTMLElement[]): HTMLDivElement {
  const element = document.createElement('div');
  element.className = className;
  element.append(...children);
  return element;
}

export class Toolbar {
  readonly root: HTMLDivElement;
  readonly newBtn: HTMLButtonElement;
  readonly viewBtns = new Map<string, HTMLButtonElement>();
  private openCallback: (() => void) | null = null;
  private newCallback: (() => void) | null = null;
  private viewModeCallback: ((mode: string) => void) | null = null;
  private settingsCallback: (() => void) | null = null;

  constructor(container: HTMLElement) {
    const openBtn = buildButton({ text: 'Open Folder', label: 'Open folder', action: 'open' });
    this.newBtn = buildButton({ text: 'New File', label: 'Create new file', action: 'new' });
    this.newBtn.disabled = true;
    const separator = document.createElement('div');
    separator.className = 'toolbar-separator';
    const viewGroup = group('view-mode-group', VIEW_BUTTONS.map((definition) => this.buildViewButton(definition)));
    viewGroup.setAttribute('role', 'group');
    viewGroup.setAttribute('aria-label', 'View mode');
    const settingsBtn = buildButton({ text: 'Settings', label: 'Open settings', action: 'settings' });

    this.root = document.createElement('div');
    this.root.className = 'toolbar';
    this.root.append(group('toolbar-left', [openBtn, this.newBtn, separator, viewGroup]), group('toolbar-right', [settingsBtn]));
    container.appendChild(this.root);

    openBtn.addEventListener('click', () => this.openCallback?.());
    this.newBtn.addEventListener('click', () => this.newCallback?.());
    settingsBtn.addEventListener('click', () => this.settingsCallback?.());
  }

  onOpenFolder(callback: () => void): void {
    this.openCallback = callback;
  }

  onNewFile(callback: () => void): void {
    this.newCallback = callback;
  }

  onViewModeChange(callback: (mode: string) => void): void {
    this.viewModeCallback = callback;
  }

  onSettingsClick(callback: () => void): void {
    this.settingsCallback = callback;
  }

  setViewMode(mode: string): void {
    this.viewBtns.forEach((button, buttonMode) => button.classList.toggle('active', buttonMode === mode));
  }

  setFolderOpen(open: boolean): void {
    this.newBtn.disabled = !open;
  }

  private buildViewButton(definition: ButtonSpec): HTMLButtonElement {
    const button = buildButton(definition, 'view-btn');
    const mode = definition.mode ?? '';
    if (mode === 'edit') button.classList.add('active');
    button.addEventListener('click', () => this.viewModeCallback?.(mode));
    this.viewBtns.set(mode, button);
    return button;
  }
}
