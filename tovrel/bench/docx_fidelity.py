#!/usr/bin/env python3
"""Prints, per Word document, how much of what pandoc keeps tovrel keeps, and how fast.

Both Markdown texts (tovrel-convert's, and `pandoc -f docx -t gfm --wrap=none`'s) are read back by
the same reader, pandoc's own GFM reader (bare addresses in text not taken for links), so that
neither side is judged by the other's writer; the tables pandoc's writer leaves as HTML are read
for their cells and links, and link targets compared percent-decoded. Of each
kind of element (headings, list items, non-empty table cells, links, inline code spans, code
blocks, footnotes) the line shows how many of pandoc's tovrel also has, matched by their text
(links by their target, links inside the document by their text), as "tovrel/pandoc", with a
"!" where tovrel keeps fewer. The word similarity is difflib's ratio over the two word sequences
(letters and digits only, lower-cased, NFKC). The times are whole runs of each program, process
start included (the median of a few): "speed" by the clock, "cpu" by the processor time the two
processes used, which the other work of a shared machine disturbs less (a process of a few
milliseconds is measured to the millisecond at best), and "in-proc" pandoc's run beside tovrel's
conversion alone, in a process already started (tovrel_conversion_times), as the editor converts:
a whole run of tovrel-convert on a small document is mostly the loading of its shared libraries.

usage: [TOVREL_BEFORE_BUILD=EARLIER_BUILD_DIR] docx_fidelity.py BUILD_DIR [DOCUMENT_OR_FOLDER ...]
Without documents, the committed real documents of tovrel/tests/fixtures are measured. HTML pages
given by name are measured the same way, against pandoc's HTML reader.
"""

import difflib
import html.parser
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time
import unicodedata
import urllib.parse

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(SOURCE, "tovrel", "tests", "fixtures")
KINDS = ("headings", "items", "cells", "links", "code", "blocks", "notes")
TIMED_RUNS = 3
SIMILARITY_TARGET = 0.98
SPEED_TARGET = 20.0
# An earlier build to measure beside this one (its folder holding tovrel-convert), if any.
BEFORE_BUILD = os.environ.get("TOVREL_BEFORE_BUILD")


def link_key(target, text):
    """A link as both sides are matched: inside the document by its text, elsewhere by its target."""
    return "#" + normal(text) if target.startswith("#") else urllib.parse.unquote(target)


class HtmlTable(html.parser.HTMLParser):
    """What a table that pandoc's GFM writer leaves as HTML holds: its cells' texts and links."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.cells, self.links, self.text = [], [], []
        self.cell = None
        # The open link's target and the text read inside it so far.
        self.link = None

    def handle_starttag(self, tag, attrs):
        if tag in ("td", "th"):
            self.cell = []
        elif tag == "a" and dict(attrs).get("href"):
            self.link = (dict(attrs)["href"], [])
        elif tag == "br" and self.cell is not None:
            self.cell.append(" ")

    def handle_endtag(self, tag):
        if tag == "a" and self.link is not None:
            self.links.append(link_key(self.link[0], "".join(self.link[1])))
            self.link = None
        elif tag in ("td", "th") and self.cell is not None:
            text = normal("".join(self.cell))
            if text:
                self.cells.append(text)
            self.text.append(" ".join(self.cell) + " ")
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data)
        if self.link is not None:
            self.link[1].append(data)


def html_table(content):
    """The parsed table of a raw HTML block, or None for other HTML."""
    if content[0] != "html" or "<table" not in content[1]:
        return None
    table = HtmlTable()
    table.feed(content[1])
    table.close()
    return table


def normal(text):
    return " ".join(unicodedata.normalize("NFKC", text).lower().split())


def stringify(node):
    """The text of an inline list or a block list of pandoc's JSON, notes left out."""
    if isinstance(node, list):
        return "".join(stringify(item) for item in node)
    if not isinstance(node, dict):
        return ""
    kind = node.get("t")
    content = node.get("c")
    if kind == "Str":
        return content
    if kind in ("Space", "SoftBreak", "LineBreak"):
        return " "
    if kind in ("Code", "CodeBlock"):
        return content[1] + (" " if kind == "CodeBlock" else "")
    if kind == "RawBlock" and html_table(content):
        return "".join(html_table(content).text)
    if kind == "RawInline" and content[1].lower().startswith("<br"):
        return " "
    if kind in ("RawInline", "RawBlock", "Note", "Math"):
        return ""
    if kind in ("Link", "Image"):
        return stringify(content[1])
    if kind in ("Emph", "Strong", "Strikeout", "Superscript", "Subscript", "SmallCaps", "Plain", "Para"):
        return stringify(content) + (" " if kind in ("Plain", "Para") else "")
    if kind in ("Span", "Div", "Quoted", "Cite"):
        return stringify(content[-1])
    if kind == "Header":
        return stringify(content[2]) + " "
    return stringify(content) if isinstance(content, list) else ""


