// Deciding whether a paste is a picture, and reading it as Base64.

interface ClipboardItemLike {
  readonly type: string;
}

/**
 * The last image item of a paste, or null when there is none or when the
 * clipboard also holds plain text (then the paste stays an ordinary text paste).
 */
export function pastedImageItem<T extends ClipboardItemLike>(
  items: ArrayLike<T> | null | undefined,
): T | null {
  if (!items) return null;
  let image: T | null = null;
  let hasText = false;
  for (const item of Array.from(items)) {
    if (item.type === "text/plain") hasText = true;
    if (item.type.startsWith("image/")) image = item;
  }
  return hasText ? null : image;
}

/** The Base64 part of the file's data URL. */
export function readAsBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

/** The clipboard as the page's asynchronous clipboard interface reads it. */
export interface ReadableClipboard {
  read(): Promise<ReadonlyArray<{ readonly types: readonly string[]; getType(type: string): Promise<Blob> }>>;
}

/** The kind of picture preferred when the clipboard offers several: the one pictures are saved as. */
const PREFERRED_PICTURE_TYPE = "image/png";

/** The picture the clipboard holds, or null when it holds none (or cannot be read). */
export async function clipboardPicture(clipboard: ReadableClipboard): Promise<Blob | null> {
  let items;
  try {
    items = await clipboard.read();
  } catch {
    return null;
  }
  for (const item of items) {
    if (item.types.includes("text/plain")) return null;
    const type = item.types.includes(PREFERRED_PICTURE_TYPE)
      ? PREFERRED_PICTURE_TYPE
      : item.types.find((candidate) => candidate.startsWith("image/"));
    if (type) return item.getType(type);
  }
  return null;
}
