// The in-document links of a file being split. A "#anchor" link names a heading by the id the
// preview gives it in the whole document; after the split that heading may stand in another of
// the new files, where ids are counted afresh. Each such link is pointed at the file that now
// holds the heading, and at the id the heading has there.

export interface SplitPart {
  /** The new file's name, as it goes into a link from a sibling file. */
  name: string;
  content: string;
}

/** The heading-id rule of the preview: the slug of a heading's raw text. */
export type HeadingSlug = (rawText: string) => string;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const ATX_HEADING = /^ {0,3}#{1,6}(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$/;
// "](#anchor)" or "](#anchor "title")": the destination of an inline link within the document.
const ANCHOR_LINK = /\]\(#([^\s)]*)(\s+"[^"]*")?\)/g;

/** `content`'s lines, each with whether it lies in fenced code (the fence lines themselves do). */
function linesWithCode(content: string): { line: string; code: boolean }[] {
  let fence: string | null = null;
  return content.split("\n").map((line) => {
    const opened = FENCE.exec(line);
    if (fence !== null) {
      if (opened && opened[1][0] === fence[0] && opened[1].length >= fence.length) fence = null;
      return { line, code: true };
    }
    if (opened) fence = opened[1];
    return { line, code: opened !== null };
  });
}

/** The raw text of each heading of `content` outside fenced code, in order. */
function headingTexts(content: string): string[] {
  const texts: string[] = [];
  for (const { line, code } of linesWithCode(content)) {
    const heading = code ? null : ATX_HEADING.exec(line);
    if (heading) texts.push((heading[1] ?? "").trim());
  }
  return texts;
}

/** Ids as the preview numbers them: the k-th further use of a slug gets "-k". */
class IdCounter {
  private readonly uses = new Map<string, number>();

  next(slug: string): string {
    const used = this.uses.get(slug) ?? 0;
    this.uses.set(slug, used + 1);
    return used === 0 ? slug : `${slug}-${used}`;
  }
}

interface HeadingHome {
  part: number;
  id: string;
}

/** Where each id of the whole document ends up: its part and its id there. */
function headingHomes(parts: readonly SplitPart[], slug: HeadingSlug): Map<string, HeadingHome> {
  const homes = new Map<string, HeadingHome>();
  const whole = new IdCounter();
  parts.forEach((part, index) => {
    const local = new IdCounter();
    for (const text of headingTexts(part.content)) {
      const headingSlug = slug(text);
      homes.set(whole.next(headingSlug), { part: index, id: local.next(headingSlug) });
    }
  });
  return homes;
}

function decodedAnchor(anchor: string): string {
  try {
    return decodeURIComponent(anchor);
  } catch {
    return anchor;
  }
}

/** `content` of part `index` with its anchor links pointed where their headings went. */
function retargetPart(content: string, index: number, parts: readonly SplitPart[], homes: Map<string, HeadingHome>): string {
  const retarget = (link: string, anchor: string, title: string | undefined): string => {
    const home = homes.get(decodedAnchor(anchor));
    if (!home) return link;
    const file = home.part === index ? "" : encodeURI(parts[home.part].name);
    if (file === "" && home.id === anchor) return link;
    return `](${file}#${home.id}${title ?? ""})`;
  };
  return linesWithCode(content)
    .map(({ line, code }) => (code ? line : line.replace(ANCHOR_LINK, retarget)))
    .join("\n");
}

/** Every part's content with its "#anchor" links leading to the heading they named. */
export function retargetHeadingLinks(parts: readonly SplitPart[], slug: HeadingSlug): string[] {
  const homes = headingHomes(parts, slug);
  return parts.map((part, index) => retargetPart(part.content, index, parts, homes));
}
