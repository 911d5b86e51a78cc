// Twins of marked's rules that find what the rule finds with less reading: each is put in place
// of the rule in marked's shared rule sets, so every lexer uses it.
//
// marked masks code spans, escapes, links, tags and reference links out of a paragraph's text
// before it looks for emphasis, with global rules tried from every place. A backtick run with no
// closing run of as many backticks made the code-span rule read to the paragraph's end from each
// such run, and every "[" made the reference-link rule read its label up to 999 escapes on
// before failing: "[\[\[\…" of 200 KB took seconds. The bounded emphasis tokenizer has marked
// mask every paragraph (heading, table cell…), so these rules are read for all of every document:
// they also skip the paragraphs that hold nothing they could match.
//
// The paragraph rule repeats a group holding a look-ahead, which the web view's compiler cannot
// compile; its twin walks the lines and runs the look-ahead, compiled, at each.
import { Lexer } from "marked";
import { Lookahead } from "./lookahead";

type Match = RegExpExecArray;

/**
 * Below this length a text is searched by the rule itself: what the twins save is a rescan of
 * the rest of the text, which a short text does not cost, and most masked texts are a heading,
 * a cell or a list item.
 */
const SHORT_TEXT = 256;

/**
 * A global rule whose search tries only the starts a cheaper test lets through. What it finds out
 * about a text is kept for the searches that go on in the same text: a search of a new text
 * starts from its beginning (marked and the string methods set the rule's position to 0 first),
 * and a text searched in between is another length (marked searches inside a text's own
 * pieces). Comparing the texts themselves would read two equal texts whole.
 */
abstract class SearchTwin extends RegExp {
  /** The rule tried at one place. */
  protected readonly atPlace: RegExp;
  /** The rule itself, for texts too short to be worth more than its own search. */
  private readonly plain: RegExp;
  /** Length of the text being searched; -1 before a search. */
  protected searchedLength = -1;
  private look: Lookahead | null = null;

  constructor(rule: RegExp) {
    super(rule.source, rule.flags);
    this.atPlace = new RegExp(rule.source, `${rule.flags.replace("g", "")}y`);
    this.plain = new RegExp(rule.source, rule.flags);
  }

  override [Symbol.replace](text: string, replacement: string | ((substring: string, ...args: unknown[]) => string)): string {
    if (text.length < SHORT_TEXT) {
      this.lastIndex = 0;
      return text.replace(this.plain, replacement as string);
    }
    return super[Symbol.replace](text, replacement as string);
  }

  // Copies made by matchAll, split and the like are the plain rule.
  static override get [Symbol.species](): RegExpConstructor {
    return RegExp;
  }

  /** What lies ahead in `text`, kept while the same text is searched. */
  protected lookahead(text: string): Lookahead {
    this.look ??= new Lookahead(text);
    return this.look;
  }

  /** Forgets what was found about the last text, when `text` is not it. */
  private enter(text: string, from: number): void {
    if (from === 0 || text.length !== this.searchedLength) {
      this.searchedLength = text.length;
      this.look = null;
      this.forget();
    }
  }

  /** Forgets what a twin keeps about the text it searched. */
  protected forget(): void {}

  /** The rule's match at `index`, or null. */
  protected matchAt(text: string, index: number): Match | null {
    this.atPlace.lastIndex = index;
    return this.atPlace.exec(text);
  }

  /** The leftmost match at or after `from`. */
  protected abstract search(text: string, from: number): Match | null;

  override exec(text: string): Match | null {
    if (text.length < SHORT_TEXT) {
      this.plain.lastIndex = this.lastIndex;
      const match = this.plain.exec(text);
      this.lastIndex = this.plain.lastIndex;
      return match;
    }
    const from = this.global || this.sticky ? this.lastIndex : 0;
    this.enter(text, from);
    const match = from > text.length ? null : this.search(text, from);
    if (this.global || this.sticky) this.lastIndex = match === null ? 0 : match.index + match[0].length;
    return match;
  }
}

/** A match array as the rule's own exec makes it. */
function matchOf(text: string, index: number, groups: (string | undefined)[]): Match {
  const match = groups as Match;
  match.index = index;
  match.input = text;
  match.groups = undefined;
  return match;
}

const BACKTICK = 96;

