// Export and import actions of the File menu. Not built yet: each keeps its final name and
// does nothing, so the menu items are wired already.

export async function exportHtmlAction(): Promise<void> {}

export async function copyPreviewHtml(): Promise<void> {}

export async function exportPdfAction(): Promise<void> {}

export async function exportDocxAction(): Promise<void> {}

export async function importMarkdownAction(): Promise<void> {}

export async function importDocxAction(): Promise<void> {}

export async function importPdfAction(): Promise<void> {}
