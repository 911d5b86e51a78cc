// The one element builder of the page's components: text goes in as text, never as markup.

export function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const created = document.createElement(tag);
  created.className = className;
  if (text !== undefined) created.textContent = text;
  return created;
}

export function option(value: string, text: string): HTMLOptionElement {
  const created = document.createElement('option');
  created.value = value;
  created.textContent = text;
  return created;
}

/** A row of a label bound to its control (by the control's id) and the control. */
export function labelledRow(className: string, label: string, control: HTMLElement): HTMLDivElement {
  const row = element('div', className);
  const labelElement = element('label', `${className}-label`, label);
  labelElement.htmlFor = control.id;
  row.append(labelElement, control);
  return row;
}

/** A select with the given id and (value, text) options. */
export function selectWithOptions(id: string, className: string, options: readonly (readonly [string, string])[]): HTMLSelectElement {
  const select = element('select', className);
  select.id = id;
  for (const [value, text] of options) select.add(option(value, text));
  return select;
}
