"""The real set of the PDF benchmarks: Debian's PDF manuals, the committed fixtures, and PDFs
made here from installed text by other programs (pdfTeX, xdvipdfmx, groff, Ghostscript,
LibreOffice, ReportLab, cairo). A file whose package or program is missing is skipped, with
the reason.

`python3 real_set.py` writes the set's files into SCRATCH and prints a line per file:
label, producer, path (or "-" and what is missing).
"""

import gzip
import html.parser
import os
import re
import shutil
import subprocess
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(SOURCE, "veltrane", "tests", "fixtures")
SCRATCH = "/tmp/veltrane-real-set"
# ReportLab lives in Debian's own Python, which a Python from elsewhere on the path may not see.
DEBIAN_PYTHON = "/usr/bin/python3"
LISTING = [
    "#include <stdio.h>",
    "int main(int argc, char **argv) {",
    "    if (argc > 1 && argv[1][0] == '-')",
    "        return 1;",
    '    printf("%d & %s\\n", argc, argv[0]);',
]
TABLE_HEADER = ["Region", "Units", "Revenue"]
TABLE_ROWS = [["North", "120", "4,300"], ["South", "85", "2,950"], ["East", "240", "8,125"], ["West", "60", "1,875"]]


class Item:
    def __init__(self, label, producer, path=None, missing=None, prose=True, headings=None, tables=None, code=None):
        self.label = label
        self.producer = producer
        self.path = path
        self.missing = missing
        self.prose = prose
        self.headings = headings  # (depth, title) from the source; None: the PDF's outline
        self.tables = tables or []  # header rows of the source's tables
        self.code = code or []  # listing lines of the source


def have(program):
    return shutil.which(program) is not None


def out(name):
    os.makedirs(SCRATCH, exist_ok=True)
    return os.path.join(SCRATCH, name)


def unzipped(path, name):
    if not os.path.exists(path):
        return None
    if not path.endswith(".gz"):
        return path
    target = out(name)
    with gzip.open(path) as source, open(target, "wb") as written:
        written.write(source.read())
    return target


def quiet(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs).returncode == 0


def license_sections(name):
    """A licence text from common-licenses as (title, [paragraphs]) sections: numbered clauses."""
    with open(os.path.join("/usr/share/common-licenses", name), encoding="utf-8") as text:
        paragraphs = [" ".join(p.split()) for p in re.split(r"\n\s*\n", text.read()) if p.strip()]
    sections = [("Preamble", [])]
    for paragraph in paragraphs:
        clause = re.match(r"^(\d+)\. ([A-Z][^.]{2,60})\.\s*(.*)$", paragraph)
        untitled = re.match(r"^(\d+)\. (.*)$", paragraph)
        if clause:
            sections.append((f"{clause.group(1)}. {clause.group(2)}", [clause.group(3)] if clause.group(3) else []))
        elif untitled:
            # A clause without a short title of its own (LGPL-2.1's) is headed by its number.
            sections.append((f"Section {untitled.group(1)}", [untitled.group(2)]))
        else:
            sections[-1][1].append(paragraph)
    return [(title, body) for title, body in sections if body]


# --- pdfTeX and xdvipdfmx --------------------------------------------------------------------

def latex_escape(text):
    replacements = {"\\": r"\textbackslash{}", "&": r"\&", "%": r"\%", "$": r"\$", "#": r"\#", "_": r"\_",
                    "{": r"\{", "}": r"\}", "~": r"\textasciitilde{}", "^": r"\textasciicircum{}",
                    "<": r"\textless{}", ">": r"\textgreater{}", '"': "''"}
    return "".join(replacements.get(c, c) for c in text)


def latex_source():
    sections = license_sections("GPL-3")
    lines = [r"\documentclass[11pt]{article}", r"\usepackage[T1]{fontenc}", r"\begin{document}",
             r"\title{GNU General Public License}", r"\maketitle"]
    headings = []
    for index, (title, body) in enumerate(sections):
        command = "section" if index == 0 or index % 4 == 1 else "subsection"
        headings.append((1 if command == "section" else 2, title))
        lines.append(f"\\{command}*{{{latex_escape(title)}}}")
        lines += [latex_escape(paragraph) + "\n" for paragraph in body]
        if index == 2:
            lines += [r"\begin{verbatim}"] + LISTING + ["}", r"\end{verbatim}"]
        if index == 3:
            lines += [r"\begin{center}", r"\begin{tabular}{lrr}", " & ".join(TABLE_HEADER) + r" \\ \hline"]
            lines += [" & ".join(row) + r" \\" for row in TABLE_ROWS]
            lines += [r"\end{tabular}", r"\end{center}"]
    lines.append(r"\end{document}")
    return "\n".join(lines) + "\n", headings


