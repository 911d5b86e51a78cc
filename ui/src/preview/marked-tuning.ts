// Speed-ups for the Markdown converter's rules in the page's script engine.
//
// The web view's regular-expression compiler cannot compile some constructs
// the converter's rules use (counted repeats of groups such as
// "(?:-[ \t]*){3,}", back references, look-behinds). It then interprets the
// rule and tries every start position of the text, even for a rule anchored
// at its start; the block lexer hands each rule the whole rest of the
// document, so converting a 200 KB document took about six seconds. The
// rewrites below match exactly what the original rules match:
// - counted group repeats are spelled out, which the compiler handles;
// - the HTML-block, setext-heading and thematic-break rules, slow even when
//   tried at the start only, run only when a cheap test shows they can match
//   (the thematic break backtracks through every marker of a long line that
//   turns out to be no break, such as "- - - … text": 0.6 µs a character);
// - the HTML-block rule's kinds that end at a closing mark (a comment, a
//   script, an instruction, a declaration, a CDATA section) read to it a
//   character at a time, to the document's end when it never comes (a
//   megabyte of unclosed comments took a quarter of a second in one call):
//   the mark is found with a plain search and the rule runs on the text up
//   to where its match ends;
// - every other rule anchored at the start in each alternative runs as a
//   sticky twin, so it is tried at the start only;
// - two global rules read from every place, which read to the paragraph's end
//   from places they cannot match, have twins that skip those (linear-rules.ts).
import { Lexer } from "marked";
import { twinScanningRules } from "./linear-rules";

type RuleSet = Record<string, unknown>;

/** "(?:X){3,}" with no parenthesis in X. */
const COUNTED_GROUP = /\(\?:((?:\\.|[^()\\])*)\)\{3,\}/g;

/** The same pattern with every "(?:X){3,}" written as "(?:X)(?:X)(?:X)(?:X)*". */
export function spellOutCountedGroups(source: string): string {
  return source.replace(COUNTED_GROUP, "(?:$1)(?:$1)(?:$1)(?:$1)*");
}

/** The top-level alternatives of a pattern (split at "|" outside groups and classes). */
export function topLevelAlternatives(source: string): string[] {
  const alternatives: string[] = [];
  let depth = 0;
  let inClass = false;
  let start = 0;
  for (let i = 0; i < source.length; i++) {
    const ch = source[i];
    if (ch === "\\") {
      i++;
    } else if (inClass) {
      if (ch === "]") inClass = false;
    } else if (ch === "[") {
      inClass = true;
    } else if (ch === "(") {
      depth++;
    } else if (ch === ")") {
      depth--;
    } else if (ch === "|" && depth === 0) {
      alternatives.push(source.slice(start, i));
      start = i + 1;
    }
  }
  alternatives.push(source.slice(start));
  return alternatives;
}

/** Anchored at the text's start in every alternative, and not a scanning or multi-line rule. */
export function isAnchoredAtStart(rule: RegExp): boolean {
  if (/[gmy]/.test(rule.flags)) return false;
  return topLevelAlternatives(rule.source).every((alternative) => alternative.startsWith("^"));
}

/** Runs the rule only at the start of the text, as its anchor demands. */
class AnchoredRule extends RegExp {
  private readonly atStart: RegExp;

  constructor(rule: RegExp) {
    super(rule.source, rule.flags);
    this.atStart = new RegExp(rule.source, `${rule.flags}y`);
  }

  // Splitting and the like build plain copies, not this wrapper.
  static override get [Symbol.species](): RegExpConstructor {
    return RegExp;
  }

  override exec(text: string): RegExpExecArray | null {
    this.atStart.lastIndex = 0;
    return this.atStart.exec(text);
  }
}

/** Runs the rule only when `mayMatch` (a necessary condition for a match) holds. */
class GuardedRule extends AnchoredRule {
  constructor(
    rule: RegExp,
    private readonly mayMatch: (text: string) => boolean,
  ) {
    super(rule);
  }

  override exec(text: string): RegExpExecArray | null {
    return this.mayMatch(text) ? super.exec(text) : null;
  }
}

/** Every alternative of the HTML-block rule begins with "<" after at most three blanks. */
const HTML_BLOCK_START = /^ {0,3}</;
const HTML_RULE_PREFIX = "^ {0,3}(?:<";

/**
 * The kinds of HTML block that end at a closing mark, as the rule writes them (in this order,
 * first in the rule): each reads lazily to its mark, or to the text's end without one.
 */
