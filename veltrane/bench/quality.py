#!/usr/bin/env python3
"""Prints, per real PDF and in total, how close veltrane's Markdown comes to the document.

The real set (real_set.py) holds Debian's PDF manuals and PDFs made here by other programs.
Beside pdftotext's text of the same file, for each file:
- words and similarity: the word-sequence similarity with pdftotext's text (difflib's ratio over
  words, tokens without a letter or digit left out, three or more one-character tokens in a row
  read as one word, after NFKC and lower-casing, page-number
  lines dropped and line-end hyphens joined on both sides). pdftotext reads a page in one of
  three orders: by its blocks (a table column by column, the default), across the page (a table
  row by row, -layout, which interleaves the lines of two text columns), or by its blocks taken
  column by column where a page sets them in two columns side by side (its blocks' places from
  -bbox-layout; its default order interleaves the blocks of two columns on some pages). The
  closest of the three counts, and the column "order" says which ("raw", "layout" or "columns");
- cut: lines ending in a hyphen after a letter and followed by an empty line (a word cut by a
  false paragraph break), ours beside pdftotext's;
- run and split: pdftotext's words that our text runs together into fewer words, and those it
  splits into more, as shares of its words;
- headings: the outline's (or the source's) headings found among the Markdown's heading lines,
  with the heading level each outline depth got (a depth should get one level);
- code: fenced code blocks, and the source's listing lines found inside them;
- tables: pipe tables, and the source's tables found with their header rows.

Below the table, a check for each prose file short of the similarity target tells our faults
from the reference's: how alike the two texts' letters and digits are read in order, word
boundaries and signs aside (what is read, and in what order); the words each side runs together
that the other parts, with examples; and the pages where pdftotext's own order interleaves two
columns.

usage: quality.py BUILD_DIR [LABEL...]
"""

import collections
import difflib
import os
import re
import subprocess
import sys
import unicodedata
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_set  # noqa: E402

TARGET_SIMILARITY = 0.95
TARGET_HEADINGS = 0.90
TARGET_RUN_TOGETHER = 0.01
TARGET_TABLES = 0.80

PAGE_NUMBER = re.compile(r"^\s*[-\u2013\u2014]?\s*\d+\s*[-\u2013\u2014]?\s*$", re.MULTILINE)
LINE_END_HYPHEN = re.compile(r"([a-z])-\s*\n\s*([a-z])")
CUT_WORD = re.compile(r"[A-Za-z]-[ \t]*\n[ \t]*\n")
TABLE_RULE = re.compile(r"^\|( :?---:? \|)+\s*$", re.MULTILINE)
FENCE = re.compile(r"^```[^\n]*\n(.*?)^```\s*$", re.MULTILINE | re.DOTALL)
HEADING = re.compile(r"^(#{1,6}) (.*)$", re.MULTILINE)


MIN_SPREAD_LETTERS = 3


def words(text):
    # Tokens without a letter or digit (dot leaders, rules) are no words: pdftotext spaces the
    # leaders of a table of contents into hundreds of one-dot tokens. A run of one-character
    # tokens is one word spread letter by letter (pdftotext reads LaTeX's listings so), on
    # either side.
    tokens = [word for word in text.split() if any(c.isalnum() for c in word)]
    joined, run = [], []
    for token in tokens + [""]:
        if len(token) == 1:
            run.append(token)
            continue
        joined += ["".join(run)] if len(run) >= MIN_SPREAD_LETTERS else run
        run = []
        if token:
            joined.append(token)
    return joined


def normal(text):
    text = unicodedata.normalize("NFKC", text).lower()
    text = PAGE_NUMBER.sub("", text)
    return LINE_END_HYPHEN.sub(r"\1\2", text)


