#include "veltrane/text_spans.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "parser/unicode_text.hpp"

namespace veltrane {
namespace {

constexpr float DEFAULT_FONT_SIZE = 12;
// T* before any TL moves down by this much, as the leading of a 12-point font.
constexpr float DEFAULT_LEADING = 12;
// A TJ adjustment that opens a gap wider than this share of an em stands for a word space:
// kerning stays well below it, while the spaces of a tightly justified line shrink to about a
// sixth of an em and would be lost at a fifth.
constexpr float WORD_GAP_EM = 0.11f;
constexpr float THOUSANDTHS = 1000;
// A gap wider than this share of an em, from a TJ adjustment or a space's word spacing, parts
// the string into two spans: it is the gap between two cells of a table (LaTeX's tabular,
// groff's tbl and Ghostscript set a whole row as one string), far wider than a word space of
// justified text, so the columns stay visible.
constexpr float CELL_GAP_EM = 0.8f;
// Character spacing this wide (a share of an em) parts the glyphs it follows into words: some
// producers set a word space as spacing after the word's last letter ("w" and "G" of "new GNU"
// shown as one string at 0.37 em). Letter-spaced titles stay well below a space's width.
constexpr float CHARACTER_SPACING_WORD_GAP_EM = 0.2f;
// A word spread letter by letter has equal adjustments, to the thousandth of an em, between
// its glyphs, narrower than this share of an em.
constexpr float LETTER_SPREAD_TOLERANCE = 2;
constexpr float MAX_LETTER_SPREAD_EM = 0.5f;
// Letters drawn again within this share of an em of where they were drawn are drawn twice.
constexpr float OVERPRINT_TOLERANCE_EM = 0.1f;
constexpr int MAX_FORM_NESTING = 12;
// Forms drawing forms several times each could multiply into billions of draws.
constexpr int MAX_FORM_DRAWS_PER_PAGE = 4096;

// A span that starts inside the one drawn before it on the same baseline and repeats that one's
// last letters over them draws those letters twice (mom sets tracked titles two letters at a
// time, each pair starting over the last letter; overprinting fakes bold): the repeated letters
// go. Keeps the span unless all of it repeats.
bool drop_overprinted(const TextSpan& previous, TextSpan& span) {
  if (!(std::abs(previous.y - span.y) < OVERPRINT_TOLERANCE_EM * span.font_size) || previous.font_size != span.font_size) return true;
  const float overlap = previous.x + previous.width - span.x;
  const std::u32string before = unicode::code_points(previous.text);
  const std::u32string after = unicode::code_points(span.text);
  if (!(span.x >= previous.x) || !(overlap > OVERPRINT_TOLERANCE_EM * span.font_size) || before.empty() || after.empty()) return true;
  const float letter = previous.width / static_cast<float>(before.size());
  const std::size_t repeated = std::min({static_cast<std::size_t>(std::lround(overlap / letter)), before.size(), after.size()});
  if (repeated == 0 || before.substr(before.size() - repeated) != after.substr(0, repeated)) return true;
  if (repeated == after.size()) return false;
  std::string rest;
  for (const char32_t c : after.substr(repeated)) unicode::append_utf8(rest, c);
  span.text = std::move(rest);
  span.width = std::max(0.0f, span.x + span.width - (previous.x + previous.width));
  span.x = previous.x + previous.width;
  return true;
}

struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // This matrix applied first, then the other.
  Matrix then(const Matrix& other) const {
    return {a * other.a + b * other.c,          a * other.b + b * other.d,
            c * other.a + d * other.c,          c * other.b + d * other.d,
            e * other.a + f * other.c + other.e, e * other.b + f * other.d + other.f};
  }
  static Matrix translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
};

Matrix matrix_from(const std::vector<Operand>& operands) {
  return {operands[0].number_or(1), operands[1].number_or(0), operands[2].number_or(0),
          operands[3].number_or(1), operands[4].number_or(0), operands[5].number_or(0)};
}

// The graphics state that q and Q save: the CTM and the text state parameters.
struct GraphicsState {
  Matrix ctm;
  float char_spacing = 0;
  float word_spacing = 0;
  float horizontal_scale = 1;
  float leading = DEFAULT_LEADING;
  float font_size = DEFAULT_FONT_SIZE;
  std::string font_resource;
  std::string font_display;
  const FontMetrics* metrics = nullptr;
};

std::string lower_case(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

class PageInterpreter {
 public:
  PageInterpreter(const PdfBackend& backend, ObjectId page) : backend_(backend), page_(page) {}

  Result<std::vector<TextSpan>> run() {
    auto fonts = backend_.page_fonts(page_);
    if (!fonts) return fonts.error();
    font_tables_[page_] = table_of(*fonts);
    auto content = backend_.page_content(page_);
    if (!content) return content.error();
    auto operations = backend_.decode_content(*content);
    if (!operations) return operations.error();
    interpret(*operations, page_, 0);
    return std::move(spans_);
  }

 private:
  using FontTable = std::unordered_map<std::string, std::string>;

  static FontTable table_of(const std::vector<PageFont>& fonts) {
    FontTable table;
    for (const PageFont& font : fonts) table[font.resource_name] = font.base_font;
    return table;
  }

  void interpret(const std::vector<ContentOperation>& operations, ObjectId owner, int nesting) {
    for (const ContentOperation& operation : operations) apply(operation, owner, nesting);
  }

  void apply(const ContentOperation& operation, ObjectId owner, int nesting) {
    const std::string& name = operation.operator_name;
    const std::vector<Operand>& operands = operation.operands;
    if (name == "BT") {
      text_ = line_ = Matrix{};
      in_text_ = true;
    } else if (name == "ET") {
      in_text_ = false;
    } else if (name == "q") {
      saved_.push_back(state_);
    } else if (name == "Q") {
      if (!saved_.empty()) {
        state_ = std::move(saved_.back());
        saved_.pop_back();
      }
    } else if (name == "cm" && operands.size() >= 6) {
      state_.ctm = matrix_from(operands).then(state_.ctm);
    } else if (name == "Tf" && operands.size() >= 2) {
      set_font(operands, owner);
    } else if ((name == "Td" || name == "TD") && operands.size() >= 2) {
      const float ty = operands[1].number_or(0);
      if (name == "TD") state_.leading = -ty;
      move_line(operands[0].number_or(0), ty);
    } else if (name == "Tm" && operands.size() >= 6) {
      text_ = line_ = matrix_from(operands);
    } else if (name == "T*") {
      move_line(0, -state_.leading);
    } else if (name == "TL" && !operands.empty()) {
      state_.leading = operands[0].number_or(state_.leading);
    } else if (name == "Tc" && !operands.empty()) {
      state_.char_spacing = operands[0].number_or(0);
    } else if (name == "Tw" && !operands.empty()) {
      state_.word_spacing = operands[0].number_or(0);
    } else if (name == "Tz" && !operands.empty()) {
      state_.horizontal_scale = operands[0].number_or(100) / 100;
    } else if (name == "Tj") {
      show_string(operands.empty() ? nullptr : operands[0].string(), owner);
    } else if (name == "TJ") {
      show_array(operands.empty() ? nullptr : operands[0].array(), owner);
    } else if (name == "'") {
      move_line(0, -state_.leading);
      show_string(operands.empty() ? nullptr : operands[0].string(), owner);
    } else if (name == "\"") {
      if (operands.size() >= 3) {
        state_.word_spacing = operands[0].number_or(state_.word_spacing);
        state_.char_spacing = operands[1].number_or(state_.char_spacing);
      }
      move_line(0, -state_.leading);
      show_string(operands.size() >= 3 ? operands[2].string() : nullptr, owner);
    } else if (name == "Do" && !operands.empty() && operands[0].name()) {
      draw_form(*operands[0].name(), owner, nesting);
    }
  }

  void set_font(const std::vector<Operand>& operands, ObjectId owner) {
    if (const std::string* resource = operands[0].name()) {
      state_.font_resource = *resource;
      const FontTable& table = font_table(owner);
      const auto found = table.find(*resource);
      state_.font_display = found != table.end() ? found->second : unicode::utf8_with_replacements(*resource);
      state_.metrics = &metrics_of(owner, *resource);
    }
    state_.font_size = operands[1].number_or(DEFAULT_FONT_SIZE);
  }

  const FontTable& font_table(ObjectId owner) {
    auto found = font_tables_.find(owner);
    if (found != font_tables_.end()) return found->second;
    auto fonts = backend_.page_fonts(owner);
    return font_tables_[owner] = fonts ? table_of(*fonts) : FontTable{};
  }

  const FontMetrics& metrics_of(ObjectId owner, const std::string& resource) {
    auto& by_name = metrics_[owner];
    auto found = by_name.find(resource);
    if (found == by_name.end()) found = by_name.emplace(resource, backend_.font_metrics(owner, resource)).first;
    return found->second;
  }

  void move_line(float tx, float ty) { text_ = line_ = Matrix::translation(tx, ty).then(line_); }

  // The advance of the string in unscaled text space.
  float advance_of(std::string_view bytes) const {
    static const FontMetrics DEFAULT_METRICS;
    const FontMetrics& metrics = state_.metrics ? *state_.metrics : DEFAULT_METRICS;
    const std::size_t step = metrics.code_bytes;
    float advance = 0;
    for (std::size_t position = 0; position < bytes.size(); position += step) {
      std::uint32_t code = 0;
      for (std::size_t index = position; index < position + step && index < bytes.size(); ++index) {
        code = (code << 8) | static_cast<unsigned char>(bytes[index]);
      }
      const auto width = metrics.widths.find(code);
      advance += (width != metrics.widths.end() ? width->second : metrics.default_width) * state_.font_size +
                 state_.char_spacing;
      if (step == 1 && code == ' ') advance += state_.word_spacing;
    }
    return advance * state_.horizontal_scale;
  }

  // The string's text; each glyph a word of its own when the character spacing is that wide.
  std::string decode_spaced(const std::string& bytes, ObjectId owner) const {
    if (!(state_.char_spacing > CHARACTER_SPACING_WORD_GAP_EM * state_.font_size)) {
      return backend_.decode_text(owner, state_.font_resource, bytes);
    }
    const std::size_t step = state_.metrics ? std::max<std::size_t>(1, state_.metrics->code_bytes) : 1;
    std::string text;
    for (std::size_t position = 0; position < bytes.size(); position += step) {
      const std::string glyph = backend_.decode_text(owner, state_.font_resource, bytes.substr(position, step));
      if (!glyph.empty()) push_word_space(text);
      text += glyph;
    }
    return text;
  }

  // The text shown so far that has not become a span yet, where it started, and where its last
  // glyph ends: the spacing after that glyph and the adjustments after it move the next glyph,
  // not the ink (Ghostscript kerns a pair with negative character spacing and places the next
  // string where the pair's last glyph ends), but for a move on too small for a word space.
  struct Piece {
    Matrix start;
    std::string text;
    float advance = 0;
    float ink = 0;
  };

  void close_piece(Piece& piece) {
    text_ = Matrix::translation(piece.advance, 0).then(piece.start);
    add_span(std::move(piece.text), piece.start, piece.ink);
    piece = {text_, {}, 0, 0};
  }

  // Adds shown glyphs to the piece.
  void advance_piece(Piece& piece, std::string text, std::string_view bytes) {
    if (bytes.empty()) return;
    piece.text += text;
    piece.advance += advance_of(bytes);
    piece.ink = piece.advance - spacing_after(bytes);
  }

  // The character and word spacing that follow the string's last glyph.
  float spacing_after(std::string_view bytes) const {
    const bool single_byte = !state_.metrics || state_.metrics->code_bytes == 1;
    const float word = single_byte && bytes.back() == ' ' ? state_.word_spacing : 0;
    return (state_.char_spacing + word) * state_.horizontal_scale;
  }

  // A gap as wide as a table's between two cells: what was shown becomes a span and the next
  // starts after the gap.
  void part_at_gap(Piece& piece, float gap) {
    close_piece(piece);
    piece.start = text_ = Matrix::translation(gap, 0).then(text_);
  }

  bool is_cell_gap(float gap) const { return gap > CELL_GAP_EM * state_.font_size * state_.horizontal_scale; }

  // What a space of the string stands for: a word space; the gap between two cells, when word
  // spacing widens it that far (Ghostscript sets a table's row as one string so); or a kern,
  // when negative word spacing narrows it below a word space (Ghostscript moves between two
  // pieces of a kerned word with a space so: "Meg a" and "bytes").
  enum class SpaceRole { Word, CellGap, Kern };

  SpaceRole space_role() const {
    const float space = advance_of(" ");
    if (is_cell_gap(space)) return SpaceRole::CellGap;
    if (state_.word_spacing < 0 && space < WORD_GAP_EM * state_.font_size * state_.horizontal_scale) return SpaceRole::Kern;
    return SpaceRole::Word;
  }

  // Shows the bytes into the piece; a space is kept, parts the piece or goes by its role.
  void show_bytes(const std::string& bytes, ObjectId owner, Piece& piece) {
    if (is_cell_gap(state_.char_spacing * state_.horizontal_scale)) {
      show_glyphs_apart(bytes, owner, piece);
      return;
    }
    const bool single_byte = !state_.metrics || state_.metrics->code_bytes == 1;
    const SpaceRole role = single_byte && bytes.find(' ') != std::string::npos ? space_role() : SpaceRole::Word;
    if (role == SpaceRole::Word) {
      advance_piece(piece, decode_spaced(bytes, owner), bytes);
      return;
    }
    std::size_t from = 0;
    while (from < bytes.size()) {
      const std::size_t space = std::min(bytes.find(' ', from), bytes.size());
      const std::string word = bytes.substr(from, space - from);
      advance_piece(piece, decode_spaced(word, owner), word);
      if (space < bytes.size() && role == SpaceRole::CellGap) part_at_gap(piece, advance_of(" "));
      if (space < bytes.size() && role == SpaceRole::Kern) piece.advance += advance_of(" ");
      from = space + 1;
    }
  }

  // Character spacing as wide as a cell gap sets each glyph in a cell of its own (Ghostscript
  // sets a table's first two cells as one string so): each glyph is a span.
  void show_glyphs_apart(const std::string& bytes, ObjectId owner, Piece& piece) {
    const std::size_t step = state_.metrics ? std::max<std::size_t>(1, state_.metrics->code_bytes) : 1;
    const float spacing = state_.char_spacing * state_.horizontal_scale;
    for (std::size_t position = 0; position < bytes.size(); position += step) {
      const std::string glyph = bytes.substr(position, step);
      advance_piece(piece, backend_.decode_text(owner, state_.font_resource, glyph), glyph);
      piece.advance -= spacing;
      part_at_gap(piece, spacing);
    }
  }

  void show_string(const std::string* bytes, ObjectId owner) {
    if (!in_text_ || bytes == nullptr) return;
    Piece piece{text_, {}, 0, 0};
    show_bytes(*bytes, owner, piece);
    close_piece(piece);
  }

  bool is_single_glyph(const Operand& item) const {
    const std::string* bytes = item.string();
    const std::size_t step = state_.metrics ? std::max<std::size_t>(1, state_.metrics->code_bytes) : 1;
    return bytes != nullptr && bytes->size() == step;
  }

  // Marks the adjustments that spread a word letter by letter: runs of equal adjustments between
  // single glyphs that wider gaps (or the array's ends) bound (LaTeX's listings fill a token's
  // cells so). They are no word spaces however wide. Between kerned pieces of prose the spaces
  // around a one-letter word are equal too, but kerns bound them. A two-letter word ("o f") has
  // one adjustment, spread only between two wider gaps. One pass over the array.
  std::vector<bool> letter_spreads(const OperandArray& items) const {
    std::vector<bool> spread(items.size(), false);
    const auto between_glyphs = [&](std::size_t at) {
      return at >= 1 && at + 1 < items.size() && items[at].is_number() && is_single_glyph(items[at - 1]) && is_single_glyph(items[at + 1]);
    };
    std::size_t first = 1;
    while (first < items.size()) {
      if (!between_glyphs(first) || !(-items[first].number_or(0) / THOUSANDTHS < MAX_LETTER_SPREAD_EM)) {
        ++first;
        continue;
      }
      const float adjustment = items[first].number_or(0);
      std::size_t last = first;
      while (between_glyphs(last + 2) && std::abs(items[last + 2].number_or(0) - adjustment) <= LETTER_SPREAD_TOLERANCE) last += 2;
      const auto wider = [&](std::size_t outer) {
        return outer < items.size() && items[outer].is_number() && items[outer].number_or(0) < adjustment - LETTER_SPREAD_TOLERANCE;
      };
      const bool left_end = first < 2, right_end = last + 2 >= items.size();
      const bool spreads = last == first ? !left_end && !right_end && wider(first - 2) && wider(last + 2)
                                         : (left_end || wider(first - 2)) && (right_end || wider(last + 2));
      for (std::size_t at = first; spreads && at <= last; at += 2) spread[at] = true;
      first = last + 2;
    }
    return spread;
  }

  void show_array(const OperandArray* items, ObjectId owner) {
    if (!in_text_ || items == nullptr) return;
    Piece piece{text_, {}, 0, 0};
    const std::vector<bool> spread = letter_spreads(*items);
    for (std::size_t index = 0; index < items->size(); ++index) {
      const Operand& item = (*items)[index];
      if (const std::string* bytes = item.string()) {
        show_bytes(*bytes, owner, piece);
      } else if (item.is_number()) {
        const float adjustment = item.number_or(0);
        const float gap = -adjustment / THOUSANDTHS * state_.font_size * state_.horizontal_scale;
        if (spread[index]) {
          piece.advance += gap;
          continue;
        }
        if (is_cell_gap(gap)) {
          part_at_gap(piece, gap);
          continue;
        }
        const bool word_space = -adjustment / THOUSANDTHS > WORD_GAP_EM;
        if (word_space) push_word_space(piece.text);
        piece.advance += gap;
        // A small move on to the right is the glyphs' own (an italic correction, a kern): what
        // follows it joins the last glyph as if the move were ink.
        if (!word_space && gap > 0) piece.ink = piece.advance;
      }
    }
    close_piece(piece);
  }

  void add_span(std::string text, const Matrix& start, float ink) {
    if (unicode::trim_white_space(text).empty()) return;
    const Matrix placed = start.then(state_.ctm);
    const Matrix ended = Matrix::translation(ink, 0).then(start).then(state_.ctm);
    const float size = state_.font_size * std::sqrt(placed.a * placed.a + placed.c * placed.c);
    if (!std::isfinite(placed.e) || !std::isfinite(placed.f) || !std::isfinite(size)) return;
    TextSpan span = make_text_span(std::move(text), placed.e, placed.f, size, state_.font_display);
    const float width = std::abs(ended.e - placed.e);
    span.width = std::isfinite(width) ? width : 0;
    span.monospace = state_.metrics != nullptr && state_.metrics->monospace;
    if (!spans_.empty() && !drop_overprinted(spans_.back(), span)) return;
    spans_.push_back(std::move(span));
  }

  void draw_form(const std::string& name, ObjectId owner, int nesting) {
    if (nesting >= MAX_FORM_NESTING || form_draws_ >= MAX_FORM_DRAWS_PER_PAGE) return;
    std::optional<FormXObject> form = backend_.form_xobject(owner, name);
    if (!form || active_forms_.contains(form->id)) return;
    ++form_draws_;
    auto operations = operations_.find(form->id);
    if (operations == operations_.end()) {
      auto decoded = backend_.decode_content(form->content);
      operations = operations_.emplace(form->id, decoded ? std::move(*decoded) : std::vector<ContentOperation>{}).first;
    }
    // The form runs in a state of its own; BT/ET inside it stand alone.
    const GraphicsState outer_state = state_;
    const Matrix outer_text = text_, outer_line = line_;
    const bool outer_in_text = in_text_;
    const std::size_t outer_depth = saved_.size();
    const auto& m = form->matrix;
    state_.ctm = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}.then(state_.ctm);
    active_forms_.insert(form->id);
    interpret(operations->second, form->id, nesting + 1);
    active_forms_.erase(form->id);
    saved_.resize(std::min(saved_.size(), outer_depth));
    state_ = outer_state;
    text_ = outer_text;
    line_ = outer_line;
    in_text_ = outer_in_text;
  }

  const PdfBackend& backend_;
  ObjectId page_;
  GraphicsState state_;
  std::vector<GraphicsState> saved_;
  Matrix text_;
  Matrix line_;
  bool in_text_ = false;
  std::map<ObjectId, FontTable> font_tables_;
  std::map<ObjectId, std::unordered_map<std::string, FontMetrics>> metrics_;
  std::map<ObjectId, std::vector<ContentOperation>> operations_;
  std::set<ObjectId> active_forms_;
  int form_draws_ = 0;
  std::vector<TextSpan> spans_;
};

}  // namespace

