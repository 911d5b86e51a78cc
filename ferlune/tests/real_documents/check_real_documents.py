#!/usr/bin/python3
"""Exports two real READMEs and a showcase of everything the preview renders with tessoly-docx
and reads the documents back with programs written elsewhere: xmllint, python-docx, LibreOffice
(to PDF and to HTML, then pdftotext and pdftoppm; skipped with a message when soffice is not
installed) and tovrel-convert.

usage: check_real_documents.py TESSOLY_DOCX TOVREL_CONVERT FIXTURES_DIR ARTIFACTS_DIR
"""
import base64
import gzip
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

import docx
from docx.opc.constants import RELATIONSHIP_TYPE
from docx.oxml.ns import qn

OFFICE_TIMEOUT_SECONDS = 120
EMU_PER_CSS_PIXEL = 9525
TEXT_WIDTH_EMU = 8504 * 635

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def png(width, height):
    """A grey PNG file, written by hand so that the check needs no image library."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\x00" + b"\x80\x80\x80" * width
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b"")


# Each document: where it comes from, what python-docx, LibreOffice and tovrel must find.
DOCUMENTS = {
    "json": {
        "source": "nlohmann-json-README.md.gz",
        "parts": 9,
        "headings": 51,
        "some_headings": [("Heading 2", "Design goals"), ("Heading 3", "Read JSON from a file"),
                          ("Heading 4", "To/from strings")],
        "tables": [(49, 3, ["Compiler", "Operating System", "CI Provider"])],
        "links": ["https://github.com/nlohmann/json/releases", "https://github.com/Teemperor"],
        "pdf_text": ["Design goals", "1. Implement the SAX interface", "2. Create an object of your SAX",
                     "7. Aaron Burghardt implemented"],
        "html": ["<h2", "<h3", "<table", '<a href="https://github.com/nlohmann/json/releases"'],
        "markdown": [r"^## Design goals$", r"^#### To/from strings$",
                     r"\]\(https://github\.com/Teemperor\)"],
    },
    "node": {
        "source": "nodejs-BUILDING.md",
        "parts": 11,
        "headings": 52,
        "some_headings": [("Heading 1", "Building Node.js"), ("Heading 2", "Supported platforms"),
                          ("Heading 3", "Platform list")],
        "tables": [(19, 5, ["Operating System", "Architectures", "Versions", "Support Type", "Notes"]),
                   (4, 2, None), (10, 2, None)],
        "links": ["https://github.com/nodejs/node/issues", "https://ccache.dev/performance.html"],
        "pdf_text": ["Building Node.js", "1. https://ccache.dev/performance.html", "2. https://github.com/rui314/mold",
                     "3. vcpkg"],
        "html": ["<h1", "<h2", "<table", '<a href="https://github.com/nodejs/node/issues"'],
        "markdown": [r"^# Building Node\.js$", r"^### Platform list$",
                     r"\]\(https://github\.com/nodejs/node/issues\)"],
    },
    "showcase": {
        "source": "showcase.md",
        "parts": 11,
        "headings": 8,
        "some_headings": [("Heading 1", "Showcase of the preview"), ("Heading 2", "Lists at every depth"),
                          ("Heading 2", "Three code blocks")],
        "tables": [(3, 3, ["Left item", "Centred item", "Right amount"])],
        "links": ["https://example.com/docs", "mailto:team@example.com"],
        "pdf_text": ["Showcase of the preview", "The closing sentence of the showcase."],
        "html": ["<h1", "<table"],
        "markdown": [r"^# Showcase of the preview$", r"^## Lists at every depth$"],
    },
}

# The showcase as a reader sees it outside its table, word for word: what the Word document and
# its printout must hold in this order (list numbers, task boxes and formulas aside).
SHOWCASE_TEXT = """
Showcase of the preview
A paragraph with emphasis, strong words, struck text, inline code, water as H2O and a square as
x2. Launch it and celebrate.
Links: the website, mail us, back to the lists and a script that stays text.
Lists at every depth
first bullet second level bullet third level bullet last bullet
first step second step nested step one nested step two third step
open task nested open task finished task
Quotes and alerts
A plain quotation with a second sentence.
Note Useful information for readers.
Tip Helpful advice for doing things better.
Important Key information users need to know.
Warning Urgent information that needs attention.
Caution Advises about risks or negative outcomes.
Footnotes
Here is a claim with a footnote and another one.
A table with alignment
Three code blocks
const first = 1; second = 2 third block
Math
Energy is , with a thin space in .
A picture
The closing sentence of the showcase.
"""
SHOWCASE_FOOTNOTES = ["The first footnote, with a link.", "The second footnote."]

# Each list item of the showcase: its text and its numbering level, one paragraph each.
SHOWCASE_LIST_ITEMS = [
    ("first bullet", 0), ("second level bullet", 1), ("third level bullet", 2), ("last bullet", 0),
    ("first step", 0), ("second step", 0), ("nested step one", 1), ("nested step two", 1), ("third step", 0),
    ("\u2610 open task", 0), ("\u2610 nested open task", 1), ("\u2612 finished task", 0),
]
SHOWCASE_ALERTS = ["Note", "Tip", "Important", "Warning", "Caution"]
SHOWCASE_CODE = ["const first = 1;", "second = 2", "third block"]

# Pictures appended to the first document: a 400 × 300 box, one wider than the text column
# (array form) and the first again.
PICTURES = [
    {"data": base64.b64encode(png(800, 600)).decode(), "width": 400, "height": 300},
    [base64.b64encode(png(2400, 600)).decode(), 1200, 300],
]
PICTURE_MARKDOWN = "\n\n![diagram](export-image-0)\n\n![diagram](export-image-1)\n\n![diagram](export-image-0)\n"
PICTURE_SIZES = [(400 * EMU_PER_CSS_PIXEL, 300 * EMU_PER_CSS_PIXEL),
                 (TEXT_WIDTH_EMU, 300 * EMU_PER_CSS_PIXEL * TEXT_WIDTH_EMU // (1200 * EMU_PER_CSS_PIXEL)),
                 (400 * EMU_PER_CSS_PIXEL, 300 * EMU_PER_CSS_PIXEL)]


def export(tool, work, fixtures):
    outputs = {}
    for name, document in DOCUMENTS.items():
        path = os.path.join(fixtures, document["source"])
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as source:
            markdown = source.read()
        arguments = []
        if name == "json":
            markdown += PICTURE_MARKDOWN.encode()
        if name in ("json", "showcase"):
            images = os.path.join(work, "images.json")
            with open(images, "w") as out:
                json.dump(PICTURES, out)
            arguments = [images]
        markdown_path = os.path.join(work, name + ".md")
        with open(markdown_path, "wb") as out:
            out.write(markdown)
        docx_path = os.path.join(work, name + ".docx")
        result = subprocess.run([tool, markdown_path, docx_path] + arguments, capture_output=True, text=True)
        check(result.returncode == 0 and os.path.exists(docx_path), f"{name}: tessoly-docx failed: {result.stderr}")
        outputs[name] = docx_path
    return outputs


def check_refusal(tool, work):
    markdown_path = os.path.join(work, "bad.md")
    with open(markdown_path, "w") as out:
        out.write("![diagram](export-image-0)\n")
    images = os.path.join(work, "bad.json")
    with open(images, "w") as out:
        json.dump([{"data": base64.b64encode(b"not a picture").decode(), "width": 1, "height": 1}], out)
    target = os.path.join(work, "bad.docx")
    result = subprocess.run([tool, markdown_path, target, images], capture_output=True, text=True)
    check(result.returncode == 1, "a bad picture makes tessoly-docx exit 1")
    check(result.stderr.startswith("Invalid image data: "), f"bad picture error text: {result.stderr!r}")
    check(not os.path.exists(target), "nothing is written for a bad picture")


def check_parts_with_xmllint(name, docx_path, work):
    folder = os.path.join(work, name + "-parts")
    with zipfile.ZipFile(docx_path) as archive:
        check(archive.testzip() is None, f"{name}: ZIP entries read back")
        archive.extractall(folder)
    parts = [os.path.join(root, file) for root, _, files in os.walk(folder) for file in files
             if file.endswith((".xml", ".rels"))]
    # The numbering and footnotes parts (and the latter's relationships) come only when used.
    wanted = DOCUMENTS[name]["parts"]
    check(len(parts) == wanted, f"{name}: {wanted} XML parts, found {len(parts)}")
    result = subprocess.run(["xmllint", "--noout"] + parts, capture_output=True, text=True)
    check(result.returncode == 0, f"{name}: xmllint: {result.stderr[:2000]}")


def check_with_python_docx(name, docx_path):
    expected = DOCUMENTS[name]
    document = docx.Document(docx_path)
    headings = [(p.style.name, p.text) for p in document.paragraphs if p.style.name.startswith("Heading")]
    check(len(headings) == expected["headings"], f"{name}: {len(headings)} headings, expected {expected['headings']}")
    for heading in expected["some_headings"]:
        check(heading in headings, f"{name}: heading {heading}")
    tables = document.tables
    check(len(tables) == len(expected["tables"]), f"{name}: {len(tables)} tables")
    for table, (rows, columns, header) in zip(tables, expected["tables"]):
        check(len(table.rows) == rows, f"{name}: table of {len(table.rows)} rows, expected {rows}")
        check(all(len(row.cells) == columns for row in table.rows), f"{name}: every row has {columns} cells")
        if header:
            check([cell.text for cell in table.rows[0].cells] == header, f"{name}: table header {header}")
    targets = {rel.target_ref for rel in document.part.rels.values() if rel.reltype == RELATIONSHIP_TYPE.HYPERLINK}
    for link in expected["links"]:
        check(link in targets, f"{name}: hyperlink target {link}")
    check(not any(target.startswith("#") or " " in target for target in targets), f"{name}: targets are URIs")
    if name == "showcase":
        check_showcase_with_python_docx(document)
    if name == "json":
        sizes = [(shape.width, shape.height) for shape in document.inline_shapes]
        check(sizes == PICTURE_SIZES, f"{name}: picture sizes {sizes}")
        media = [part for part in document.part.package.parts if str(part.partname).startswith("/word/media/")]
        check(len(media) == 2, f"{name}: one media part per picture, found {len(media)}")


def words(text):
    """The words of a text, lower case, without the punctuation around them."""
    return [word for word in (re.sub(r"[^\w]", "", token).lower() for token in text.split()) if word]


def in_order(wanted, found):
    """The first word of `wanted` not found in `found` after the ones before it, or None."""
    at = 0
    for word in wanted:
        try:
            at = found.index(word, at) + 1
        except ValueError:
            return word
    return None


def paragraph_text(paragraph):
    """A paragraph's runs joined as they stand, its line breaks as spaces, formulas left out."""
    return "".join(node.text or "" if node.tag == qn("w:t") else " "
                   for node in paragraph.iter(qn("w:t"), qn("w:br"), qn("w:tab")))