def markdown_words(markdown):
    text = TABLE_RULE.sub("", markdown)
    text = re.sub(r"^#{1,6} ", "", text, flags=re.MULTILINE)
    text = re.sub(r"^```.*$", "", text, flags=re.MULTILINE)
    # Pipes part a table row's cells; elsewhere a pipe is the document's own (|M| in a formula).
    text = re.sub(r"^\|.*\|[ \t]*$", lambda row: row.group(0).replace("|", " "), text, flags=re.MULTILINE)
    text = re.sub(r"\\(.)", r"\1", text)
    return words(normal(text))


class Comparison:
    """The similarity, and their words that ours runs together or splits, with examples."""

    def __init__(self, ours, theirs):
        matcher = difflib.SequenceMatcher(None, ours, theirs, autojunk=False)
        self.ratio = matcher.ratio()
        self.run_together, self.split = 0, 0
        self.run_examples, self.split_examples = [], []
        for tag, a0, a1, b0, b1 in matcher.get_opcodes():
            if tag != "replace" or "".join(ours[a0:a1]) != "".join(theirs[b0:b1]):
                continue
            if a1 - a0 < b1 - b0:
                self.run_together += (b1 - b0) - (a1 - a0)
                self.run_examples.append((" ".join(ours[a0:a1]), " ".join(theirs[b0:b1])))
            else:
                self.split += (a1 - a0) - (b1 - b0)
                self.split_examples.append((" ".join(ours[a0:a1]), " ".join(theirs[b0:b1])))


def letters(word_list):
    return "".join(c for c in "".join(word_list) if c.isalnum())


# --- pdftotext's blocks, column by column ---------------------------------------------------

XHTML = "{http://www.w3.org/1999/xhtml}"
# A block within this many points of the page's middle still stands on its side of it.
COLUMN_SLACK = 6


def block_text(block):
    lines = []
    for line in block.iter(XHTML + "line"):
        lines.append(" ".join(word.text or "" for word in line.iter(XHTML + "word")))
    return "\n".join(lines)


def column_order(page):
    """The page's blocks in pdftotext's order, or column by column when some stand left of its
    middle and others right of it: within each stretch between blocks that span the middle, the
    left column's blocks from the top, then the right column's."""
    middle = float(page.get("width")) / 2
    blocks = list(page.iter(XHTML + "block"))

    def side(block):
        if float(block.get("xMax")) <= middle + COLUMN_SLACK:
            return "left"
        if float(block.get("xMin")) >= middle - COLUMN_SLACK:
            return "right"
        return "across"

    sides = [side(block) for block in blocks]
    if "left" not in sides or "right" not in sides:
        return blocks, False
    ordered, left, right = [], [], []
    for block, where in sorted(zip(blocks, sides), key=lambda pair: float(pair[0].get("yMin"))):
        if where == "across":
            ordered += left + right + [block]
            left, right = [], []
        else:
            (left if where == "left" else right).append(block)
    ordered += left + right
    return ordered, ordered != blocks


def columns_reading(path):
    """pdftotext's text read column by column, and the pages where that changed its order."""
    xhtml = run(["pdftotext", "-bbox-layout", "-enc", "UTF-8", path, "-"])
    try:
        document = ElementTree.fromstring(re.sub(r"<!DOCTYPE[^>]*>", "", xhtml))
    except ElementTree.ParseError:
        return "", []
    texts, reordered = [], []
    for number, page in enumerate(document.iter(XHTML + "page"), start=1):
        blocks, changed = column_order(page)
        texts.append("\n\n".join(block_text(block) for block in blocks))
        if changed:
            reordered.append(number)
    return "\n\f".join(texts), reordered


def reference_check(label, ours_words, their_words, comparison):
    """Where a file falls short: whether the letters read differ, or only where words part."""
    alike = difflib.SequenceMatcher(None, letters(ours_words), letters(their_words), autojunk=False).ratio()

    def examples(pairs):
        longest = sorted(pairs, key=lambda pair: -len(pair[0]) - len(pair[1]))[:3]
        return "; ".join(f"'{ours}' for '{theirs}'" for ours, theirs in longest)

    lines = [f"  {label}: letters and digits in order {alike:.3f} alike, word boundaries and signs aside"]
    lines.append(f"    pdftotext runs together {comparison.split} of our words: {examples(comparison.split_examples)}")
    lines.append(f"    we run together {comparison.run_together} of its words: {examples(comparison.run_examples)}")
    return "\n".join(lines)


