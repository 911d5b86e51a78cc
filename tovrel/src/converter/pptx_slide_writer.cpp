// Writes a slide's elements as Markdown and plain text: the slide's heading, its bodies of text
// as paragraphs and nested lists, its tables, picture placeholders and notes. Apart from the reader
// because it knows only the elements, never the XML they came from.

#include "converter/pptx_slides.hpp"
#include "converter/unicode_text.hpp"

namespace tovrel::pptx {

namespace {

// A title as heading text: escaped inline, closing hashes kept as text.
std::string escape_heading_text(std::string_view title) {
  std::string text = escape_markdown_inline(title);
  // For a title of hashes alone, find_last_not_of gives npos and adding 1 wraps to 0, which the
  // next line tests for. Markdown drops trailing hashes only when a space or nothing comes before
  // them: "Topic ##" gives closing 6 and becomes "Topic \##", while "C#" stays as it is.
  const std::size_t closing = text.find_last_not_of('#') + 1;
  if (closing < text.size() && (closing == 0 || text[closing - 1] == ' ')) text.insert(closing, 1, '\\');
  return text;
}

// A title's paragraphs and line breaks would split the heading line.
std::string single_line(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

// The paragraph's runs as Markdown: text escaped, consecutive runs of one hyperlink as one link.
std::string paragraph_markdown(const SlideParagraph& paragraph, const RelationshipMap& relationships) {
  std::vector<TextRun> runs;
  const std::vector<SlideRun>& slide_runs = paragraph.runs;
  for (std::size_t index = 0; index < slide_runs.size();) {
    const SlideRun& run = slide_runs[index];
    // A run with no link id and a run whose id has no relationship both end up as plain text, so a
    // dangling hyperlink still keeps its words.
    const auto link = run.link_id.empty() ? relationships.end() : relationships.find(run.link_id);
    if (link == relationships.end()) {
      runs.push_back({run.text, run.bold, run.italic});
      ++index;
      continue;
    }
    std::vector<TextRun> link_runs;
    // The first pass always matches, because run is the element at index, so the outer loop moves
    // forward. Runs "our " and "site" with one id become a single "[our site](...)", with bold and
    // italic applied inside the brackets.
    for (; index < slide_runs.size() && slide_runs[index].link_id == run.link_id; ++index) {
      link_runs.push_back({slide_runs[index].text, slide_runs[index].bold, slide_runs[index].italic});
    }
    const std::string text = render_runs(link_runs);
    runs.push_back({"[" + text + "](" + escape_link_destination(link->second.target) + ")", false, false, true});
  }
  return std::string(text::trim_whitespace(render_runs(runs)));
}

// Writes a text's paragraphs: list items one per line, nested by their level under the items
// before them, other paragraphs as blocks of their own.
class SlideTextWriter {
 public:
  explicit SlideTextWriter(const RelationshipMap& relationships) : relationships_(relationships) {}

  // Separators depend on whether the members are still empty, and the members are appended whole
  // at the end. A writer therefore serves one body; a second call would write the first body
  // again.
  void write(const BodyText& body, std::string& markdown, std::string& plain) {
    bool previous_was_item = false;
    for (const SlideParagraph& paragraph : body.paragraphs) {
      const bool item = paragraph.bullet == Bullet::Symbol || paragraph.bullet == Bullet::Number ||
                        (paragraph.bullet == Bullet::FromPlaceholder && body.bulleted_placeholder);
      std::string text = paragraph_markdown(paragraph, relationships_);
      // Skipping happens before any state changes, so an empty paragraph between two bullets
      // neither ends the list nor restarts its numbering.
      if (text.empty()) continue;
      // Neighbouring items are one line feed apart. Any other pair needs a blank line, or Markdown
      // would read a paragraph after an item as part of that item.
      if (!markdown_.empty()) markdown_ += item && previous_was_item ? "\n" : "\n\n";
      if (!plain_.empty()) plain_ += '\n';
      if (item) {
        write_item(paragraph, text);
      } else {
        // A plain paragraph ends the list: the next item starts at indent 0 whatever its level,
        // and numbering begins again at 1.
        open_items_.clear();
        counters_.clear();
        markdown_ += escape_markdown_line_starts(write_hard_breaks(text));
      }
      plain_ += std::string(item ? 2 * paragraph.level : 0, ' ') +
                std::string(text::trim_whitespace(paragraph_plain_text(paragraph)));
      previous_was_item = item;
    }
    markdown += markdown_;
    plain += plain_;
  }

 private:
  struct OpenItem {
    std::uint8_t level;
    std::size_t content_indent;
  };

  // Indents come from the markers of the open items, not from the level. After "1. " at level 0
  // the content indent is 3, so a bullet at level 1 or even level 2 is written at column 3 and its
  // own content starts at 5. An item at the same or a shallower level closes the deeper ones
  // first.
  void write_item(const SlideParagraph& paragraph, const std::string& text) {
    while (!open_items_.empty() && open_items_.back().level >= paragraph.level) open_items_.pop_back();
    const std::size_t indent = open_items_.empty() ? 0 : open_items_.back().content_indent;
    // Forgets the counts of deeper levels, so a sublist under the next item starts at 1 again,
    // while this level and those above it go on counting.
    counters_.erase(counters_.upper_bound(paragraph.level), counters_.end());
    std::string marker = "- ";
    if (paragraph.bullet == Bullet::Number) {
      marker = std::to_string(++counters_[paragraph.level]) + ". ";
    } else {
      // A bullet between numbered items of one level ends their list, and the next number there is
      // 1.
      counters_.erase(paragraph.level);
    }
    open_items_.push_back({paragraph.level, indent + marker.size()});
    const std::string continuation = "\n" + std::string(indent + marker.size(), ' ');
    std::string lines = escape_markdown_line_starts(write_hard_breaks(text));
    // The replacement begins with a line feed itself, so the search must resume behind it;
    // starting again at pos would find the same one forever.
    for (std::size_t pos = lines.find('\n'); pos != std::string::npos; pos = lines.find('\n', pos + continuation.size())) {
      lines.replace(pos, 1, continuation);
    }
    markdown_ += std::string(indent, ' ') + marker + lines;
  }

  const RelationshipMap& relationships_;
  std::string markdown_;
  std::string plain_;
  std::vector<OpenItem> open_items_;
  std::map<std::uint8_t, std::uint32_t> counters_;
};

}  // namespace

void write_slide(const SlideEntry& slide, const std::vector<SlideElement>& elements,
                 const std::map<std::string, PlacedPicture>& pictures, const std::optional<std::string>& notes,
                 const RelationshipMap& relationships, DeckState& deck) {
  std::string markdown;
  std::string plain;
  std::optional<std::string> title;
  for (const SlideElement& element : elements) {
    if (const TitleText* first = std::get_if<TitleText>(&element)) {
      title = single_line(first->text);
      break;
    }
  }
  // The first slide written with a title names the deck, so slides have to be written in deck
  // order.
  if (title && !deck.title) deck.title = title;
  const std::string number = std::to_string(slide.number);
  if (title) {
    markdown += "## Slide " + number + ": " + escape_heading_text(*title) + "\n\n";
    plain += *title + "\n\n";
  } else {
    markdown += "## Slide " + number + "\n\n";
    plain += "\n";
  }
  for (const SlideElement& element : elements) {
    if (const BodyText* body = std::get_if<BodyText>(&element)) {
      SlideTextWriter(relationships).write(*body, markdown, plain);
      markdown += "\n\n";
      plain += "\n\n";
    } else if (const SlideTable* table = std::get_if<SlideTable>(&element)) {
      markdown += render_table(table->header, table->rows) + "\n";
      plain += render_plain_table(table->header, table->rows) + "\n";
    } else if (const SlidePicture* picture = std::get_if<SlidePicture>(&element)) {
      const auto placed = pictures.find(picture->relationship_id);
      // Skipped before the counter moves, so a picture that was not placed leaves no gap in the
      // numbering.
      if (placed == pictures.end()) continue;
      // The counter belongs to the deck, which keeps placeholders distinct across slides. The same
      // string goes into the record, the Markdown and the plain text, and ties the three together.
      const std::string placeholder = image_placeholder(deck.picture_counter++);
      deck.records.push_back({placeholder, picture->alt_text, placed->second.file_name, placed->second.path});
      markdown += image_placeholder_reference(placeholder, placed->second.file_name) + "\n\n";
      plain += placeholder + "\n\n";
    }
  }
  if (notes) {
    std::string_view rest = *notes;
    bool first_line = true;
    while (true) {
      const std::size_t line_feed = rest.find('\n');
      std::string_view line = rest.substr(0, line_feed);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // Every line of the notes needs its own quote mark to stay in the block: "a\r\nb" becomes ">
      // Note: a" and "> b".
      markdown += first_line ? "> Note: " : "\n> ";
      markdown += line;
      first_line = false;
      if (line_feed == std::string_view::npos) break;
      rest.remove_prefix(line_feed + 1);
    }
    markdown += "\n\n";
    plain += *notes + "\n\n";
  }
  deck.slide_markdown.emplace_back(text::trim_trailing_whitespace(markdown));
  // Both lists get one entry per call, even for a slide without content, so an index means the
  // same slide in each.
  deck.slide_plain.emplace_back(text::trim_trailing_whitespace(plain));
}

}  // namespace tovrel::pptx
