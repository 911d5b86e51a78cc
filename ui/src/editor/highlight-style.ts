// Token colours of the Markdown source, the only highlight style the editor draws with.
import { HighlightStyle } from "@codemirror/language";
import { tags } from "@lezer/highlight";

const accentHeading = (fontWeight: string, fontSize?: string) => ({
  fontWeight,
  ...(fontSize ? { fontSize } : {}),
  color: "var(--color-accent)",
});

export const editorHighlightStyle = HighlightStyle.define([
  { tag: tags.heading1, ...accentHeading("700", "1.4em") },
  { tag: tags.heading2, ...accentHeading("700", "1.2em") },
  { tag: tags.heading3, ...accentHeading("600", "1.1em") },
  { tag: [tags.heading4, tags.heading5, tags.heading6], ...accentHeading("600") },
  { tag: tags.emphasis, fontStyle: "italic", color: "var(--color-text-secondary)" },
  { tag: tags.strong, fontWeight: "700", color: "var(--color-text)" },
  { tag: tags.strikethrough, textDecoration: "line-through", opacity: "0.5" },
  { tag: tags.link, textDecoration: "underline", color: "var(--color-accent)" },
  { tag: tags.url, color: "var(--color-text-muted)" },
  { tag: tags.monospace, fontFamily: "var(--font-mono)", color: "var(--hljs-string)" },
  { tag: [tags.meta, tags.processingInstruction, tags.contentSeparator], color: "var(--color-text-muted)" },
  { tag: tags.quote, fontStyle: "italic", color: "var(--color-text-secondary)" },
]);