def key(text):
    return "".join(c for c in normal(text) if c.isalnum())


def heading_lines(markdown):
    return [(len(marks), key(text)) for marks, text in HEADING.findall(markdown)]


def headings_found(expected, found_lines):
    """Per expected depth: how many were found and at which Markdown levels."""
    by_depth = collections.defaultdict(lambda: [0, 0, collections.Counter()])
    position = 0
    for depth, title in expected:
        wanted = key(title)
        entry = by_depth[depth]
        entry[0] += 1
        if not wanted:
            continue
        # In document order first, then anywhere: a title may also stand in a contents list.
        match = None
        for index in list(range(position, len(found_lines))) + list(range(0, position)):
            level, text = found_lines[index]
            if wanted == text or (len(wanted) >= 4 and (text.endswith(wanted) or wanted.endswith(text) and len(text) >= 4)):
                match = index
                break
        if match is not None:
            entry[1] += 1
            entry[2][found_lines[match][0]] += 1
            position = match + 1
    return dict(by_depth)


def heading_summary(by_depth):
    total = sum(entry[0] for entry in by_depth.values())
    consistent = sum(entry[2].most_common(1)[0][1] for entry in by_depth.values() if entry[2])
    parts = []
    for depth in sorted(by_depth):
        wanted, found, levels = by_depth[depth]
        shown = " ".join(f"#{level}x{count}" for level, count in sorted(levels.items()))
        parts.append(f"d{depth}:{found}/{wanted}[{shown}]")
    return total, consistent, " ".join(parts)


def table_found(markdown, header):
    wanted = [key(cell) for cell in header]
    for match in re.finditer(r"^(\|.*\|)[ \t]*\n\|( :?---:? \|)+\s*$", markdown, re.MULTILINE):
        cells = [key(cell) for cell in match.group(1).strip("|").split("|")]
        if all(any(w and w in cell for cell in cells) for w in wanted):
            return True
    return False


def plain_quotes(text):
    # groff and TeX's T1 fonts set the source's ' as a right single quote.
    return text.replace("\u2019", "'").replace("\u2018", "'")


def code_found(markdown, lines):
    blocks = plain_quotes("\n".join(FENCE.findall(markdown)))
    return sum(1 for line in lines if plain_quotes(line) in blocks)


def run(command):
    return subprocess.run(command, capture_output=True, text=True, errors="replace").stdout