def make_tex(producer):
    source, headings = latex_source()
    item = Item(f"LaTeX GPL-3 ({producer})", producer, headings=headings, tables=[TABLE_HEADER], code=LISTING)
    tool = "pdflatex" if producer == "pdfTeX" else "latex"
    if not have(tool) or (producer == "xdvipdfmx" and not have("xdvipdfmx")):
        item.missing = f"{tool} (texlive-latex-base)"
        return item
    name = "gpl3-pdftex" if producer == "pdfTeX" else "gpl3-xdvipdfmx"
    target = out(name + ".pdf")
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "doc.tex"), "w") as tex:
            tex.write(source)
        if not quiet([tool, "-interaction=batchmode", "doc.tex"], cwd=work):
            item.missing = f"{tool} failed"
            return item
        if producer == "xdvipdfmx" and not quiet(["xdvipdfmx", "-q", "doc.dvi"], cwd=work):
            item.missing = "xdvipdfmx failed"
            return item
        shutil.copy(os.path.join(work, "doc.pdf"), target)
    item.path = target
    return item


# --- groff and Ghostscript -------------------------------------------------------------------

def ms_source():
    sections = license_sections("LGPL-2.1")
    # Headings grow with their rank, so that the two levels differ on the page as in the source.
    lines = [".nr HY 1", ".hy 14", ".nr PSINCR 2p", ".nr GROWPS 2", ".TL", "GNU Lesser General Public License", ".LP"]
    headings = []
    for index, (title, body) in enumerate(sections[:14]):
        level = 1 if index % 3 == 0 else 2
        headings.append((level, title))
        lines += [".SH" if level == 1 else ".SH 2", title]
        for paragraph in body:
            lines += [".PP", paragraph.replace("\\", "\\e").replace("'", "\\(aq").lstrip(".")]
        if index == 1:
            lines += [".DS L", ".ft CW"] + [line.replace("\\", "\\e") for line in LISTING] + ["}", ".ft", ".DE"]
        if index == 2:
            lines += [".TS", "center;", "l r r.", "\t".join(TABLE_HEADER), "_"]
            lines += ["\t".join(row) for row in TABLE_ROWS] + [".TE"]
    return "\n".join(lines) + "\n", headings


def man_headings(text):
    headings = []
    for line in text.splitlines():
        found = re.match(r'^\.(SH|SS)\s+(.*)$', line)
        if found:
            title = found.group(2).strip().strip('"').replace("\\-", "-").replace('\\"', "")
            title = re.sub(r"\\f[BIRP]|\\f\(..|\\&|\\\(..", "", title)
            headings.append((1 if found.group(1) == "SH" else 2, title))
    return headings


def groff_pdf(arguments, source, target, through_ghostscript):
    if through_ghostscript:
        postscript = subprocess.run(["groff", "-Tps"] + arguments, input=source, capture_output=True).stdout
        return bool(postscript) and quiet(["ps2pdf", "-", target], input=postscript)
    pdf = subprocess.run(["groff", "-Tpdf"] + arguments, input=source, capture_output=True).stdout
    if not pdf.startswith(b"%PDF"):
        return False
    with open(target, "wb") as written:
        written.write(pdf)
    return True


def make_groff_ms(through_ghostscript):
    source, headings = ms_source()
    producer = "Ghostscript" if through_ghostscript else "groff"
    item = Item(f"groff ms LGPL-2.1 ({producer})", producer, headings=headings, tables=[TABLE_HEADER], code=LISTING)
    if not have("groff") or (through_ghostscript and not have("ps2pdf")) or (not through_ghostscript and not have("gropdf")):
        item.missing = "groff and gropdf (groff) or ps2pdf (ghostscript)"
        return item
    target = out("lgpl-ms-" + producer.lower() + ".pdf")
    if groff_pdf(["-ms", "-t"], source.encode(), target, through_ghostscript):
        item.path = target
    else:
        item.missing = "groff failed"
    return item


