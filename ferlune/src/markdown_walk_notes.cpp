// Footnotes and formulas, which the prepass leaves in the text as markers: a finished block's runs
// are split at them into footnote references, Office Math and display formulas of their own, and
// each referenced footnote is then walked like the body. Emoji short names are replaced here too,
// in the text between the markers.

#include "markdown_walk.hpp"

#include "emoji_shortcodes.hpp"
#include "table_delimiters.hpp"
#include "tex_to_omml.hpp"

namespace ferlune::markdown_walk {

namespace {

Run inline_formula_run(const Formula& formula) {
  if (auto math = tex_to_omml(formula.tex)) {
    Run run;
    run.kind = Run::Kind::Math;
    run.text = std::move(*math);
    return run;
  }
  return code_run(formula.tex);  // unconverted, its source shows as code
}

void write_display_formula(DocxWriter& writer, const Formula& formula) {
  Paragraph paragraph = new_paragraph(writer);
  paragraph.align = Paragraph::Align::Center;
  Run run = inline_formula_run(formula);
  paragraph.math_block = run.kind == Run::Kind::Math;
  paragraph.runs.push_back(std::move(run));
  add_block_paragraph(writer, std::move(paragraph));
}

std::size_t footnote_id(Conversion& conversion, std::size_t footnote) {
  const auto known = conversion.footnote_ids.find(footnote);
  if (known != conversion.footnote_ids.end()) return known->second;
  conversion.document.footnotes.emplace_back();
  conversion.footnote_of_id.push_back(footnote);
  const std::size_t id = conversion.footnote_of_id.size();
  conversion.footnote_ids.emplace(footnote, id);
  return id;
}

// The first reference to a footnote in the body becomes Word's footnote reference; a later one
// (Word keeps one per note) and one inside a footnote show its number raised.
Run footnote_reference_run(DocxWriter& writer, std::size_t reference, const Run& around) {
  Conversion& conversion = writer.conversion;
  const std::size_t footnote = prepared(writer).references[reference];
  const bool first = !conversion.footnote_ids.contains(footnote);
  if (writer.in_footnote && first) {
    Run text = around;
    text.text = "[^" + prepared(writer).footnotes[footnote].label + "]";
    return text;
  }
  const std::size_t id = footnote_id(conversion, footnote);
  Run run = around;
  run.baseline = Run::Baseline::Superscript;
  run.link = kNoLink;
  if (first) {
    run.kind = Run::Kind::FootnoteReference;
    run.footnote = id;
    run.text.clear();
  } else {
    run.text = std::to_string(id);
  }
  return run;
}

bool is_soft_break(const Run& run) {
  return run.kind == Run::Kind::Text && run.text == " " && !run.code_font && run.link == kNoLink;
}

}  // namespace

// The runs of a finished block written out as paragraphs: markers become formulas and footnote
// references, short names emoji; a display formula takes a paragraph of its own, without the
// line ends around it.
void write_runs(DocxWriter& writer, std::vector<Run> runs) {
  std::vector<Run> line;
  bool after_display = false;
  for (Run& run : runs) {
    if (after_display && is_soft_break(run)) continue;
    after_display = false;
    if (run.kind != Run::Kind::Text || run.code_font) {
      line.push_back(std::move(run));
      continue;
    }
    for (const TextPiece& piece : split_markers(run.text, prepared(writer))) {
      switch (piece.kind) {
        case TextPiece::Kind::Text: {
          Run part = run;
          part.text = replace_emoji_shortcodes(piece.text);
          line.push_back(std::move(part));
          break;
        }
        case TextPiece::Kind::FootnoteReference:
          line.push_back(footnote_reference_run(writer, piece.index, run));
          break;
        case TextPiece::Kind::Formula: {
          const Formula& formula = prepared(writer).formulas[piece.index];
          if (!formula.display) {
            line.push_back(inline_formula_run(formula));
            break;
          }
          while (!line.empty() && is_soft_break(line.back())) line.pop_back();
          emit_line(writer, line);
          write_display_formula(writer, formula);
          after_display = true;
          break;
        }
      }
    }
  }
  emit_line(writer, line);
}

// Each referenced footnote, in the order of the first references, as Word footnotes.
bool write_footnotes(Conversion& conversion) {
  for (std::size_t id = 1; id <= conversion.footnote_of_id.size(); ++id) {
    const std::string content =
        widen_short_table_delimiters(conversion.prepared.footnotes[conversion.footnote_of_id[id - 1]].content);
    DocxWriter writer(conversion, conversion.document.footnotes[id - 1].blocks, content, true);
    if (!parse_into(writer)) return false;
    if (writer.footnote_mark_pending) add_block_paragraph(writer, new_paragraph(writer));
  }
  return true;
}

}  // namespace ferlune::markdown_walk
