// The filter list over the page for files and headings. Not built yet: it keeps
// its final interface and never shows.

export interface PickerItem {
  label: string;
  description?: string;
  indent?: number;
  data: unknown;
}

export class QuickPicker {
  constructor(readonly host: HTMLElement) {}

  show(items: PickerItem[], placeholder: string): void {
    void items;
    void placeholder;
  }

  hide(): void {}

  isVisible(): boolean {
    return false;
  }

  onSelect(callback: (item: PickerItem) => void): void {
    void callback;
  }
}