def make_man(page, through_ghostscript, tables=None):
    producer = "Ghostscript" if through_ghostscript else "groff"
    item = Item(f"man {page} ({producer})", producer, tables=tables)
    path = f"/usr/share/man/man1/{page}.1.gz"
    if not os.path.exists(path) or not have("groff") or (through_ghostscript and not have("ps2pdf")) or (
            not through_ghostscript and not have("gropdf")):
        item.missing = f"{path}, groff or ghostscript"
        return item
    with gzip.open(path) as source:
        text = source.read()
    item.headings = man_headings(text.decode("utf-8", "replace"))
    target = out(f"man-{page}-{producer.lower()}.pdf")
    if groff_pdf(["-man", "-t"], text, target, through_ghostscript):
        item.path = target
    else:
        item.missing = "groff failed"
    return item


# --- LibreOffice -----------------------------------------------------------------------------

class HtmlHeadings(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.headings = []
        self.depth = None

    def handle_starttag(self, tag, attrs):
        if re.fullmatch(r"h[1-6]", tag):
            self.depth = int(tag[1])
            self.headings.append([self.depth, ""])

    def handle_endtag(self, tag):
        if re.fullmatch(r"h[1-6]", tag):
            self.depth = None

    def handle_data(self, data):
        if self.depth is not None:
            self.headings[-1][1] += data


def soffice(source, target, export_filter):
    with tempfile.TemporaryDirectory() as work:
        profile = "-env:UserInstallation=file://" + os.path.join(work, "profile")
        if not quiet(["soffice", profile, "--headless", "--convert-to", export_filter, "--outdir", work, source]):
            return False
        made = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + ".pdf")
        if not os.path.exists(made):
            return False
        shutil.copy(made, target)
    return True


def make_writer_html():
    source = "/usr/share/doc/base-passwd/users-and-groups.html"
    item = Item("Writer users-and-groups", "LibreOffice")
    if not os.path.exists(source) or not have("soffice"):
        item.missing = f"{source} or soffice (libreoffice-writer)"
        return item
    parser = HtmlHeadings()
    with open(source, encoding="utf-8", errors="replace") as text:
        parser.feed(text.read())
    item.headings = [(depth, " ".join(title.split())) for depth, title in parser.headings]
    target = out("users-and-groups.pdf")
    if soffice(source, target, "pdf:writer_web_pdf_Export"):
        item.path = target
    else:
        item.missing = "soffice failed"
    return item


def make_calc_csv():
    source = "/usr/share/distro-info/debian.csv"
    item = Item("Calc debian.csv", "LibreOffice", prose=False, headings=[], tables=[["version", "codename", "series", "created"]])
    if not os.path.exists(source) or not have("soffice"):
        item.missing = f"{source} or soffice (libreoffice-calc)"
        return item
    with tempfile.TemporaryDirectory() as work:
        csv = os.path.join(work, "debian-releases.csv")
        with open(source) as whole, open(csv, "w") as cut:
            for line in whole:
                cut.write(",".join(line.rstrip("\n").split(",")[:6]) + "\n")
        target = out("debian-releases.pdf")
        if soffice(csv, target, "pdf:calc_pdf_Export"):
            item.path = target
        else:
            item.missing = "soffice failed (libreoffice-calc)"
    return item


# --- ReportLab and cairo ---------------------------------------------------------------------

REPORTLAB_SCRIPT = r'''
import json, sys
from reportlab.lib import colors
from reportlab.lib.pagesizes import A4
from reportlab.lib.styles import getSampleStyleSheet
from reportlab.platypus import Paragraph, Preformatted, SimpleDocTemplate, Spacer, Table, TableStyle
from xml.sax.saxutils import escape
data = json.load(open(sys.argv[1]))
styles = getSampleStyleSheet()
story = [Paragraph("Apache License", styles["Title"])]
for index, (level, title, body) in enumerate(data["sections"]):
    story.append(Paragraph(escape(title), styles["Heading1" if level == 1 else "Heading2"]))
    for paragraph in body:
        story.append(Paragraph(escape(paragraph), styles["BodyText"]))
    if index == 1:
        story.append(Preformatted("\n".join(data["listing"]), styles["Code"]))
    if index == 2:
        table = Table([data["header"]] + data["rows"])
        table.setStyle(TableStyle([("LINEBELOW", (0, 0), (-1, 0), 1, colors.black)]))
        story.append(table)
SimpleDocTemplate(sys.argv[2], pagesize=A4).build(story)
'''