class Elements:
    """The elements of one Markdown text, read by pandoc."""

    def __init__(self):
        self.found = {kind: [] for kind in KINDS}
        self.words = []

    def visit(self, node):
        if isinstance(node, list):
            for item in node:
                self.visit(item)
            return
        if not isinstance(node, dict):
            return
        kind = node.get("t")
        content = node.get("c")
        if kind == "Header":
            self.found["headings"].append(normal(stringify(content[2])))
        elif kind in ("BulletList", "OrderedList"):
            for item in content if kind == "BulletList" else content[1]:
                self.found["items"].append(normal(stringify(item[:1])))
        elif kind == "Table":
            self.visit_table(content)
        elif kind == "RawBlock" and html_table(content):
            table = html_table(content)
            self.found["cells"] += table.cells
            self.found["links"] += table.links
        elif kind == "Link":
            self.found["links"].append(link_key(content[2][0], stringify(content[1])))
        elif kind == "Code":
            self.found["code"].append(normal(content[1]))
        elif kind == "CodeBlock":
            self.found["blocks"].append(normal(content[1]))
        elif kind == "Note":
            self.found["notes"].append(normal(stringify(content)))
        if isinstance(content, list):
            self.visit(content)

    def visit_table(self, content):
        head, bodies, foot = content[3], content[4], content[5]
        rows = list(head[1])
        for body in bodies:
            rows += body[2] + body[3]
        rows += foot[1]
        for row in rows:
            for cell in row[1]:
                text = normal(stringify(cell[4]))
                if text:
                    self.found["cells"].append(text)
                self.visit(cell[4])


def read_markdown(markdown):
    # Bare addresses in text are no links the document holds, on either side.
    parsed = subprocess.run(["pandoc", "-f", "gfm-autolink_bare_uris", "-t", "json"], input=markdown, capture_output=True,
                            text=True, check=True)
    document = json.loads(parsed.stdout)
    elements = Elements()
    elements.visit(document["blocks"])
    text = stringify(document["blocks"])
    elements.words = [word for word in normal(text).split() if any(c.isalnum() for c in word)]
    words = []
    for word in elements.words:
        words.append("".join(c for c in word if c.isalnum()))
    elements.words = words
    return elements


def kept(ours, theirs):
    """How many of pandoc's elements tovrel also has, each of ours matched once."""
    available = {}
    for item in ours:
        available[item] = available.get(item, 0) + 1
    count = 0
    for item in theirs:
        if available.get(item, 0) > 0:
            available[item] -= 1
            count += 1
    return count


def child_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command):
    """The run's output, and the median of its wall times and of its processor times."""
    wall, cpu = [], []
    output = None
    for _ in range(TIMED_RUNS):
        start, start_cpu = time.perf_counter(), child_cpu_seconds()
        output = subprocess.run(command, capture_output=True, text=True)
        wall.append(time.perf_counter() - start)
        cpu.append(child_cpu_seconds() - start_cpu)
    return output, statistics.median(wall), max(statistics.median(cpu), 0.001)


def in_process_seconds(build, paths):
    """The median in-process conversion time of each document, by path (None where it failed)."""
    program = os.path.join(build, "tovrel_conversion_times")
    if not os.path.exists(program) or not paths:
        return {}
    lines = subprocess.run([program, *paths], capture_output=True, text=True).stdout.splitlines()
    times = {}
    for line in lines:
        seconds, path = line.split("\t", 1)
        times[path] = None if seconds == "failed" else max(float(seconds), 1e-6)
    return times


def pandoc_reader(path):
    """Pandoc's reader for the document: HTML pages are measured the same way as Word documents."""
    return "html" if path.lower().endswith((".html", ".htm", ".xhtml")) else "docx"


