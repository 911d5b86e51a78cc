// The editor's font theme, rebuilt whenever the font settings change.
import type { Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";

/** The part of the settings record the editor's look depends on. */
export interface EditorFontSettings {
  editorFont: string;
  fontSize: number;
  ligatures: boolean;
}

/** A CSS string literal of `text`, so a font name cannot close the declaration it sits in. */
function cssString(text: string): string {
  return `"${text.replace(/[\\"]/g, "\\$&").replace(/[\n\r\f]/g, " ")}"`;
}

function ligatureRules(enabled: boolean): Record<string, string> {
  return enabled
    ? {
        fontVariantLigatures: "common-ligatures",
        fontFeatureSettings: '"liga" 1, "calt" 1',
        textRendering: "optimizeLegibility",
      }
    : {
        fontVariantLigatures: "none",
        fontFeatureSettings: '"liga" 0, "calt" 0',
        textRendering: "auto",
      };
}

export function buildFontTheme(settings: EditorFontSettings): Extension {
  const fontFamily = `${cssString(settings.editorFont)}, monospace`;
  const ligatures = ligatureRules(settings.ligatures);
  return EditorView.theme({
    "&": {
      height: "100%",
      fontSize: `${settings.fontSize}px`,
      backgroundColor: "var(--color-bg)",
      color: "var(--color-text)",
    },
    "&.cm-focused": { outline: "none" },
    ".cm-scroller": { fontFamily, overflow: "auto" },
    ".cm-content": {
      fontFamily,
      caretColor: "var(--color-accent)",
      padding: "4px 0",
      ...ligatures,
    },
    ".cm-line, .cm-line span": { fontFamily, ...ligatures },
    ".cm-cursor, .cm-dropCursor": { borderLeft: "2px solid var(--color-accent)" },
    ".cm-selectionBackground, &.cm-focused .cm-selectionBackground, ::selection": {
      backgroundColor: "var(--color-accent-subtle)",
    },
    ".cm-gutters": {
      backgroundColor: "var(--color-bg-secondary)",
      borderRight: "1px solid var(--color-border)",
      color: "var(--color-text-muted)",
      fontSize: "12px",
    },
    ".cm-activeLineGutter": {
      backgroundColor: "var(--color-bg-hover)",
      color: "var(--color-text-secondary)",
    },
    ".cm-activeLine": { backgroundColor: "var(--color-bg-hover)" },
    ".cm-foldGutter": { color: "var(--color-text-muted)" },
  });
}
