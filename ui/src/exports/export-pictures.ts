// Pictures for the exports: drawn diagrams and the document's own pictures as PNG files for
// the Word document, and the HTML export made to stand on its own outside the app.
import type { ExportImage } from '../bridge';
import { drawingsForLightPage, restoreDrawnStyles } from '../preview/diagrams';
import { PAGE_CONTROLS_SELECTOR } from '../preview';

export const PICTURE_ERRORS = {
  svgToCanvas: 'Failed to render SVG to canvas',
  pictureUnreadable: 'Failed to read picture',
} as const;

/** The first look at the diagrams, then the polling interval, as the preview draws them. */
export const DIAGRAM_FIRST_CHECK_MS = 200;
export const DIAGRAM_CHECK_INTERVAL_MS = 100;
/** Long enough for a document with many diagrams; after it, the export goes on without the rest. */
export const DIAGRAM_WAIT_LIMIT_MS = 20_000;
/** A diagram in a hidden preview measures nothing and gets this box. */
export const HIDDEN_DIAGRAM_BOX = { width: 400, height: 300 };
/** Diagrams are drawn at twice their box, so they stay sharp in the document. */
const DIAGRAM_SCALE = 2;
/** A document picture is placed at most this wide (6.5 inches, the text width of a page). */
export const MAX_PICTURE_WIDTH = 624;

const SVG_NAMESPACE = 'http://www.w3.org/2000/svg';
const ASSET_PREFIX = 'asset:';

function isPending(block: Element): boolean {
  return !block.classList.contains('mermaid-rendered') && block.querySelector('.mermaid-error') === null;
}

/** Completes once no diagram block of the page is still being drawn, or at the time limit. */
export function waitForDiagrams(): Promise<void> {
  const started = Date.now();
  return new Promise((resolve) => {
    const check = (): void => {
      const pending = Array.from(document.querySelectorAll('.mermaid-block')).some(isPending);
      if (!pending || Date.now() - started >= DIAGRAM_WAIT_LIMIT_MS) {
        resolve();
        return;
      }
      setTimeout(check, DIAGRAM_CHECK_INTERVAL_MS);
    };
    setTimeout(check, DIAGRAM_FIRST_CHECK_MS);
  });
}

function loadImage(url: string, crossOrigin: boolean): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    // The app's own asset replies allow the page's origin, so the canvas stays readable.
    if (crossOrigin) image.crossOrigin = 'anonymous';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('not loadable'));
    image.src = url;
  });
}

function canvasPng(image: CanvasImageSource, width: number, height: number, scale: number): string {
  const canvas = document.createElement('canvas');
  canvas.width = width * scale;
  canvas.height = height * scale;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no 2d context');
  context.scale(scale, scale);
  context.drawImage(image, 0, 0, width, height);
  const url = canvas.toDataURL('image/png');
  return url.slice(url.indexOf(',') + 1);
}

/** The picture of an SVG image URL at twice `width` × `height` pixels. */
export async function svgToPng(url: string, width: number, height: number): Promise<ExportImage> {
  try {
    const image = await loadImage(url, false);
    return { data: canvasPng(image, width, height, DIAGRAM_SCALE), width, height };
  } catch {
    throw new Error(PICTURE_ERRORS.svgToCanvas);
  }
}

/**
 * A drawn diagram as a picture of its box, drawn as `drawing` (the shown one, or the same
 * diagram drawn for a light page). The SVG goes in as a data: URL: the page's policy allows
 * data: pictures, and WebKit keeps a canvas readable after drawing one.
 */
