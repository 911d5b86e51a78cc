// Footnotes numbered and listed by the block list itself, so that an edit in a
// document with footnotes redraws only what it changed. The converter's
// footnote extension numbers a reference as its inline work runs, keeps one
// list of notes for every lexer and starts its count again whenever a
// reference is converted: it gives the right numbers only to a whole document
// lexed at once. Here every block's references (found once, after its inline
// work) are numbered in document order over the whole block list, which costs
// a pass over the references and no lexing; a kept block is converted again
// only when one of its numbers changed. The list of notes at the end is drawn
// item by item: an item is converted again only when its note or the number
// of references to it changed, and only changed items replace their nodes.
import type { Token } from "marked";
import { childTokens, collect, FOOTNOTE_MARK, tokensOf, type Block, type LinkTarget } from "./block-model";
import { inStep } from "./common-affix";
import { convertTokens, sanitizeToFragment } from "./markdown-renderer";

/** References a part or more before their note's definition that a text may hold and still be lexed part by part. */
const LATE_REFERENCES_LIMIT = 64;

/**
 * Whether `text` holds many references a part (`partChars`) or more before the definition of
 * their note: lexed part by part, each one's block would be lexed and converted again once the
 * definition is lexed, all in one task (2,500 notes defined at a document's end held the page a
 * second and more). Read from the text alone, by its marks; it only chooses between two ways to
 * the same render.
 */
export function manyLateReferences(text: string, partChars: number): boolean {
  const defined = new Map<string, number>();
  const references: [string, number][] = [];
  for (let at = text.indexOf(FOOTNOTE_MARK); at >= 0; at = text.indexOf(FOOTNOTE_MARK, at + 2)) {
    const close = text.indexOf("]", at + 2);
    if (close < 0) break;
    const label = text.slice(at + 2, close);
    if (label.length === 0 || label.includes("\n")) continue;
    const definition = text[close + 1] === ":" && (at === 0 || text[at - 1] === "\n");
    if (!definition) references.push([label, at]);
    else if (!defined.has(label)) defined.set(label, at);
  }
  let late = 0;
  for (const [label, at] of references) {
    const definedAt = defined.get(label);
    if (definedAt !== undefined && definedAt - at > partChars && ++late > LATE_REFERENCES_LIMIT) return true;
  }
  return false;
}

/** A reference as the footnote extension makes it: its label, its note's number and its place among the note's references. */
interface Reference {
  type: "footnoteRef";
  label: string;
  id: string;
  index: number;
}

/** A note's definition as the extension makes it. */
interface Definition {
  type: "footnote";
  raw: string;
  label: string;
  content: Token[];
  /** The references the extension's tokenizer found to it; the list counts its own. */
  refs: unknown[];
}

/**
 * The definitions of a block (block tokens, there once it is lexed) and its references (there
 * once its inline work is done), each read once: a block's tokens never change after that.
 */
const definitionsRead = new WeakMap<Token, Definition[]>();
const referencesRead = new WeakMap<object, Reference[]>();

function definitionsOf(block: Block): Definition[] {
  let definitions = definitionsRead.get(block.token);
  if (definitions === undefined) {
    const found: Definition[] = [];
    const visit = (token: Token) => {
      if (token.type === "footnote") found.push(token as unknown as Definition);
      else for (const child of childTokens(token)) visit(child);
    };
    for (const token of tokensOf(block)) visit(token);
    definitions = found;
    definitionsRead.set(block.token, definitions);
  }
  return definitions;
}

/** The references among `tokens` and their children, read once for `owner` (a block's token, a note's content). */
function referencesIn(owner: object, tokens: readonly Token[]): Reference[] {
  let references = referencesRead.get(owner);
  if (references === undefined) {
    const found: Reference[] = [];
    const visit = (token: Token) => {
      if (token.type === "footnoteRef") found.push(token as unknown as Reference);
      const children = token.type === "footnote" ? (token as unknown as Definition).content : childTokens(token);
      for (const child of children) visit(child);
    };
    for (const token of tokens) visit(token);
    references = found;
    referencesRead.set(owner, references);
  }
  return references;
}

