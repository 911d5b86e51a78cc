#!/usr/bin/python3
"""Exports two real READMEs with tessoly-docx and reads the documents back with programs
written elsewhere: xmllint, python-docx, LibreOffice (to PDF and to HTML, then pdftotext and
pdftoppm) and tovrel-convert.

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
}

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
    check(len(parts) == 8, f"{name}: eight XML parts, found {len(parts)}")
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
    if name == "json":
        sizes = [(shape.width, shape.height) for shape in document.inline_shapes]
        check(sizes == PICTURE_SIZES, f"{name}: picture sizes {sizes}")
        media = [part for part in document.part.package.parts if str(part.partname).startswith("/word/media/")]
        check(len(media) == 2, f"{name}: one media part per picture, found {len(media)}")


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


def check_with_office(outputs, work, artifacts):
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
