#!/usr/bin/env python3
"""Prints, per real PDF, how close veltrane's Markdown comes to pdftotext's text.

For each file: the word-sequence similarity with pdftotext's text (difflib's ratio over words,
tokens without a letter or digit left out, after NFKC and lower-casing, page-number lines dropped and line-end hyphens joined on both
sides), the outline titles found among the Markdown's heading lines, and the tables found.

usage: quality.py BUILD_DIR
"""

import difflib
import gzip
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(SOURCE, "veltrane", "tests", "fixtures")
# Files whose similarity should reach TARGET; the others print their figure.
TARGET = 0.95
FILES = [
    ("nettle.pdf", "/usr/share/doc/nettle-dev/nettle.pdf.gz", True),
    ("fontconfig-user.pdf", os.path.join(FIXTURES, "fontconfig-user.pdf"), True),
    ("bzip2 manual.pdf", os.path.join(FIXTURES, "bzip2-manual.pdf"), True),
    ("groff automake.pdf", os.path.join(FIXTURES, "groff-automake.pdf"), True),
    ("valgrind_manual.pdf", "/usr/share/doc/valgrind/valgrind_manual.pdf.gz", True),
    ("xpdfimport_err.pdf", os.path.join(FIXTURES, "xpdfimport_err.pdf"), True),
    ("pango-view Apache-2.0", os.path.join(FIXTURES, "pango-view-apache-license.pdf"), True),
    ("LibreOffice idxexample", os.path.join(FIXTURES, "libreoffice-idxexample.pdf"), True),
    ("groff slide-demo.pdf", os.path.join(FIXTURES, "groff-slide-demo.pdf"), False),
    ("groff pdfmark.pdf", os.path.join(FIXTURES, "groff-pdfmark.pdf"), False),
    ("groff sample_docs.pdf", os.path.join(FIXTURES, "groff-sample-docs.pdf"), False),
    ("groff typesetting.pdf", os.path.join(FIXTURES, "groff-typesetting.pdf"), False),
    ("LibreOffice CREDITS", os.path.join(FIXTURES, "libreoffice-credits.pdf"), False),
    ("LibreOffice debian.csv", os.path.join(FIXTURES, "libreoffice-debian-releases.pdf"), False),
]

PAGE_NUMBER = re.compile(r"^\s*[-\u2013\u2014]?\s*\d+\s*[-\u2013\u2014]?\s*$", re.MULTILINE)
LINE_END_HYPHEN = re.compile(r"([a-z])-\s*\n\s*([a-z])")
TABLE_RULE = re.compile(r"^\|( :?---:? \|)+\s*$", re.MULTILINE)


def words(text):
    # Tokens without a letter or digit (dot leaders, rules) are no words: pdftotext spaces the
    # leaders of a table of contents into hundreds of one-dot tokens.
    return [word for word in text.split() if any(c.isalnum() for c in word)]


def normal(text):
    text = unicodedata.normalize("NFKC", text).lower()
    text = PAGE_NUMBER.sub("", text)
    return LINE_END_HYPHEN.sub(r"\1\2", text)


def markdown_words(markdown):
    text = TABLE_RULE.sub("", markdown)
    text = re.sub(r"^#{1,6} ", "", text, flags=re.MULTILINE)
    text = text.replace("|", " ").replace("&lt;", "<").replace("&amp;", "&")
    text = re.sub(r"\\(.)", r"\1", text)
    return words(normal(text))


def similarity(ours, theirs):
    matcher = difflib.SequenceMatcher(None, ours, theirs, autojunk=False)
    return matcher.ratio()


def headings(markdown):
    return [" ".join(normal(line.lstrip("#")).split()) for line in markdown.splitlines() if line.startswith("#")]


def outline_found(titles, heading_lines):
    found = 0
    for title in titles:
        wanted = " ".join(normal(title).split())
        if wanted and any(wanted in line for line in heading_lines):
            found += 1
    return found


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build")
    bench = os.path.join(build, "veltrane_bench")
    print(f"{'file':24} {'words':>8} {'similarity':>10}   outline titles in headings   tables")
    with tempfile.TemporaryDirectory() as scratch:
        for label, path, targeted in FILES:
            if not os.path.exists(path):
                print(f"{label:24} not installed ({path})")
                continue
            if path.endswith(".gz"):
                unzipped = os.path.join(scratch, os.path.basename(path)[:-3])
                with gzip.open(path) as source, open(unzipped, "wb") as target:
                    target.write(source.read())
                path = unzipped
            markdown = subprocess.run([bench, "--convert", path], capture_output=True, text=True).stdout
            theirs = subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], capture_output=True, text=True).stdout
            titles = subprocess.run([bench, "--outline", path], capture_output=True, text=True).stdout.splitlines()
            ours_words = markdown_words(markdown)
            ratio = similarity(ours_words, words(normal(theirs)))
            tables = len(TABLE_RULE.findall(markdown))
            mark = (" (target %.2f)" % TARGET) if targeted else ""
            outline = f"{outline_found(titles, headings(markdown))}/{len(titles)}" if titles else "no outline"
            print(f"{label:24} {len(ours_words):8} {ratio:10.3f}{mark:15} {outline:>14}   {tables:6}", flush=True)


if __name__ == "__main__":
    main()