export function diagramToPng(svg: SVGSVGElement, drawing: SVGSVGElement = svg): Promise<ExportImage> {
  const box = svg.getBoundingClientRect();
  const width = Math.ceil(box.width) || HIDDEN_DIAGRAM_BOX.width;
  const height = Math.ceil(box.height) || HIDDEN_DIAGRAM_BOX.height;
  const copy = drawing.cloneNode(true) as SVGSVGElement;
  if (drawing === svg) restoreDrawnStyles(svg, copy);
  copy.setAttribute('width', String(width));
  copy.setAttribute('height', String(height));
  if (!copy.hasAttribute('xmlns')) copy.setAttribute('xmlns', SVG_NAMESPACE);
  const xml = new XMLSerializer().serializeToString(copy);
  return svgToPng(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(xml)}`, width, height);
}

export interface CollectedDiagrams {
  pictures: ExportImage[];
  /** Per diagram block in document order: its picture's position in `pictures`, or null. */
  numbers: (number | null)[];
}

/** Pictures of the drawn diagrams inside `container`, made one after the other. */
export async function collectDiagramImages(container: ParentNode): Promise<CollectedDiagrams> {
  const pictures: ExportImage[] = [];
  const numbers: (number | null)[] = [];
  const drawings = await drawingsForLightPage(container);
  for (const [k, block] of Array.from(container.querySelectorAll('.mermaid-block')).entries()) {
    const svg = block.classList.contains('mermaid-rendered') ? block.querySelector('svg') : null;
    let number: number | null = null;
    if (svg) {
      try {
        pictures.push(await diagramToPng(svg, drawings[k] ?? svg));
        number = pictures.length - 1;
      } catch {
        // Not convertible: its fence reaches the document as code.
      }
    }
    numbers.push(number);
  }
  return { pictures, numbers };
}

/** A picture file served to the page as a PNG, placed at its own size up to the text width. */
export async function pictureToPng(url: string): Promise<ExportImage> {
  let image: HTMLImageElement;
  try {
    image = await loadImage(url, true);
  } catch {
    throw new Error(PICTURE_ERRORS.pictureUnreadable);
  }
  const naturalWidth = image.naturalWidth || HIDDEN_DIAGRAM_BOX.width;
  const naturalHeight = image.naturalHeight || HIDDEN_DIAGRAM_BOX.height;
  const shrink = Math.min(1, MAX_PICTURE_WIDTH / naturalWidth);
  const data = canvasPng(image, naturalWidth, naturalHeight, 1);
  return { data, width: Math.max(1, Math.round(naturalWidth * shrink)), height: Math.max(1, Math.round(naturalHeight * shrink)) };
}

function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

async function assetAsDataUrl(url: string): Promise<string | null> {
  try {
    const response = await fetch(url);
    if (!response.ok) return null;
    return await blobToDataUrl(await response.blob());
  } catch {
    return null;
  }
}

/** Diagram k of `content` drawn as `drawings[k]` where that is a drawing made for the light page. */
function placeLightDrawings(content: ParentNode, drawings: readonly (SVGSVGElement | null)[]): void {
  content.querySelectorAll('.mermaid-block').forEach((block, k) => {
    const drawing = drawings[k];
    const shown = block.querySelector('svg');
    // A drawing still on the page is the one shown, which the markup already holds.
    if (drawing && shown && !drawing.isConnected) shown.replaceWith(drawing.cloneNode(true));
  });
}

/**
 * The preview's markup made to work outside the app: pictures served from disk become data:
 * URIs (asset: URLs load nowhere else; one that cannot be read loses its source), math
 * keeps only its MathML, since without the math style sheet its HTML half would show as well,
 * the page's controls (copy buttons, the headers made only for them) are left out, and
 * diagrams take the `drawings` made for a light page.
 */
export async function standaloneHtml(html: string, drawings: readonly (SVGSVGElement | null)[] = []): Promise<string> {
  const template = document.createElement('template');
  template.innerHTML = html;
  placeLightDrawings(template.content, drawings);
  for (const part of Array.from(template.content.querySelectorAll('.katex-html'))) part.remove();
  for (const control of Array.from(template.content.querySelectorAll(PAGE_CONTROLS_SELECTOR))) control.remove();
  for (const image of Array.from(template.content.querySelectorAll('img'))) {
    const source = image.getAttribute('src') ?? '';
    if (!source.startsWith(ASSET_PREFIX)) continue;
    const inlined = await assetAsDataUrl(source);
    if (inlined === null) image.removeAttribute('src');
    else image.setAttribute('src', inlined);
  }
  return template.innerHTML;
}