/** A block's references; none while its inline work waits (it is numbered once that is done). */
function referencesOf(block: Block): Reference[] {
  // A run to the document's end has its members lexed one by one as they are drawn.
  if (block.members) return block.members.flatMap(referencesOf);
  if (block.inline !== null) return [];
  return referencesIn(block.token, tokensOf(block));
}

/** What a note's item shows: its text, its number of references and the numbers of the references in it. */
function itemKey(note: ListedNote): string {
  const inner = referencesIn(note.definition.content, note.definition.content).map((reference) => `${reference.id}.${reference.index}`);
  return `${note.references}\n${inner.join(" ")}\n${note.definition.raw}`;
}

/** The list's heading where the lexer kept none: the extension's own. */
export const NOTES_TITLE = "Footnotes";

/** A reference as the extension's rule reads it: "[^label]". */
const REFERENCE = /\[\^([^\]\n]+)\]/g;

/** Whether `raw` holds a reference to one of `labels`. */
export function refersTo(raw: string, labels: ReadonlySet<string>): boolean {
  if (labels.size === 0 || !raw.includes(FOOTNOTE_MARK)) return false;
  for (const match of raw.matchAll(REFERENCE)) if (labels.has(match[1])) return true;
  return false;
}

/**
 * The notes a document defines, the first definition of each label in document order, gathered
 * as its blocks are lexed (a long text part by part). A mark is a reference only where its label
 * is defined somewhere in the document: the reference tokenizer is given these before each piece
 * of inline work, since the extension keeps one list of definitions for every lexer and empties
 * it whenever another lexer starts.
 */
export class DefinedNotes {
  private readonly first = new Map<string, Definition>();
  private joined: string | null = null;

  /** The notes of `blocks`, whole. */
  static of(blocks: readonly Block[]): DefinedNotes {
    const notes = new DefinedNotes();
    notes.add(blocks);
    return notes;
  }

  get size(): number {
    return this.first.size;
  }

  /** The first definition of each label, in document order, as the reference tokenizer finds them. */
  get definitions(): Definition[] {
    return [...this.first.values()];
  }

  /** The labels, each once, joined: a reference to any other is plain text. */
  get labels(): string {
    // A label holds no line break.
    this.joined ??= [...this.first.keys()].sort().join("\n");
    return this.joined;
  }

  /** Adds the notes of `blocks`, which follow those added before; answers the definitions of labels new to the document. */
  add(blocks: readonly Block[]): Definition[] {
    const fresh: Definition[] = [];
    for (const block of blocks) {
      if (!block.notes) continue;
      for (const definition of definitionsOf(block)) {
        if (this.first.has(definition.label)) continue;
        this.first.set(definition.label, definition);
        fresh.push(definition);
        this.joined = null;
      }
    }
    return fresh;
  }

  /** Gives `lexer`'s reference tokenizer these notes (in the list first among the lexer's tokens, where the extension keeps it). */
  install(lexer: { tokens: Token[] }): void {
    let list = lexer.tokens[0] as unknown as { type: string; raw: string; rawItems: Definition[]; items: Definition[] } | undefined;
    if (list?.type !== "footnotes") {
      // A lexer that started while another's lexing was unfinished was given none.
      list = { type: "footnotes", raw: NOTES_TITLE, rawItems: [], items: [] };
      lexer.tokens.unshift(list as unknown as Token);
    }
    list.rawItems = this.definitions;
    list.items = [];
    // The tokenizer adds each reference it finds to its note's: they would pile up there.
    for (const definition of list.rawItems) definition.refs = [];
  }
}