float Operand::number_or(float fallback) const {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<float>(*integer);
  if (const auto* real = std::get_if<float>(&value)) return *real;
  return fallback;
}

const std::string* Operand::name() const {
  const auto* found = std::get_if<Name>(&value);
  return found ? &found->bytes : nullptr;
}

const std::string* Operand::string() const {
  const auto* found = std::get_if<String>(&value);
  return found ? &found->bytes : nullptr;
}

const OperandArray* Operand::array() const { return std::get_if<OperandArray>(&value); }

Result<std::vector<TextSpan>> extract_page_spans(const PdfBackend& backend, std::uint32_t page_number) {
  const auto& pages = backend.pages();
  const auto page = pages.find(page_number);
  if (page == pages.end()) return PdfError::page_out_of_range(page_number, static_cast<std::uint32_t>(pages.size()));
  return PageInterpreter(backend, page->second).run();
}

TextSpan make_text_span(std::string text, float x, float y, float font_size, std::string font_name) {
  const std::string lowered = lower_case(font_name);
  TextSpan span;
  span.bold = lowered.find("bold") != std::string::npos || lowered.find("black") != std::string::npos ||
              lowered.find("heavy") != std::string::npos;
  span.italic = lowered.find("italic") != std::string::npos || lowered.find("oblique") != std::string::npos;
  span.text = std::move(text);
  span.font_name = std::move(font_name);
  span.x = x;
  span.y = y;
  span.font_size = font_size;
  return span;
}

void push_word_space(std::string& text) {
  if (text.empty()) return;
  const char32_t last = unicode::last_code_point(text);
  if (last == U' ' || last == 0x00A0 || unicode::is_cjk(last)) return;
  text += ' ';
}

}  // namespace veltrane
