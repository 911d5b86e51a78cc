// The settings dialog and the keyboard-shortcuts help. Not built yet: both keep their final
// interface and neither opens.
import type { AppSettings } from './schemas';

export class SettingsDialog {
  constructor(readonly overlay: HTMLElement) {}

  open(settings: AppSettings, fonts: string[]): void {
    void settings;
    void fonts;
  }

  close(): void {}

  onSave(callback: (settings: AppSettings) => Promise<void>): void {
    void callback;
  }
}

export class ShortcutsDialog {
  open(): void {}

  close(): void {}
}
