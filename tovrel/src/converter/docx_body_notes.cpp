// Footnotes and endnotes: the references in the body number the notes, the notes parts are then
// walked into outputs of their own, and the notes' definitions follow the body in label order.
// Apart from the walk because a note sets the body's outputs aside while it is read.

#include "converter/docx_body_walker.hpp"

namespace tovrel {

using namespace docx_body;

namespace {

// Notes that Word keeps in the notes parts for its own use: the lines above the notes.
constexpr std::string_view SEPARATOR_NOTE_TYPES[] = {"separator", "continuationSeparator", "continuationNotice"};
// A note's later paragraphs are indented past its label to belong to it.
constexpr std::string_view NOTE_CONTINUATION_INDENT = "    ";

bool is_separator_note(std::span<const xml::Attribute> attributes) {
  const std::optional<std::string_view> type = xml::attribute_by_local_name(attributes, "type");
  if (!type) return false;
  for (std::string_view separator : SEPARATOR_NOTE_TYPES) {
    if (*type == separator) return true;
  }
  return false;
}

// "[^n]: " and the note, its later lines indented to stay inside it.
std::string note_definition(std::size_t label, std::string_view note) {
  std::string definition = "[^" + std::to_string(label) + "]: ";
  std::size_t line_start = 0;
  while (line_start < note.size()) {
    const std::size_t line_feed = note.find('\n', line_start);
    const std::size_t line_end = line_feed == std::string_view::npos ? note.size() : line_feed;
    const std::string_view line = note.substr(line_start, line_end - line_start);
    if (line_start > 0 && !line.empty()) definition += NOTE_CONTINUATION_INDENT;
    definition += line;
    if (line_feed == std::string_view::npos) break;
    definition += '\n';
    line_start = line_feed + 1;
  }
  return definition;
}

}  // namespace

void BodyWalker::refer_to_note(std::string_view element, std::string id) {
  const std::string kind(element.substr(0, element.size() - std::string_view("Reference").size()));
  auto [entry, added] = note_labels_.try_emplace({kind, std::move(id)}, note_labels_.size() + 1);
  const std::string label = std::to_string(entry->second);
  append_run({"[^" + label + "]", false, false, true}, {"[" + label + "]", false, false});
}

// The notes the body referred to are collected, each into outputs of its own.
void BodyWalker::open_note(std::string_view element, std::span<const xml::Attribute> attributes) {
  if (saved_outputs_ || is_separator_note(attributes)) return;
  const auto label = note_labels_.find(
      {std::string(element), raw_value(xml::attribute_by_local_name(attributes, "id"))});
  if (label == note_labels_.end()) return;
  current_note_ = label->second;
  saved_outputs_ = std::move(outputs_);
  outputs_ = DocumentOutputs{};
  saved_after_list_ = after_list_;
  after_list_ = false;
  in_body_ = true;
}

void BodyWalker::close_note() {
  if (paragraph_.in_paragraph) paragraph_ = ParagraphState{};
  end_code_block(outputs_);
  NoteText note{finished_output(outputs_.markdown), finished_output(outputs_.plain_text)};
  outputs_ = std::move(*saved_outputs_);
  saved_outputs_.reset();
  after_list_ = saved_after_list_;
  in_body_ = false;
  if (!note.markdown.empty()) notes_.insert_or_assign(current_note_, std::move(note));
}

// The definitions of the notes referred to, in the order of their labels.
void BodyWalker::append_notes(BodyWalkResult& result) {
  if (notes_.empty()) return;
  std::string markdown;
  std::string plain;
  for (const auto& [label, note] : notes_) {
    if (!markdown.empty()) markdown += "\n";
    markdown += note_definition(label, note.markdown);
    plain += "[" + std::to_string(label) + "] " + note.plain_text + "\n";
  }
  if (!result.markdown.empty()) result.markdown += "\n";
  result.markdown += markdown;
  if (!result.plain_text.empty()) result.plain_text += "\n";
  plain.pop_back();
  result.plain_text += plain;
}

}  // namespace tovrel