def outline_of(bench, path):
    expected = []
    for line in run([bench, "--outline", path]).splitlines():
        depth, _, title = line.partition("\t")
        if depth.isdigit():
            expected.append((int(depth), title))
    return expected


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(real_set.SOURCE, "build")
    only = set(sys.argv[2:])
    bench = os.path.join(build, "veltrane_bench")
    files = real_set.build_set()
    print(f"{'file':28} {'producer':12} {'words':>7} {'simil.':>6} {'order':7} {'cut':>7} {'run':>6} {'split':>6}   headings   code   tables")
    totals = collections.Counter()
    failures = []
    checks = []
    for item in files:
        if only and item.label not in only:
            continue
        if item.path is None:
            print(f"{item.label:28} skipped: {item.missing}")
            continue
        markdown = run([bench, "--convert", item.path])
        ours_words = markdown_words(markdown)
        texts = {order: run(["pdftotext"] + options + ["-enc", "UTF-8", item.path, "-"])
                 for order, options in (("raw", []), ("layout", ["-layout"]))}
        texts["columns"], reordered_pages = columns_reading(item.path)
        readings = []
        for order, theirs in texts.items():
            their_words = words(normal(theirs))
            readings.append((Comparison(ours_words, their_words), order, their_words))
        comparison, order, their_words = max(readings, key=lambda reading: reading[0].ratio)
        ratio = comparison.ratio
        cut_ours, cut_theirs = len(CUT_WORD.findall(markdown)), len(CUT_WORD.findall(texts["raw"]))
        expected_headings = item.headings if item.headings is not None else outline_of(bench, item.path)
        if expected_headings:
            wanted, consistent, shown = heading_summary(headings_found(expected_headings, heading_lines(markdown)))
        else:
            wanted, consistent, shown = 0, 0, "none"
        fences = len(FENCE.findall(markdown))
        code = f"{fences}"
        if item.code:
            got = code_found(markdown, item.code)
            code += f" {got}/{len(item.code)}"
            totals["code wanted"] += len(item.code)
            totals["code found"] += got
        tables = len(TABLE_RULE.findall(markdown))
        table_text = f"{tables}"
        if item.tables:
            got = sum(1 for header in item.tables if table_found(markdown, header))
            table_text += f" {got}/{len(item.tables)}"
            totals["tables wanted"] += len(item.tables)
            totals["tables found"] += got
        share = comparison.run_together / max(1, len(their_words))
        split_share = comparison.split / max(1, len(their_words))
        print(f"{item.label:28} {item.producer:12} {len(ours_words):7} {ratio:6.3f} {order:7} {cut_ours:3}/{cut_theirs:<3} "
              f"{100 * share:5.2f}% {100 * split_share:5.2f}%   {consistent}/{wanted} {shown}   {code}   {table_text}", flush=True)
        totals["files"] += 1
        totals["words"] += len(their_words)
        totals["run together"] += comparison.run_together
        totals["split"] += comparison.split
        if item.prose and ratio < TARGET_SIMILARITY:
            checks.append(reference_check(item.label, ours_words, their_words, comparison))
        if order == "columns" and reordered_pages:
            checks.append(f"  {item.label}: pdftotext's own order interleaves two columns on pages "
                          f"{', '.join(map(str, reordered_pages))}; its blocks read column by column are the reading compared")
        totals["headings wanted"] += wanted
        totals["headings consistent"] += consistent
        if item.prose and ratio < TARGET_SIMILARITY:
            failures.append(f"{item.label}: similarity {ratio:.3f} < {TARGET_SIMILARITY}")
        if cut_ours > 0 and cut_theirs == 0:
            failures.append(f"{item.label}: {cut_ours} words cut by a false break")
    print()
    print(f"total over {totals['files']} files:")
    share = totals["run together"] / max(1, totals["words"])
    print(f"  words run together: {totals['run together']} of {totals['words']} ({100 * share:.2f}%, target <= {100 * TARGET_RUN_TOGETHER:.0f}%)")
    print(f"  words split: {totals['split']} of {totals['words']} ({100 * totals['split'] / max(1, totals['words']):.2f}%)")
    if totals["headings wanted"]:
        print(f"  headings at a consistent level: {totals['headings consistent']}/{totals['headings wanted']} "
              f"({100 * totals['headings consistent'] / totals['headings wanted']:.1f}%, target >= {100 * TARGET_HEADINGS:.0f}%)")
    if totals["tables wanted"]:
        print(f"  tables with their header rows: {totals['tables found']}/{totals['tables wanted']} "
              f"({100 * totals['tables found'] / totals['tables wanted']:.0f}%, target >= {100 * TARGET_TABLES:.0f}%)")
    if totals["code wanted"]:
        print(f"  listing lines inside code blocks: {totals['code found']}/{totals['code wanted']}")
    for failure in failures:
        print(f"  below target: {failure}")
    if checks:
        print()
        print("checks of the reference:")
        for check in checks:
            print(check)


if __name__ == "__main__":
    main()
