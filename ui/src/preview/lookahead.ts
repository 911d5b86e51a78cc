// What lies ahead in a paragraph, found once for all the positions that ask.
//
// Most of marked's inline rules need a closing character somewhere after their start (a "]" for
// a link, a ">" for a tag, a run of as many backticks for a code span). Where it is missing the
// rule still reads to the paragraph's end before failing, and a paragraph of such starts
// ("[[[…", "<<<…", "`a``a```a…") read it from each of them. These answers are read from a
// paragraph's text once, then looked up.

import { RunMemo, type InlineRun } from "./inline-run";

/** Characters an e-mail address's local part holds in marked's address rule ("A-Za-z0-9._+-"). */
export function isAddressLocal(code: number): boolean {
  return (
    (code >= 97 && code <= 122) || (code >= 65 && code <= 90) || (code >= 48 && code <= 57) ||
    code === 46 || code === 95 || code === 43 || code === 45
  );
}

const BACKTICK = 96;
const AT = 64;

/** The domain after an address's "@", as marked's address rule reads it. */
const ADDRESS_DOMAIN = /@[a-zA-Z0-9-_]+(?:\.[a-zA-Z0-9-_]*[a-zA-Z0-9])+(?![\w-])/y;

const CLOSING_BRACKET = 93;
const LINE_END = 10;

export class Lookahead {
  private lastIndexes: Map<string, number> | null = null;
  /** The last answer of `bracketOrLineEndFrom`, for the stretch it covers: every index from `from` to `at`. */
  private bracketOrLineEnd = { from: 0, at: -1 };
  private lastRunOfLength: Map<number, number> | null = null;
  private localStart = 0;
  private localEnd = 0;
  private domainAt: Map<number, boolean> | null = null;

  constructor(public text: string) {}

  /** The same lookahead for another text (a short run's, which is not worth one of its own). */
  reset(text: string): this {
    this.text = text;
    this.lastIndexes = this.lastRunOfLength = this.domainAt = null;
    this.localStart = this.localEnd = 0;
    this.bracketOrLineEnd = { from: 0, at: -1 };
    return this;
  }

  /** Whether `needle` occurs starting at or after `index`. */
  occursFrom(needle: string, index: number): boolean {
    this.lastIndexes ??= new Map();
    let last = this.lastIndexes.get(needle);
    if (last === undefined) {
      last = this.text.lastIndexOf(needle);
      this.lastIndexes.set(needle, last);
    }
    return last >= index;
  }

  /**
   * Whether a run of exactly `length` backticks starts at or after `index`: the closer a code
   * span opened by such a run needs.
   */
  backtickRunFrom(length: number, index: number): boolean {
    this.lastRunOfLength ??= this.backtickRuns();
    return (this.lastRunOfLength.get(length) ?? -1) >= index;
  }

  private backtickRuns(): Map<number, number> {
    const last = new Map<number, number>();
    const text = this.text;
    for (let at = text.indexOf("`"); at >= 0; at = text.indexOf("`", at)) {
      let end = at + 1;
      while (end < text.length && text.charCodeAt(end) === BACKTICK) end++;
      last.set(end - at, at);
      at = end;
    }
    return last;
  }

  /**
   * The first "]" or line end at or after `index` (the text's length when there is none): where
   * a footnote reference's label, which holds neither, ends. Asked from positions that move
   * forward, each stretch is read once.
   */
  bracketOrLineEndFrom(index: number): number {
    const last = this.bracketOrLineEnd;
    if (last.from <= index && index <= last.at) return last.at;
    const text = this.text;
    let at = index;
    while (at < text.length) {
      const code = text.charCodeAt(at);
      if (code === CLOSING_BRACKET || code === LINE_END) break;
      at++;
    }
    last.from = index;
    last.at = at;
    return at;
  }

  /** Whether marked's e-mail address rule ("local@domain") can match at `index`. */
  addressAt(index: number): boolean {
    const end = this.localPartEnd(index);
    if (end === index || this.text.charCodeAt(end) !== AT) return false;
    this.domainAt ??= new Map();
    let valid = this.domainAt.get(end);
    if (valid === undefined) {
      ADDRESS_DOMAIN.lastIndex = end;
      valid = ADDRESS_DOMAIN.test(this.text);
      this.domainAt.set(end, valid);
    }
    return valid;
  }

  /** Where the run of local-part characters from `index` ends; a run is measured once. */
  private localPartEnd(index: number): number {
    if (this.localStart <= index && index < this.localEnd) return this.localEnd;
    const text = this.text;
    if (index >= text.length || !isAddressLocal(text.charCodeAt(index))) return index;
    let end = index + 1;
    while (end < text.length && isAddressLocal(text.charCodeAt(end))) end++;
    this.localStart = index;
    this.localEnd = end;
    return end;
  }
}

const LOOKAHEAD = new RunMemo((run) => new Lookahead(run.source));

/** The lookahead of a run's text, made when a tokenizer first asks. */
export function lookaheadOf(run: InlineRun): Lookahead {
  return run.memo(LOOKAHEAD);
}