/** The first definition of each label among `blocks`, as the extension's reference tokenizer finds them. */
export function firstDefinitions(blocks: readonly Block[]): Definition[] {
  return DefinedNotes.of(blocks).definitions;
}

/** A note of the list: its definition and how many references it has. */
export interface ListedNote {
  definition: Definition;
  references: number;
}

/**
 * Numbers every reference among `blocks` (inline work done) as a whole render does: a note
 * takes the next number at its first reference, and each reference its place among the
 * note's. Answers the blocks whose numbers changed and the notes in list order; null when a
 * reference has no definition among the blocks (the blocks were lexed with other notes).
 */
export function numberReferences(blocks: readonly Block[]): { renumbered: Block[]; notes: ListedNote[] } | null {
  const definitions = new Map(firstDefinitions(blocks).map((definition) => [definition.label, definition]));
  const numbers = new Map<string, ListedNote & { number: string }>();
  const renumbered: Block[] = [];
  for (const block of blocks) {
    let changed = false;
    for (const reference of referencesOf(block)) {
      let note = numbers.get(reference.label);
      if (note === undefined) {
        const definition = definitions.get(reference.label);
        if (definition === undefined) return null;
        note = { definition, references: 0, number: String(numbers.size + 1) };
        numbers.set(reference.label, note);
      }
      if (placeReference(reference, note)) changed = true;
    }
    if (changed) renumbered.push(block);
  }
  return { renumbered, notes: [...numbers.values()] };
}

/** Gives `reference` its note's number and the next place among the note's references; answers whether that changed it. */
function placeReference(reference: Reference, note: { number: string; references: number }): boolean {
  const index = note.references++;
  if (reference.id === note.number && reference.index === index) return false;
  reference.id = note.number;
  reference.index = index;
  return true;
}

/** Whether every reference of `block` is known: its inline work, and each member's of a run, is done. */
function referencesKnown(block: Block): boolean {
  return block.members ? block.members.every(referencesKnown) : block.inline === null;
}

/**
 * The renumbering of `numberReferences` for a block list shown in order, kept between calls: a
 * render from scratch has each batch's references numbered before it is converted, and numbered
 * over every block each time that was a pass over the whole document per batch. The leading
 * blocks whose references are all known keep the numbers they were given and the count of
 * references they leave to each note, and a call numbers only the blocks after them; a change
 * among those blocks (one replaced or lexed again) numbers the list from its start again.
 */
export class ReferenceNumbering {
  /** The tokens of the leading blocks numbered for good, in order. */
  private settled: Token[] = [];
  /** Each note referred to among them, in the order of first reference: its number and its references there. */
  private counts = new Map<string, { number: string; references: number }>();
  /** The tokens of the blocks that define notes when the labels defined were last read, and those labels. */
  private definers: Token[] = [];
  private defined = new Set<string>();

  /**
   * The blocks before `end` whose numbers changed, as `numberReferences(blocks)` answers them
   * (null where it answers null); the blocks from `end` on are numbered by a later call, before
   * they are converted (a text lexed off the page comes with every block's references known).
   */
  renumber(blocks: readonly Block[], end = blocks.length): Block[] | null {
    const defined = this.labelsDefined(blocks);
    if (!this.keeps(blocks)) this.restart();
    for (const label of this.counts.keys()) {
      if (defined.has(label)) continue;
      this.restart();
      return null;
    }
    const renumbered: Block[] = [];
    /** What the blocks after the settled ones changed of the counts, undone once they are numbered. */
    const before = new Map<string, number | undefined>();
    let settling = true;
    for (let i = this.settled.length; i < Math.min(end, blocks.length); i++) {
      const block = blocks[i];
      settling &&= referencesKnown(block);
      let changed = false;
      for (const reference of referencesOf(block)) {
        let note = this.counts.get(reference.label);
        if (!settling && !before.has(reference.label)) before.set(reference.label, note?.references);
        if (note === undefined) {
          if (!defined.has(reference.label)) {
            this.restart();
            return null;
          }
          note = { number: String(this.counts.size + 1), references: 0 };
          this.counts.set(reference.label, note);
        }
        if (placeReference(reference, note)) changed = true;
      }
      if (changed) renumbered.push(block);
      if (settling) this.settled.push(block.token);
    }
    // Notes first referred to after the settled blocks were added last: taken out, the order is as it was.
    for (const [label, references] of before) {
      if (references === undefined) this.counts.delete(label);
      else this.counts.get(label)!.references = references;
    }
    return renumbered;
  }