/**
 * marked's "code span, or a run of backticks, or an escaped punctuation character" rule, which
 * masks escapes outside code spans. A run with no closing run of as many backticks is a run.
 */
class CodeOrEscapeTwin extends SearchTwin {
  private readonly backticks = new NextIndex("`");
  private readonly backslashes = new NextIndex("\\");

  protected override forget(): void {
    this.backticks.reset();
    this.backslashes.reset();
  }

  // Most paragraphs hold neither: they are masked as they are, without the search's machinery.
  override [Symbol.replace](text: string, replacement: string | ((substring: string, ...args: unknown[]) => string)): string {
    if (!text.includes("`") && !text.includes("\\")) return text;
    return super[Symbol.replace](text, replacement as string);
  }

  protected search(text: string, from: number): Match | null {
    for (let at = from; ; ) {
      const backtick = this.backticks.from(text, at);
      const backslash = this.backslashes.from(text, at);
      if (backtick < 0 && backslash < 0) return null;
      if (backslash >= 0 && (backtick < 0 || backslash < backtick)) {
        const escape = this.matchAt(text, backslash);
        if (escape !== null) return escape;
        at = backslash + 1;
        continue;
      }
      let end = backtick + 1;
      while (text.charCodeAt(end) === BACKTICK) end++;
      if (this.lookahead(text).backtickRunFrom(end - backtick, end)) return this.matchAt(text, backtick);
      return matchOf(text, backtick, [text.slice(backtick, end), undefined, undefined]);
    }
  }
}

/**
 * The first place of one character at or after an index of a text, remembered while the index
 * moves forward: a text without the character is searched once, not from every place.
 */
class NextIndex {
  private searchedFrom = Number.POSITIVE_INFINITY;
  private found = -1;

  constructor(private readonly char: string) {}

  /** Forgets the text searched. */
  reset(): void {
    this.searchedFrom = Number.POSITIVE_INFINITY;
  }

  /** The first place at or after `index` of the text searched since the last reset. */
  from(text: string, index: number): number {
    const known = this.searchedFrom <= index && (this.found < 0 || index <= this.found);
    if (!known) {
      this.searchedFrom = index;
      this.found = text.indexOf(this.char, index);
    }
    return this.found;
  }
}

/** marked's search for reference links ("[text][label]", "[label]"), whose every form needs a "]" after its "[". */
class ReferenceSearchTwin extends SearchTwin {
  override [Symbol.replace](text: string, replacement: string | ((substring: string, ...args: unknown[]) => string)): string {
    if (!text.includes("[")) return text;
    return super[Symbol.replace](text, replacement as string);
  }

  protected search(text: string, from: number): Match | null {
    for (let bracket = text.indexOf("[", from); bracket >= 0; bracket = text.indexOf("[", bracket + 1)) {
      if (!this.lookahead(text).occursFrom("]", bracket + 1)) return null;
      const image = bracket > from && text[bracket - 1] === "!" ? this.matchAt(text, bracket - 1) : null;
      const match = image ?? this.matchAt(text, bracket);
      if (match !== null) return match;
    }
    return null;
  }
}

/**
 * marked's search for what emphasis skips over (a link, a code span, an HTML tag), whose matches
 * start at a "[", a "`" or a "<": tried at those only, not from every character (its look-behind
 * keeps the web view's compiler from compiling it, and it is read over every paragraph).
 */
class SkippedSpanTwin extends SearchTwin {
  private readonly starts = [new NextIndex("["), new NextIndex("`"), new NextIndex("<")];

  protected override forget(): void {
    for (const start of this.starts) start.reset();
  }

  protected search(text: string, from: number): Match | null {
    for (let at = from; ; ) {
      let next = -1;
      for (const start of this.starts) {
        const found = start.from(text, at);
        if (found >= 0 && (next < 0 || found < next)) next = found;
      }
      if (next < 0) return null;
      const match = this.matchAt(text, next);
      if (match !== null) return match;
      at = next + 1;
    }
  }
}

/**
 * marked's paragraph rule, "^([^\n]+(?:\n(?!interrupt)[^\n]+)*)": a line, and each next line that
 * starts no block able to interrupt a paragraph. The web view cannot compile a repeated group
 * holding a look-ahead and interprets the rule: 2.8 µs a line. Here the lines are walked and the
 * look-ahead, on its own, runs compiled at each.
 */