def body_text(document, in_tables):
    """The text of the body's paragraphs in document order: those in tables or those outside."""
    def in_table(paragraph):
        return any(True for _ in paragraph.iterancestors(qn("w:tbl")))
    return " ".join(paragraph_text(p) for p in document.element.body.iter(qn("w:p")) if in_table(p) == in_tables)


def numbering_level(paragraph):
    level = paragraph._p.find(f"{qn('w:pPr')}/{qn('w:numPr')}/{qn('w:ilvl')}")
    return None if level is None else int(level.get(qn("w:val")))


def part_xml(document, partname):
    for part in document.part.package.parts:
        if str(part.partname) == partname:
            from lxml import etree
            return etree.fromstring(part.blob)
    return None


def check_showcase_with_python_docx(document):
    """What the preview shows, as Word keeps it: styles, numbering, notes, links, formulas."""
    paragraphs = document.paragraphs
    items = [(p.text, numbering_level(p)) for p in paragraphs if numbering_level(p) is not None]
    check(items == SHOWCASE_LIST_ITEMS, f"showcase: one paragraph per list item at its level, got {items}")
    check(all(p.style.name == "List Paragraph" for p in paragraphs if numbering_level(p) is not None),
          "showcase: list items have the List Paragraph style")
    check(not any("\u2022" in p.text for p in paragraphs), "showcase: no bullet typed as text")
    numbering = part_xml(document, "/word/numbering.xml")
    check(numbering is not None and len(numbering.findall(qn("w:num"))) >= 3,
          "showcase: a numbering part with the bullets, the tasks and each ordered list")
    code = [p.text for p in paragraphs if p.style.name == "Code Block"]
    check(code == SHOWCASE_CODE, f"showcase: three code blocks stay three, got {code}")
    titles = [p.text for p in paragraphs if p.style.name == "Alert Title"]
    check(titles == SHOWCASE_ALERTS, f"showcase: the five alert titles, got {titles}")
    shaded = [p for p in paragraphs if p.style.name == "Alert"
              and p._p.find(f"{qn('w:pPr')}/{qn('w:shd')}") is not None]
    check(len(shaded) == 5, f"showcase: five shaded alert paragraphs, got {len(shaded)}")
    quotes = [p.text for p in paragraphs if p.style.name == "Quote"]
    check(quotes == ["A plain quotation with a second sentence."], f"showcase: the quotation, got {quotes}")
    raised = {(r.text, r.font.subscript, r.font.superscript) for p in paragraphs for r in p.runs}
    check(("2", True, None) in raised or ("2", True, False) in raised, "showcase: H2O has a subscript 2")
    check(("2", None, True) in raised or ("2", False, True) in raised, "showcase: x2 has a superscript 2")
    text = body_text(document, False) + " " + body_text(document, True)
    check("\U0001F680" in text and "\U0001F389" in text, "showcase: emoji short names became emoji")
    check(":rocket:" not in text and "$" not in text, "showcase: no short name or TeX left as written")
    math = document.element.body.findall(".//" + qn("m:oMath"))
    check(len(math) >= 3, f"showcase: formulas as Office Math, found {len(math)}")
    references = document.element.body.findall(".//" + qn("w:footnoteReference"))
    check(len(references) == 2, f"showcase: two footnote references, found {len(references)}")
    notes = part_xml(document, "/word/footnotes.xml")
    note_texts = [] if notes is None else [
        " ".join("".join(t.text or "" for t in note.iter(qn("w:t"))).split())
        for note in notes.findall(qn("w:footnote")) if note.get(qn("w:type")) is None]
    check(note_texts == SHOWCASE_FOOTNOTES, f"showcase: the footnotes, got {note_texts}")
    targets = {rel.target_ref for rel in document.part.rels.values() if rel.reltype == RELATIONSHIP_TYPE.HYPERLINK}
    check(not any(target.lower().startswith("javascript:") for target in targets), "showcase: no script link")
    anchors = {link.get(qn("w:anchor")) for link in document.element.body.iter(qn("w:hyperlink"))} - {None}
    bookmarks = {mark.get(qn("w:name")) for mark in document.element.body.iter(qn("w:bookmarkStart"))}
    check(len(anchors) == 1 and anchors <= bookmarks, f"showcase: the link into the document leads to a heading, {anchors}")
    missing = in_order(words(SHOWCASE_TEXT), words(body_text(document, False)))
    check(missing is None, f"showcase: the Word document holds every word in order, first missing {missing!r}")