  /** Lets go of the numbers kept (another document comes). */
  forget(): void {
    this.restart();
    this.definers = [];
    this.defined = new Set();
  }

  /** Numbers the next list from its start. */
  private restart(): void {
    this.settled = [];
    this.counts = new Map();
  }

  /** The labels `blocks` define, read again only when the blocks that define notes are others than last time. */
  private labelsDefined(blocks: readonly Block[]): ReadonlySet<string> {
    let same = 0;
    for (const block of blocks) {
      if (!block.notes) continue;
      if (block.token !== this.definers[same]) {
        same = -1;
        break;
      }
      same++;
    }
    if (same === this.definers.length) return this.defined;
    this.definers = blocks.filter((block) => block.notes).map((block) => block.token);
    this.defined = new Set(firstDefinitions(blocks).map((definition) => definition.label));
    return this.defined;
  }

  /** Whether `blocks` start with the settled blocks, as they were numbered. */
  private keeps(blocks: readonly Block[]): boolean {
    if (blocks.length < this.settled.length) return false;
    for (let i = 0; i < this.settled.length; i++) if (blocks[i].token !== this.settled[i]) return false;
    return true;
  }
}

/** Whether the notes `definitions` hold headings or link definitions (which the document's ids and links would count). */
export function notesHoldHeadingsOrLinks(definitions: readonly Definition[]): boolean {
  const slugs: string[] = [];
  const defs: [string, LinkTarget][] = [];
  for (const definition of definitions) for (const token of definition.content) collect(token, slugs, defs);
  return slugs.length > 0 || defs.length > 0;
}

/** The converter's list of notes holding `notes`, as its renderer reads it. */
function listToken(title: string, notes: readonly ListedNote[]): Token {
  const items = notes.map(({ definition, references }) => ({
    ...definition,
    refs: Array.from({ length: references }, () => null),
  }));
  return { type: "footnotes", raw: title, items } as unknown as Token;
}

const LIST_START = "<ol>\n";
/**
 * Items of the list of notes converted, sanitised and put in together: about a slice's tags (see
 * sliced-drawing), an item holding its own, its paragraph's and its link back's and more. Twice
 * as many took 50 to 60 ms a part in the web view on a loaded machine.
 */
const ITEMS_PER_PART = 100;
const LIST_END = "</ol>\n</section>\n";

/** An item's converted HTML, kept while what it shows stays (see `itemKey`). */
interface DrawnItem {
  label: string;
  key: string;
  html: string;
  nodes: ChildNode[];
}

/** The list of notes after the blocks, drawn and kept up to date item by item. */
export class NotesList {
  /** The list's top-level nodes in the page. */
  nodes: ChildNode[] = [];
  private items: DrawnItem[] = [];
  private list: Element | null = null;

  constructor(
    /** The list's heading, as the extension names it. */
    private readonly title: string,
    private readonly prepare: (fragment: DocumentFragment) => void,
  ) {}