class ParagraphTwin extends RegExp {
  private readonly interrupt: RegExp;
  /** The rule's groups after the paragraph's: they lie in the look-ahead, so never hold anything. */
  private readonly unmatchedGroups: number;

  constructor(rule: RegExp, interrupt: string) {
    super(rule.source, rule.flags);
    this.interrupt = new RegExp(`(?:${interrupt})`, "y");
    this.unmatchedGroups = new RegExp(`${rule.source}|`).exec("")!.length - 2;
  }

  static override get [Symbol.species](): RegExpConstructor {
    return RegExp;
  }

  override exec(text: string): Match | null {
    const first = text.indexOf("\n");
    let end = first < 0 ? text.length : first;
    if (end === 0) return null;
    while (end < text.length) {
      const next = end + 1;
      if (next >= text.length || text.charCodeAt(next) === NEWLINE) break;
      this.interrupt.lastIndex = next;
      if (this.interrupt.test(text)) break;
      const lineEnd = text.indexOf("\n", next);
      end = lineEnd < 0 ? text.length : lineEnd;
    }
    const paragraph = text.slice(0, end);
    const groups: (string | undefined)[] = [paragraph, paragraph];
    for (let i = 0; i < this.unmatchedGroups; i++) groups.push(undefined);
    return matchOf(text, 0, groups);
  }

  override test(text: string): boolean {
    return this.exec(text) !== null;
  }
}

const NEWLINE = 10;
/** "^([^\n]+(?:\n(?!" interrupt ")[^\n]+)*)", the shape of the paragraph rule. */
const PARAGRAPH_SHAPE = /^\^\(\[\^\\n\]\+\(\?:\\n\(\?!(.*)\)\[\^\\n\]\+\)\*\)$/;

/** The shapes the twins were written for; another rule of the same name stays as it is. */
const CODE_OR_ESCAPE = /^\(`\+\)\(\?:\[\^`\]\|\[\^`\]\[\\s\\S\]\*\?\[\^`\]\)\\1\(\?!`\)\|`\+\|\\\\\(/;
const REFERENCE_SEARCH_START = "!?\\[(";
/** The skipped-span rule where the engine has look-behinds: each alternative starts with "\\[", a backtick, or "<". */
const SKIPPED_SPAN_SHAPE = /^\\\[.*\|\(\?<!`\)\(\)\(\?<b>`\+\).*\|<\(\?! \)\[\^<>\]\*\?>$/;

type RuleSet = Record<string, unknown>;

function twinRules(rules: RuleSet): void {
  const codeOrEscape = rules.anyPunctuationOutsideCode;
  if (codeOrEscape instanceof RegExp && !(codeOrEscape instanceof SearchTwin) && CODE_OR_ESCAPE.test(codeOrEscape.source)) {
    rules.anyPunctuationOutsideCode = new CodeOrEscapeTwin(codeOrEscape);
  }
  const skipped = rules.blockSkip;
  if (skipped instanceof RegExp && !(skipped instanceof SearchTwin) && SKIPPED_SPAN_SHAPE.test(skipped.source)) {
    rules.blockSkip = new SkippedSpanTwin(skipped);
  }
  const references = rules.reflinkSearch;
  if (references instanceof RegExp && !(references instanceof SearchTwin) && references.source.startsWith(REFERENCE_SEARCH_START)) {
    rules.reflinkSearch = new ReferenceSearchTwin(references);
  }
}

function twinParagraph(rules: RuleSet): void {
  const paragraph = rules.paragraph;
  if (!(paragraph instanceof RegExp) || paragraph instanceof ParagraphTwin || paragraph.flags !== "" && paragraph.flags !== "y") return;
  const shape = PARAGRAPH_SHAPE.exec(paragraph.source);
  if (shape !== null) rules.paragraph = new ParagraphTwin(paragraph, shape[1]);
}

let twinned = false;

/** Puts the twins in marked's shared rule sets, once; every lexer uses them. */
export function twinScanningRules(): void {
  if (twinned) return;
  twinned = true;
  const { block, inline } = Lexer.rules as unknown as { block: Record<string, RuleSet>; inline: Record<string, RuleSet> };
  for (const rules of Object.values(inline)) twinRules(rules);
  for (const rules of Object.values(block)) twinParagraph(rules);
}
