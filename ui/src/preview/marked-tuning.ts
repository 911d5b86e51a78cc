// Speed-ups for the Markdown converter's rules in the page's script engine.
//
// The web view's regular-expression compiler cannot compile some constructs
// the converter's rules use (counted repeats of groups such as
// "(?:-[ \t]*){3,}", back references, look-behinds). It then interprets the
// rule and tries every start position of the text, even for a rule anchored
// at its start; the block lexer hands each rule the whole rest of the
// document, so a 200 KB document took seconds to convert. The rewrites below
// match exactly what the original rules match:
// - counted group repeats are spelled out, which the compiler handles;
// - a rule anchored at the start in every alternative is run as a sticky
//   twin, so it is tried at the start only;
// - the two unanchored scans of the inline lexer are tried only at the
//   characters their matches can begin with.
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

/** Runs the rule only at the start of the text, as the anchor demands. */
class AnchoredRule extends RegExp {
  private readonly atStart: RegExp;

  constructor(rule: RegExp) {
    super(rule.source, rule.flags);
    this.atStart = new RegExp(rule.source, `${rule.flags}y`);
  }

  static override get [Symbol.species](): RegExpConstructor {
    return RegExp;
  }

  override exec(text: string): RegExpExecArray | null {
    this.atStart.lastIndex = 0;
    return this.atStart.exec(text);
  }
}

/** A scanning (global) rule tried only where a match can begin. */
class CandidateScanRule extends RegExp {
  private readonly atPosition: RegExp;

  constructor(
    rule: RegExp,
    private readonly firstCharacters: string,
  ) {
    super(rule.source, rule.flags);
    this.atPosition = new RegExp(rule.source, `${rule.flags.replace("g", "")}y`);
  }

  static override get [Symbol.species](): RegExpConstructor {
    return RegExp;
  }

  override exec(text: string): RegExpExecArray | null {
    for (let position = this.nextCandidate(text, this.lastIndex); position >= 0; position = this.nextCandidate(text, position + 1)) {
      this.atPosition.lastIndex = position;
      const match = this.atPosition.exec(text);
      if (match) {
        this.lastIndex = this.atPosition.lastIndex;
        return match;
      }
    }
    this.lastIndex = 0;
    return null;
  }

  private nextCandidate(text: string, from: number): number {
    for (let i = from; i < text.length; i++) {
      if (this.firstCharacters.includes(text[i])) return i;
    }
    return -1;
  }
}

/**
 * The inline scans and the characters their matches begin with, each checked
 * against the rule's alternatives so a changed rule is left alone.
 */
const CANDIDATE_SCANS: Record<string, { firstCharacters: string; alternativesBegin: string[] }> = {
  // A link's text, a code span (after a zero-width guard), or a tag.
  blockSkip: { firstCharacters: "[`<", alternativesBegin: ["\\[", "(?<!`)()(?<b>`+)", "<"] },
  // A reference link or image: "[" or "![".
  reflinkSearch: { firstCharacters: "![", alternativesBegin: ["!?\\[", "!?\\["] },
};

function candidateScan(name: string, rule: RegExp): RegExp | null {
  const scan = CANDIDATE_SCANS[name];
  if (!scan || rule.flags.replace("u", "") !== "g") return null;
  const alternatives = topLevelAlternatives(rule.source);
  const fits =
    alternatives.length === scan.alternativesBegin.length &&
    alternatives.every((alternative, i) => alternative.startsWith(scan.alternativesBegin[i]));
  return fits ? new CandidateScanRule(rule, scan.firstCharacters) : null;
}

function tuneRule(name: string, rule: RegExp): RegExp {
  const spelled = spellOutCountedGroups(rule.source);
  const base = spelled === rule.source ? rule : new RegExp(spelled, rule.flags);
  if (isAnchoredAtStart(base)) return new AnchoredRule(base);
  return candidateScan(name, base) ?? base;
}

function tuneRuleSet(rules: RuleSet): void {
  for (const [name, rule] of Object.entries(rules)) {
    const tunedAlready = rule instanceof AnchoredRule || rule instanceof CandidateScanRule;
    if (rule instanceof RegExp && !tunedAlready) rules[name] = tuneRule(name, rule);
  }
}

let tuned = false;

/** Rewrites the converter's shared rules once; every lexer uses them. */
export function tuneMarkedRules(): void {
  if (tuned) return;
  tuned = true;
  const { block, inline } = Lexer.rules as unknown as Record<string, Record<string, RuleSet>>;
  for (const rules of [...Object.values(block), ...Object.values(inline)]) tuneRuleSet(rules);
  const lexer = new Lexer() as unknown as { tokenizer: { rules: { other: RuleSet } } };
  tuneRuleSet(lexer.tokenizer.rules.other);
}