const HTML_CLOSED_KINDS =
  "^ {0,3}(?:<(script|pre|style|textarea)(?:[\\s>]|$)[\\s\\S]*?(?:<\\/\\1>[^\\n]*\\n*|$)|<!--(?:-?>|[\\s\\S]*?(?:-->|$))[^\\n]*(\\n+|$)|<\\?[\\s\\S]*?(?:\\?>[^\\n]*\\n*|$)|<![A-Z][\\s\\S]*?(?:>[^\\n]*\\n*|$)|<!\\[CDATA\\[[\\s\\S]*?(?:\\]\\]>[^\\n]*\\n*|$)|";

const RAW_TEXT_START = /^<(script|pre|style|textarea)(?:[\s>]|$)/i;
const DECLARATION_START = /^<![A-Z]/i;
const CDATA_START = /^<!\[CDATA\[/i;
const LINE_FEED = 10;

/** A block of a closed kind: where its match ends, and what its groups hold. */
interface ClosedHtml {
  end: number;
  /** The raw-text element's name as written (the rule's first group). */
  name?: string;
  /** The line ends after a comment's closing line (the rule's second group). */
  breaks?: string;
}

/**
 * The match of the HTML block of a closed kind starting `text` (its "<" at `lead`): to the end
 * of the line of its closing mark and the line ends after it, or to the text's end without a
 * mark; null for a block of another kind.
 */
function closedHtml(text: string, lead: number): ClosedHtml | null {
  // Long enough for the longest opening ("<textarea" and the character after it).
  const rest = text.slice(lead, lead + 10);
  const rawText = RAW_TEXT_START.exec(rest);
  if (rawText !== null) {
    const closer = new RegExp(`<\\/${rawText[1]}>`, "ig");
    closer.lastIndex = lead + rawText[0].length;
    const close = closer.exec(text);
    return { end: close === null ? text.length : breaksEnd(text, lineEnd(text, close.index + close[0].length)), name: rawText[1] };
  }
  if (rest.startsWith("<!--")) {
    // "<!-->" and "<!--->" close at once.
    const at = text.charCodeAt(lead + 4) === 62 ? lead + 5 : text.startsWith("->", lead + 4) ? lead + 6 : -1;
    const close = at >= 0 ? at : text.indexOf("-->", lead + 4);
    if (close < 0) return { end: text.length, breaks: "" };
    const line = lineEnd(text, at >= 0 ? at : close + 3);
    const end = breaksEnd(text, line);
    return { end, breaks: text.slice(line, end) };
  }
  let close = -1;
  if (rest.startsWith("<?")) close = markEnd(text, "?>", lead + 2);
  else if (DECLARATION_START.test(rest)) close = markEnd(text, ">", lead + 3);
  else if (CDATA_START.test(rest)) close = markEnd(text, "]]>", lead + 9);
  else return null;
  return { end: close < 0 ? text.length : breaksEnd(text, lineEnd(text, close)) };
}

/** Where the first `mark` at or after `from` ends; -1 without one. */
function markEnd(text: string, mark: string, from: number): number {
  const at = text.indexOf(mark, from);
  return at < 0 ? -1 : at + mark.length;
}

/** The end of the line holding `index`. */
function lineEnd(text: string, index: number): number {
  const end = text.indexOf("\n", index);
  return end < 0 ? text.length : end;
}

/** The end of the line ends from `index` on. */
function breaksEnd(text: string, index: number): number {
  let end = index;
  while (text.charCodeAt(end) === LINE_FEED) end++;
  return end;
}

/**
 * A setext heading lies within the first paragraph (its text cannot hold a
 * blank line) and ends in an underline of "=" or "-".
 */
function mayBeSetextHeading(text: string): boolean {
  const blank = text.search(/\n[ \t]*\n/);
  const paragraph = blank < 0 ? text : text.slice(0, blank + 1);
  return /\n {0,3}(?:=+|-+)[ \t]*(?:\n|$)/.test(paragraph);
}
const SETEXT_CONTENT = "((?:.|\\n(?![ \\t]*\\n|";
const SETEXT_UNDERLINE = "\\n {0,3}(=+|-+)[ \\t]*(?:\\n+|$)";

/**
 * A thematic break is a line of up to three blanks, then one of "-", "_" and "*", and nothing
 * but that character, blanks and tabs to the line's end.
 */
export function mayBeThematicBreak(text: string): boolean {
  let at = 0;
  while (at < 3 && text.charCodeAt(at) === 32) at++;
  const marker = text[at];
  if (marker !== "-" && marker !== "_" && marker !== "*") return false;
  for (let i = at + 1; i < text.length; i++) {
    const char = text[i];
    if (char === "\n") return true;
    if (char !== marker && char !== " " && char !== "\t") return false;
  }
  return true;
}
const THEMATIC_BREAK_PREFIX = "^ {0,3}((?:-";

/**
 * The HTML-block rule, guarded as the others. A block of a kind that ends at a closing mark
 * reads lazily to it, one character at a time in the rule: its match is made from a plain
 * search for the mark instead, with the rule's groups as the rule fills them.
 */
class HtmlBlockRule extends GuardedRule {
  private readonly groups: number;

  constructor(rule: RegExp) {
    super(rule, (text) => HTML_BLOCK_START.test(text));
    this.groups = new RegExp(`(?:${rule.source})|`, rule.flags).exec("")!.length - 1;
  }

  override exec(text: string): RegExpExecArray | null {
    if (!HTML_BLOCK_START.test(text)) return null;
    const closed = closedHtml(text, text.indexOf("<"));
    if (closed === null) return super.exec(text);
    const match = [text.slice(0, closed.end), closed.name, closed.breaks];
    while (match.length <= this.groups) match.push(undefined);
    return Object.assign(match, { index: 0, input: text, groups: undefined }) as RegExpExecArray;
  }
}

/** The cheap test for a rule, when its shape is the one the test was written for. */
function guardFor(name: string, rule: RegExp): ((text: string) => boolean) | null {
  if (name === "html" && rule.source.startsWith(HTML_RULE_PREFIX)) return (text) => HTML_BLOCK_START.test(text);
  if (name === "hr" && rule.source.startsWith(THEMATIC_BREAK_PREFIX)) return mayBeThematicBreak;
  const setext = name === "lheading" || name === "lheadingAfterDef";
  if (setext && rule.source.includes(SETEXT_CONTENT) && rule.source.endsWith(SETEXT_UNDERLINE)) {
    return mayBeSetextHeading;
  }
  return null;
}

function tuneRule(name: string, rule: RegExp): RegExp {
  const spelled = spellOutCountedGroups(rule.source);
  const base = spelled === rule.source ? rule : new RegExp(spelled, rule.flags);
  if (!isAnchoredAtStart(base)) return base;
  if (name === "html" && base.source.startsWith(HTML_CLOSED_KINDS) && base.flags === "i") return new HtmlBlockRule(base);
  const guard = guardFor(name, base);
  return guard ? new GuardedRule(base, guard) : new AnchoredRule(base);
}

function tuneRuleSet(rules: RuleSet): void {
  for (const [name, rule] of Object.entries(rules)) {
    if (rule instanceof RegExp && !(rule instanceof AnchoredRule)) rules[name] = tuneRule(name, rule);
  }
}

/** The list tokenizer's test for a thematic break within an item, made per indentation. */
const THEMATIC_BREAK_AT_INDENT = /^\^ \{0,\d\}\(\(\?:-/;

/** The helper rules every lexer shares besides the rule sets (marked does not export them). */
function sharedHelperRules(): Record<string, unknown> {
  return (new Lexer() as unknown as { tokenizer: { rules: { other: Record<string, unknown> } } }).tokenizer.rules.other;
}

function tuneHelperRules(other: Record<string, unknown>): void {
  const hrAtIndent = other.hrRegex as ((indent: number) => RegExp) | undefined;
  if (typeof hrAtIndent !== "function") return;
  const guarded = new Map<RegExp, RegExp>();
  other.hrRegex = (indent: number) => {
    const rule = hrAtIndent(indent);
    if (!THEMATIC_BREAK_AT_INDENT.test(rule.source)) return rule;
    let tunedRule = guarded.get(rule);
    if (tunedRule === undefined) {
      tunedRule = new GuardedRule(new RegExp(spellOutCountedGroups(rule.source), rule.flags), mayBeThematicBreak);
      guarded.set(rule, tunedRule);
    }
    return tunedRule;
  };
}

let tuned = false;

/** Rewrites the converter's shared block and inline rules once; every lexer uses them. */
export function tuneMarkedRules(): void {
  if (tuned) return;
  tuned = true;
  const { block, inline } = Lexer.rules as unknown as Record<string, Record<string, RuleSet>>;
  for (const rules of [...Object.values(block), ...Object.values(inline)]) tuneRuleSet(rules);
  tuneHelperRules(sharedHelperRules());
  twinScanningRules();
}