def convert_with_office(paths, target_format, work):
    """One LibreOffice run for all documents, in a profile of its own."""
    outdir = os.path.join(work, target_format)
    profile = "file://" + os.path.join(work, "office-profile")
    command = ["soffice", f"-env:UserInstallation={profile}", "--headless", "--norestore",
               "--convert-to", target_format, "--outdir", outdir] + paths
    try:
        subprocess.run(command, capture_output=True, timeout=OFFICE_TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        check(False, f"LibreOffice did not convert to {target_format} within {OFFICE_TIMEOUT_SECONDS} s")
    return outdir


def word_matches(word, printed, at):
    """Whether the printout's words from `at` on begin with `word`: the word itself, one with a
    list number before it or a raised number after it ("10eric", "footnote1"), or a long word
    (an address) wrapped over lines."""
    here = printed[at]
    return word in here or (word.startswith(here) and "".join(printed[at:at + 4]).startswith(word))


def pieces(text):
    """The letters and digits of a text in runs: a table cell may wrap at any sign."""
    return re.findall(r"[^\W_]+", text.lower())


def check_words_in_order(name, docx_path, pdf):
    """Every word of the document in the printout: the words outside tables in their order (read
    in the order the page is drawn, so notes come at the foot of their page), the words of the
    tables anywhere (a cell's wrapped lines are drawn among its neighbours')."""
    printed_lines = subprocess.run(["pdftotext", "-raw", pdf, "-"], capture_output=True, text=True).stdout.splitlines()
    printed = words(" ".join(printed_lines))
    document = docx.Document(docx_path)
    wanted = words(SHOWCASE_TEXT if name == "showcase" else body_text(document, False))
    at, astray = 0, None
    for word in wanted:
        found = next((i for i in range(at, len(printed)) if word_matches(word, printed, i)), None)
        if found is None:
            astray = word
            break
        at = found + 1
    check(astray is None, f"{name}: the printout holds all {len(wanted)} words in order, first astray {astray!r}")
    # A word wider than its column breaks where it must ("Architectur" "es"), even where a
    # neighbouring cell's line or a page break comes between its parts.
    printed_pieces = pieces(" ".join(printed_lines))
    known, joined = set(printed_pieces), "".join(printed_pieces)
    ends = {piece[-k:] for piece in printed_pieces for k in range(1, len(piece) + 1)}
    starts = {piece[:k] for piece in printed_pieces for k in range(1, len(piece) + 1)}

    def printed_somewhere(piece):
        return piece in known or piece in joined or any(
            piece[:k] in ends and piece[k:] in starts for k in range(1, len(piece)))
    lost = [piece for piece in pieces(body_text(document, True)) if not printed_somewhere(piece)]
    check(not lost, f"{name}: the printout holds every word of the tables, lacks {lost[:10]}")


def check_with_office(outputs, work, artifacts):
    if shutil.which("soffice") is None:
        print("SKIPPED: the checks with LibreOffice (soffice is not installed; "
              "apt-get install libreoffice-writer-nogui to run them)")
        return
    pdf_dir = convert_with_office(list(outputs.values()), "pdf", work)
    html_dir = convert_with_office(list(outputs.values()), "html", work)
    for name, expected in DOCUMENTS.items():
        pdf = os.path.join(pdf_dir, name + ".pdf")
        check(os.path.exists(pdf), f"{name}: LibreOffice wrote a PDF")
        if os.path.exists(pdf):
            text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout
            lines = [" ".join(line.split()) for line in text.splitlines()]
            for wanted in expected["pdf_text"]:
                check(any(line.startswith(wanted) for line in lines), f"{name}: PDF text holds {wanted!r}")
            check_words_in_order(name, outputs[name], pdf)
            os.makedirs(artifacts, exist_ok=True)
            subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf,
                            os.path.join(artifacts, name + "-page1")], check=False)
        html_path = os.path.join(html_dir, name + ".html")
        check(os.path.exists(html_path), f"{name}: LibreOffice wrote HTML")
        if os.path.exists(html_path):
            with open(html_path, encoding="utf-8", errors="replace") as page:
                html = page.read()
            for wanted in expected["html"]:
                check(wanted in html, f"{name}: HTML holds {wanted}")


def check_with_tovrel(name, docx_path, reader):
    result = subprocess.run([reader, docx_path], capture_output=True, text=True)
    check(result.returncode == 0, f"{name}: tovrel-convert failed: {result.stderr[:500]}")
    markdown = result.stdout
    for pattern in DOCUMENTS[name]["markdown"]:
        check(re.search(pattern, markdown, re.MULTILINE) is not None, f"{name}: tovrel Markdown matches {pattern}")
    table_lines = sum(1 for line in markdown.splitlines() if line.startswith("|"))
    wanted = sum(rows + 1 for rows, _, _ in DOCUMENTS[name]["tables"])
    check(table_lines >= wanted, f"{name}: tovrel gave {table_lines} table lines, expected {wanted}")


def main():
    tool, reader, fixtures, artifacts = sys.argv[1:5]
    work = tempfile.mkdtemp(prefix="tessoly-docx-check-")
    try:
        outputs = export(tool, work, fixtures)
        check_refusal(tool, work)
        for name, path in outputs.items():
            check_parts_with_xmllint(name, path, work)
            check_with_python_docx(name, path)
            check_with_tovrel(name, path, reader)
        check_with_office(outputs, work, artifacts)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