  /**
   * Draws `notes` before `before` in `parent` (the first time) or changes the items drawn into
   * them; answers the nodes put in. The list's own markup never changes, so only items do.
   */
  update(notes: readonly ListedNote[], parent: ParentNode, before: ChildNode | null): ChildNode[] {
    if (notes.length === 0 || this.list === null) return this.drawWhole(notes, parent, before);
    const drawn = new Map(this.items.map((item) => [item.label, item]));
    const fresh = notes.map((note) => this.itemFor(note, drawn.get(note.definition.label)));
    const { head, tail } = inStep(this.items, fresh);
    const removed = this.items.slice(head, this.items.length - tail);
    const added = fresh.slice(head, fresh.length - tail);
    const anchor = tail > 0 ? this.items[this.items.length - tail].nodes[0] : null;
    const nodes: ChildNode[] = [];
    // An item may be both: moved, it is drawn afresh where it now stands.
    for (const item of removed) for (const node of item.nodes) node.remove();
    if (added.length > 0) {
      for (const [k, item] of added.entries()) if (item.html === "") item.html = this.itemHtml(notes[head + k]);
      const fragment = sanitizeToFragment(added.map((item) => item.html).join(""));
      this.prepare(fragment);
      // Each item's markup is one element and the line break after it.
      const put = Array.from(fragment.childNodes);
      for (const [k, item] of added.entries()) item.nodes = put.slice(2 * k, 2 * k + 2);
      nodes.push(...put);
      this.list.insertBefore(fragment, anchor);
    }
    this.items = fresh;
    return nodes;
  }

  /** Takes the list out of the page. */
  remove(): void {
    for (const node of this.nodes) node.remove();
    this.nodes = [];
    this.items = [];
    this.list = null;
  }

  /** The drawn item for `note`: the one drawn for its label when it shows the same, else converted now (not yet drawn). */
  private itemFor(note: ListedNote, drawn: DrawnItem | undefined): DrawnItem {
    const key = itemKey(note);
    if (drawn !== undefined && drawn.key === key) return drawn;
    return { label: note.definition.label, key, html: this.itemHtml(note), nodes: [] };
  }

  private itemHtml(note: ListedNote): string {
    const html = convertTokens([listToken(this.title, [note])], []);
    return html.slice(html.indexOf(LIST_START) + LIST_START.length, html.lastIndexOf(LIST_END));
  }

  /**
   * Draws the next ITEMS_PER_PART items of `notes` at the end of `parent` (the list's own
   * markup with the first); answers the nodes put in and whether every item is drawn.
   */
  drawPart(notes: readonly ListedNote[], parent: ParentNode): { added: ChildNode[]; done: boolean } {
    const from = this.items.length;
    const part = notes.slice(from, from + ITEMS_PER_PART);
    if (part.length === 0) return { added: [], done: true };
    const html = convertTokens([listToken(this.title, part)], []);
    const fragment = sanitizeToFragment(from === 0 ? html : html.slice(html.indexOf(LIST_START) + LIST_START.length, html.lastIndexOf(LIST_END)));
    this.prepare(fragment);
    const added = Array.from(fragment.childNodes);
    let put = added;
    if (from === 0) {
      this.nodes = added;
      this.list = fragment.querySelector("section > ol");
      // The list opens with a line break.
      put = Array.from(this.list?.childNodes ?? []).slice(1);
    }
    // Each item is its element and the line break after it.
    if (this.list === null || put.length !== 2 * part.length) throw new Error("the list of notes was not drawn as converted");
    for (const [k, note] of part.entries()) {
      this.items.push({ label: note.definition.label, key: itemKey(note), html: "", nodes: put.slice(2 * k, 2 * k + 2) });
    }
    (from === 0 ? parent : this.list).appendChild(fragment);
    return { added, done: this.items.length === notes.length };
  }

  private drawWhole(notes: readonly ListedNote[], parent: ParentNode, before: ChildNode | null): ChildNode[] {
    this.remove();
    const fragment = document.createDocumentFragment();
    const added: ChildNode[] = [];
    for (let done = notes.length === 0; !done; ) {
      const part = this.drawPart(notes, fragment);
      if (part.added[0]?.parentNode === fragment) added.push(...part.added);
      done = part.done;
    }
    parent.insertBefore(fragment, before);
    return added;
  }
}