def make_reportlab():
    sections = license_sections("Apache-2.0")
    numbered = [(1 if index % 3 == 0 else 2, title, body) for index, (title, body) in enumerate(sections)]
    item = Item("ReportLab Apache-2.0", "ReportLab", headings=[(level, title) for level, title, _ in numbered],
                tables=[TABLE_HEADER], code=LISTING)
    if not os.path.exists(DEBIAN_PYTHON) or not quiet([DEBIAN_PYTHON, "-c", "import reportlab"]):
        item.missing = "python3-reportlab"
        return item
    import json
    with tempfile.TemporaryDirectory() as work:
        data = os.path.join(work, "data.json")
        with open(data, "w") as written:
            json.dump({"sections": numbered, "listing": LISTING, "header": TABLE_HEADER, "rows": TABLE_ROWS}, written)
        script = os.path.join(work, "make.py")
        with open(script, "w") as written:
            written.write(REPORTLAB_SCRIPT)
        target = out("apache-reportlab.pdf")
        if quiet([DEBIAN_PYTHON, script, data, target]):
            item.path = target
        else:
            item.missing = "reportlab failed"
    return item


def make_pango():
    item = Item("pango-view GPL-2", "cairo", headings=[])
    if not have("pango-view"):
        item.missing = "pango-view (pango1.0-tools)"
        return item
    target = out("gpl2-pango.pdf")
    if quiet(["pango-view", "-q", "--output=" + target, "/usr/share/common-licenses/GPL-2"]):
        item.path = target
    else:
        item.missing = "pango-view failed"
    return item


# --- the set ---------------------------------------------------------------------------------

DEBIAN_MANUALS = [
    ("nettle.pdf", "pdfTeX", "/usr/share/doc/nettle-dev/nettle.pdf.gz", "nettle-dev"),
    ("libtasn1.pdf", "pdfTeX", "/usr/share/doc/libtasn1-doc/libtasn1.pdf", "libtasn1-doc"),
    ("gnucobol.pdf", "pdfTeX", "/usr/share/doc/gnucobol3/gnucobol.pdf.gz", "gnucobol3"),
    ("shared-mime-info-spec.pdf", "pdfTeX", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", "shared-mime-info"),
    ("zlib crc-doc.pdf", "pdfTeX", "/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz", "zlib1g-dev"),
    ("valgrind_manual.pdf", "FOP", "/usr/share/doc/valgrind/valgrind_manual.pdf.gz", "valgrind"),
]

FIXTURE_FILES = [
    ("fontconfig-user.pdf", "pdfTeX", "fontconfig-user.pdf", True),
    ("bzip2 manual.pdf", "pdfTeX", "bzip2-manual.pdf", True),
    ("groff automake.pdf", "groff", "groff-automake.pdf", True),
    ("groff pdfmark.pdf", "groff", "groff-pdfmark.pdf", True),
    ("groff sample_docs.pdf", "groff", "groff-sample-docs.pdf", True),
    ("groff typesetting.pdf", "groff", "groff-typesetting.pdf", False),
    ("groff slide-demo.pdf", "groff", "groff-slide-demo.pdf", False),
    ("pango-view Apache-2.0", "cairo", "pango-view-apache-license.pdf", True),
    ("xpdfimport_err.pdf", "LibreOffice", "xpdfimport_err.pdf", True),
    ("LibreOffice idxexample", "LibreOffice", "libreoffice-idxexample.pdf", True),
    ("LibreOffice CREDITS", "LibreOffice", "libreoffice-credits.pdf", False),
]


def build_set():
    items = []
    for label, producer, path, package in DEBIAN_MANUALS:
        name = re.sub(r"[^a-z0-9.]+", "-", label.lower())
        found = unzipped(path, name if name.endswith(".pdf") else name + ".pdf")
        items.append(Item(label, producer, found, None if found else f"{path} ({package})"))
    for label, producer, name, prose in FIXTURE_FILES:
        items.append(Item(label, producer, os.path.join(FIXTURES, name), prose=prose))
    items.append(Item("LibreOffice debian.csv", "LibreOffice", os.path.join(FIXTURES, "libreoffice-debian-releases.pdf"),
                      prose=False, headings=[], tables=[["version", "codename", "series", "created"]]))
    for make in (lambda: make_tex("pdfTeX"), lambda: make_tex("xdvipdfmx"), lambda: make_groff_ms(False),
                 lambda: make_groff_ms(True), lambda: make_man("gzip", False), lambda: make_man("tar", True, [["Suffix", "Units", "Byte Equivalent"]]),
                 make_writer_html, make_calc_csv, make_reportlab, make_pango):
        items.append(make())
    return items


if __name__ == "__main__":
    for item in build_set():
        print(f"{item.label}\t{item.producer}\t{item.path or '-'}\t{item.missing or ''}")
