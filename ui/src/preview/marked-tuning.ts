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
// - the HTML-block and setext-heading rules, slow even when tried at the
//   start only, run only when a cheap test shows they can match;
// - every other rule anchored at the start in each alternative runs as a
//   sticky twin, so it is tried at the start only.
import { Lexer } from "marked";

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

/** The cheap test for a rule, when its shape is the one the test was written for. */
function guardFor(name: string, rule: RegExp): ((text: string) => boolean) | null {
  if (name === "html" && rule.source.startsWith(HTML_RULE_PREFIX)) return (text) => HTML_BLOCK_START.test(text);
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
  const guard = guardFor(name, base);
  return guard ? new GuardedRule(base, guard) : new AnchoredRule(base);
}

function tuneRuleSet(rules: RuleSet): void {
  for (const [name, rule] of Object.entries(rules)) {
    if (rule instanceof RegExp && !(rule instanceof AnchoredRule)) rules[name] = tuneRule(name, rule);
  }
}

let tuned = false;

/** Rewrites the converter's shared block and inline rules once; every lexer uses them. */
export function tuneMarkedRules(): void {
  if (tuned) return;
  tuned = true;
  const { block, inline } = Lexer.rules as unknown as Record<string, Record<string, RuleSet>>;
  for (const rules of [...Object.values(block), ...Object.values(inline)]) tuneRuleSet(rules);
}