def documents(arguments):
    if not arguments:
        arguments = [FIXTURES]
    found = []
    for argument in arguments:
        if os.path.isdir(argument):
            found += sorted(os.path.join(argument, name) for name in os.listdir(argument) if name.endswith(".docx"))
        else:
            found.append(argument)
    return found


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build")
    if shutil.which("pandoc") is None:
        print("pandoc is not installed: nothing to compare with (apt-get install pandoc)")
        return 0
    convert = os.path.join(build, "tovrel-convert")
    header = f"{'document':44}" + "".join(f"{kind:>11}" for kind in KINDS) + f"{'words':>8}{'speed':>9}{'cpu':>8}{'in-proc':>9}"
    print(header)
    totals = {kind: [0, 0] for kind in KINDS}
    before_totals = {kind: [0, 0] for kind in KINDS}
    before_convert = os.path.join(BEFORE_BUILD, "tovrel-convert") if BEFORE_BUILD else None
    shortfalls = 0
    lowest_ratio, before_lowest_ratio = 1.0, 1.0
    paths = documents(sys.argv[2:])
    library_seconds = in_process_seconds(build, paths)
    for path in paths:
        ours_run, ours_seconds, ours_cpu = timed([convert, path])
        # Unwrapped, so that no item or cell is cut where pandoc would break its line.
        theirs_run, theirs_seconds, theirs_cpu = timed(["pandoc", "-f", pandoc_reader(path), "-t", "gfm", "--wrap=none", path])
        name = os.path.basename(path)[:43]
        if ours_run.returncode != 0 or theirs_run.returncode != 0:
            print(f"{name:44} failed: tovrel {ours_run.returncode} {ours_run.stdout.strip()} "
                  f"pandoc {theirs_run.returncode}")
            continue
        ours = read_markdown(ours_run.stdout)
        theirs = read_markdown(theirs_run.stdout)
        line = f"{name:44}"
        for kind in KINDS:
            count = kept(ours.found[kind], theirs.found[kind])
            wanted = len(theirs.found[kind])
            totals[kind][0] += count
            totals[kind][1] += wanted
            mark = "!" if count < wanted else " "
            if count < wanted:
                shortfalls += 1
            line += f"{f'{count}/{wanted}':>10}{mark}"
        ratio = difflib.SequenceMatcher(None, ours.words, theirs.words, autojunk=False).ratio()
        lowest_ratio = min(lowest_ratio, ratio)
        speed = theirs_seconds / ours_seconds
        cpu_speed = theirs_cpu / ours_cpu
        line += (f"{ratio:8.3f}{'!' if ratio < SIMILARITY_TARGET else ' '}{speed:7.0f}x{'!' if speed < SPEED_TARGET else ' '}"
                 f"{cpu_speed:7.0f}x{'!' if cpu_speed < SPEED_TARGET else ' '}")
        if library_seconds.get(path):
            library_speed = theirs_seconds / library_seconds[path]
            line += f"{library_speed:7.0f}x{'!' if library_speed < SPEED_TARGET else ''}"
        print(line, flush=True)
        if before_convert:
            before_run = subprocess.run([before_convert, path], capture_output=True, text=True)
            before = read_markdown(before_run.stdout if before_run.returncode == 0 else "")
            for kind in KINDS:
                before_totals[kind][0] += kept(before.found[kind], theirs.found[kind])
                before_totals[kind][1] += len(theirs.found[kind])
            before_lowest_ratio = min(before_lowest_ratio, difflib.SequenceMatcher(
                None, before.words, theirs.words, autojunk=False).ratio())
    if before_convert:
        print(f"{'all, before (' + BEFORE_BUILD + ')':44}"[:44] +
              "".join(f"{f'{before_totals[kind][0]}/{before_totals[kind][1]}':>10} " for kind in KINDS) +
              f"{before_lowest_ratio:8.3f} lowest")
    print(f"{'all' + (', after' if before_convert else ''):44}" +
          "".join(f"{f'{totals[kind][0]}/{totals[kind][1]}':>10} " for kind in KINDS) + f"{lowest_ratio:8.3f} lowest")
    if not before_convert:
        print("(set TOVREL_BEFORE_BUILD to the build folder of an earlier tovrel for its figures beside these)")
    print(f"targets: every kind at least pandoc's on every file, words >= {SIMILARITY_TARGET}, "
          f"speed >= {SPEED_TARGET:.0f}x pandoc; {shortfalls} element counts short")
    return 0


if __name__ == "__main__":
    sys.exit(main())
