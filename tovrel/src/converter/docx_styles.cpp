/*
 * Works out what each paragraph and character style means for the conversion: heading level,
 * numbering, bold, italic and whether it marks code. read_document_styles first lets
 * StyleSheetReader collect the styles as written, then has StyleResolver follow the basedOn chain
 * of each; the whole sheet must be read before that, as a style may come before its base. The
 * numbering part supplies list levels that the chain leaves open. read_styles is a narrower pass
 * that takes heading levels from ids and names alone, without inheritance.
 */
#include <array>
#include <set>

#include "converter/docx_style_ids.hpp"
#include "converter/unicode_text.hpp"
#include "converter/xml_event_reader.hpp"
#include "tovrel/docx.hpp"

namespace tovrel {

namespace {

constexpr std::string_view HEADING_PREFIX = "heading";
constexpr std::uint8_t HIGHEST_STYLE_HEADING_LEVEL = 9;

// "3" gives 3, while "0" and "10" are out of range and give no level.
std::optional<std::uint8_t> heading_number(std::string_view digits) {
  const std::optional<std::uint8_t> number = text::parse_small_number(digits);
  if (!number || *number < 1 || *number > HIGHEST_STYLE_HEADING_LEVEL) return std::nullopt;
  return number;
}

// "heading3" as a style id; the rest is taken as written, so "heading 3" is no id match.
std::optional<std::uint8_t> level_from_style_id(std::string_view id) {
  // Lower-casing ASCII letters keeps the length, so the prefix length measured on the copy also
  // fits the id itself: "Heading3" leaves "3".
  const std::string lowered = text::ascii_lowercase(id);
  if (!std::string_view(lowered).starts_with(HEADING_PREFIX)) return std::nullopt;
  return heading_number(id.substr(HEADING_PREFIX.size()));
}

// Word's built-in names ("heading 3") and their variants in case and spacing.
std::optional<std::uint8_t> level_from_style_name(std::string_view name) {
  const std::string lowered = text::ascii_lowercase(name);
  // A view into lowered, which therefore has to stay alive to the end of the function. " Heading
  // 3 " is trimmed here and again after the prefix, leaving "3".
  const std::string_view trimmed = text::trim_whitespace(lowered);
  if (!trimmed.starts_with(HEADING_PREFIX)) return std::nullopt;
  return heading_number(text::trim_whitespace(trimmed.substr(HEADING_PREFIX.size())));
}

// An absent attribute gives nullopt and an empty one an empty string, so callers can tell "not
// set" from "set to nothing".
std::optional<std::string> raw_attribute(const xml::Event& event, std::string_view local) {
  const std::optional<std::string_view> value = xml::attribute_by_local_name(event.node, local);
  if (!value) return std::nullopt;
  return text::replace_invalid_utf8(*value);
}

// A style's own settings, as written; what it leaves unset comes from the style it is based on.
struct WrittenStyle {
  // Decides which list of code names applies, which output map the style goes to, and that it
  // can't be a heading. A style without a type counts as a paragraph style.
  bool character = false;
  std::string name;
  // The id of the base, not its name; the sheet need not contain such a style.
  std::optional<std::string> based_on;
  std::optional<std::uint8_t> outline_level;  // 0 to 8 a heading level, 9 body text
  std::optional<std::string> numbering_id;
  std::optional<std::uint8_t> numbering_level;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<std::string> font;
};

// Word's outline levels 0 to 8 are heading levels 1 to 9; level 9 is body text.
constexpr std::uint8_t BODY_TEXT_OUTLINE_LEVEL = 9;
// A longer basedOn chain is damage (or a loop); inheritance stops there.
constexpr int MAX_INHERITANCE_DEPTH = 32;

// Style names (lower-cased, blanks and punctuation left out) that mark code: the ones pandoc,
// LibreOffice and Word give their code paragraphs and code spans.
constexpr auto CODE_PARAGRAPH_STYLE_NAMES = std::to_array<std::string_view>({
    "sourcecode", "preformattedtext", "htmlpreformatted", "code", "codeblock",
});
constexpr auto CODE_CHARACTER_STYLE_NAMES = std::to_array<std::string_view>({
    "verbatimchar", "sourcetext", "htmlcode", "htmlkeyboard", "htmltypewriter", "htmlsample", "code",
    "inlinecode",
});
// Fonts whose letters all have one width: a style set in one of them is for code. Compared by
// the start of the lower-cased name ("Courier New", "Liberation Mono").
constexpr auto MONOSPACE_FONTS = std::to_array<std::string_view>({
    "courier", "consolas", "liberation mono", "dejavu sans mono", "lucida console",
    "lucida sans typewriter", "monaco", "menlo", "source code pro", "noto mono", "noto sans mono",
    "ubuntu mono", "fira mono", "fira code", "inconsolata", "cascadia", "andale mono", "nimbus mono",
    "freemono", "roboto mono", "jetbrains mono", "sf mono", "bitstream vera sans mono",
    "droid sans mono", "cousine", "pt mono", "ocr a", "ocr b",
});

// "HTML Preformatted" and "html-preformatted" both become "htmlpreformatted". Letters outside
// ASCII are dropped too. The lists of names above must be written in this reduced form, or they
// can't match.
std::string comparable_name(std::string_view name) {
  std::string compared;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) compared += c;
    if (c >= 'A' && c <= 'Z') compared += static_cast<char>(c - 'A' + 'a');
  }
  return compared;
}

template <std::size_t N>
bool names_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  // The whole reduced name has to match: "Code Block" is found as "codeblock", but "Code Block 2"
  // becomes "codeblock2" and is not.
  const std::string compared = comparable_name(name);
  for (std::string_view candidate : names) {
    if (compared == candidate) return true;
  }
  return false;
}

bool is_monospace_font(std::string_view font) {
  const std::string lowered = text::ascii_lowercase(text::trim_whitespace(font));
  for (std::string_view candidate : MONOSPACE_FONTS) {
    if (std::string_view(lowered).starts_with(candidate)) return true;
  }
  return false;
}

// Reads the style elements: where the reader stands inside one, and what it found.
class StyleSheetReader {
 public:
  void on_open(const xml::Event& event) {
    const std::string_view name = event.local_name();
    if (name == "style") return begin_style(event);
    // Outside a kept style, such as in the document defaults or a table style, nothing is
    // collected.
    if (!current_) return;
    WrittenStyle& style = current_->second;
    // The flags are raised by a start tag only. An empty element has no content and no end event
    // to lower them again, so it would leave the flag up for the elements after it.
    if (name == "pPr") in_paragraph_properties_ = event.kind == xml::EventKind::Start;
    else if (name == "rPr") in_run_properties_ = event.kind == xml::EventKind::Start;
    else if (name == "numPr") in_numbering_ = in_paragraph_properties_ && event.kind == xml::EventKind::Start;
    else if (name == "name") style.name = raw_attribute(event, "val").value_or("");
    else if (name == "basedOn") style.based_on = raw_attribute(event, "val");
    else if (name == "outlineLvl" && in_paragraph_properties_) style.outline_level = number_attribute(event);
    else if (name == "numId" && in_numbering_) style.numbering_id = raw_attribute(event, "val");
    else if (name == "ilvl" && in_numbering_) style.numbering_level = number_attribute(event);
    else if ((name == "b" || name == "i") && in_run_properties_) {
      (name == "b" ? style.bold : style.italic) = read_toggle_property(attributes(event));
    } else if (name == "rFonts" && in_run_properties_) {
      // The ascii font is preferred and hAnsi stands in when it is absent. With neither, the font
      // stays unset and can come from the base style.
      std::optional<std::string> font = raw_attribute(event, "ascii");
      if (!font) font = raw_attribute(event, "hAnsi");
      if (font) style.font = std::move(font);
    }
  }

  void on_close(std::string_view name) {
    if (name == "style" && current_) {
      // A style is stored at its end, once all its settings are in. Of two styles with the same id
      // the later one wins.
      written_.insert_or_assign(std::move(current_->first), std::move(current_->second));
      current_.reset();
    }
    if (name == "pPr") in_paragraph_properties_ = false;
    if (name == "rPr") in_run_properties_ = false;
    if (name == "numPr") in_numbering_ = false;
  }

  std::map<std::string, WrittenStyle, std::less<>>& written() { return written_; }

 private:
  void begin_style(const xml::Event& event) {
    // Cleared before the checks below, so that when this style is skipped its children find no
    // current style and are ignored.
    current_.reset();
    const std::optional<std::string> type = raw_attribute(event, "type");
    const bool character = type == "character";
    if (type && !character && *type != "paragraph") return;  // table and numbering styles
    std::optional<std::string> id = raw_attribute(event, "styleId");
    // Without an id no paragraph, run or other style could refer to it.
    if (!id) return;
    current_.emplace(std::move(*id), WrittenStyle{});
    current_->second.character = character;
    // An empty element gets no end event, so it is closed here. It still counts: the id "Heading2"
    // alone makes it a heading of level 2.
    if (event.kind == xml::EventKind::Empty) on_close("style");
  }

  // A missing or unreadable number gives nullopt, which leaves the setting open to the base style.
  static std::optional<std::uint8_t> number_attribute(const xml::Event& event) {
    const std::optional<std::string> value = raw_attribute(event, "val");
    return value ? text::parse_small_number(*value) : std::nullopt;
  }

  // Pairs in the form read_toggle_property takes. There, an element without a val attribute means
  // on, and "0" or "false" means off; off is stored as a set value, so it overrides a bold or
  // italic base.
  static std::vector<std::pair<std::string, std::string>> attributes(const xml::Event& event) {
    std::vector<std::pair<std::string, std::string>> found;
    for (pugi::xml_attribute attribute : event.node.attributes()) {
      found.emplace_back(attribute.name(), text::replace_invalid_utf8(attribute.value()));
    }
    return found;
  }

  std::map<std::string, WrittenStyle, std::less<>> written_;
  // Holds a value only between the start and the end of a style that is kept.
  std::optional<std::pair<std::string, WrittenStyle>> current_;
  bool in_paragraph_properties_ = false;
  bool in_run_properties_ = false;
  bool in_numbering_ = false;
};

// List styles named by a numbering level (w:lvl/w:pStyle) get that level.
std::map<std::string, std::uint8_t, std::less<>> levels_of_list_styles(std::string_view numbering_xml) {
  std::map<std::string, std::uint8_t, std::less<>> levels;
  std::optional<std::uint8_t> level;
  xml::EventReader reader(numbering_xml);
  while (std::optional<xml::Event> event = reader.next()) {
    const std::string_view name = event->local_name();
    if (event->kind == xml::EventKind::End) {
      // Forgotten at the end of the level, so that a pStyle elsewhere gets no level from the one
      // before.
      if (name == "lvl") level.reset();
      continue;
    }
    if (event->kind == xml::EventKind::Text) continue;
    if (name == "lvl") {
      const std::optional<std::string> ilvl = raw_attribute(*event, "ilvl");
      level = ilvl ? text::parse_small_number(*ilvl) : std::nullopt;
    } else if (name == "pStyle" && level) {
      // The first level to name a style keeps it; later ones don't replace it.
      if (std::optional<std::string> style = raw_attribute(*event, "val")) levels.try_emplace(*style, *level);
    }
  }
  return levels;
}

// The style's settings with those of the styles it is based on filling what it leaves unset.
class StyleResolver {
 public:
  // Keeps a reference, so the map must outlive the resolver and stay unchanged while it works.
  explicit StyleResolver(const std::map<std::string, WrittenStyle, std::less<>>& written) : written_(written) {}

  StyleDefinition resolve(const std::string& id, const WrittenStyle& style) const {
    // The walk goes from the style itself towards its bases, and a setting once filled is not
    // replaced, so the nearest style that has one decides. If the style turns bold off and its
    // base turns it on, the result is off.
    StyleDefinition definition;
    bool heading_decided = false;
    bool named_code = false;
    std::optional<std::string> font;
    const WrittenStyle* current = &style;
    std::string current_id = id;
    std::set<std::string, std::less<>> visited;
    for (int depth = 0; current != nullptr && depth < MAX_INHERITANCE_DEPTH; ++depth) {
      // Stops a loop in the chain: with A based on B and B on A, both are read once, and the third
      // step finds A already visited.
      if (!visited.insert(current_id).second) break;
      if (!heading_decided) heading_decided = decide_heading(current_id, *current, definition);
      if (!definition.numbering_id) definition.numbering_id = current->numbering_id;
      // Filled apart from the numbering id, so the id may come from the style and the level from
      // its base.
      if (!definition.numbering_level) definition.numbering_level = current->numbering_level;
      if (!definition.bold) definition.bold = current->bold;
      if (!definition.italic) definition.italic = current->italic;
      if (!font) font = current->font;
      // One code name anywhere in the chain is enough, unlike the font, where the nearest one
      // decides. A style in Arial based on "Source Code" is still code; one in Arial based on an
      // otherwise named style in Courier is not.
      named_code = named_code || (current->character ? names_one_of(current->name, CODE_CHARACTER_STYLE_NAMES)
                                                     : names_one_of(current->name, CODE_PARAGRAPH_STYLE_NAMES));
      if (!current->based_on) break;
      current_id = *current->based_on;
      const auto base = written_.find(current_id);
      // A base missing from the sheet ends the chain, and what was gathered so far stands.
      current = base == written_.end() ? nullptr : &base->second;
    }
    definition.code = named_code || (font && is_monospace_font(*font));
    return definition;
  }

 private:
  // A heading level by the style's id or name ("heading 2"), else by its outline level; true
  // once the style has settled the question (body-text outline level included).
  static bool decide_heading(std::string_view id, const WrittenStyle& style, StyleDefinition& definition) {
    // Returns true with no level set, so that no style further down the chain can make a character
    // style a heading.
    if (style.character) return true;
    std::optional<std::uint8_t> level = level_from_style_id(id);
    // The name outranks the id: the id "Heading1" with the name "heading 2" gives level 2. A name
    // that tells no level leaves the one from the id.
    if (std::optional<std::uint8_t> named = level_from_style_name(style.name)) level = named;
    if (level) {
      definition.heading_level = level;
      return true;
    }
    // False means this style says nothing about headings, and the caller goes on to ask its base.
    if (!style.outline_level) return false;
    // Outline level 0 becomes heading level 1, and 8 becomes 9. From 9 up no level is set, yet the
    // question is settled: a body-text style based on "heading 1" doesn't inherit its level.
    if (*style.outline_level < BODY_TEXT_OUTLINE_LEVEL) definition.heading_level = *style.outline_level + 1;
    return true;
  }

  const std::map<std::string, WrittenStyle, std::less<>>& written_;
};

}  // namespace

DocumentStyles read_document_styles(std::string_view styles_xml, std::string_view numbering_xml) {
  StyleSheetReader sheet;
  xml::EventReader reader(styles_xml);
  while (std::optional<xml::Event> event = reader.next()) {
    if (event->kind == xml::EventKind::Start || event->kind == xml::EventKind::Empty) sheet.on_open(*event);
    if (event->kind == xml::EventKind::End) sheet.on_close(event->local_name());
  }
  const std::map<std::string, std::uint8_t, std::less<>> list_levels = levels_of_list_styles(numbering_xml);
  // Refers to the map inside sheet, so sheet has to live until the loop below is done.
  const StyleResolver resolver(sheet.written());
  DocumentStyles styles;
  for (const auto& [id, style] : sheet.written()) {
    StyleDefinition definition = resolver.resolve(id, style);
    // A level written in the style or its bases comes first, then the one the numbering part gives
    // to this very id, then 0. Bases are not looked up in the numbering part.
    if (definition.numbering_id && !definition.numbering_level) {
      const auto named = list_levels.find(id);
      definition.numbering_level = named == list_levels.end() ? 0 : named->second;
    }
    (style.character ? styles.character : styles.paragraph).insert_or_assign(id, std::move(definition));
  }
  return styles;
}

// Wraps plain heading levels in the fuller form; the levels are taken over as they are, and no
// other setting is filled in.
DocumentStyles styles_of_headings(const StyleHeadings& headings) {
  DocumentStyles styles;
  for (const auto& [id, level] : headings) styles.paragraph[id].heading_level = level;
  return styles;
}

std::optional<std::uint8_t> heading_level_in_style_id(std::string_view style_id) {
  return level_from_style_id(style_id);
}

// Unlike the resolver, this looks at neither the style's type nor its outline level nor its base,
// so a style that merely inherits a heading level is not in the result.
StyleHeadings read_styles(std::string_view styles_xml) {
  StyleHeadings headings;
  std::optional<std::string> style_id;
  std::optional<std::uint8_t> level;
  xml::EventReader reader(styles_xml);
  while (std::optional<xml::Event> event = reader.next()) {
    const std::string_view name = event->local_name();
    if (event->kind == xml::EventKind::Start || event->kind == xml::EventKind::Empty) {
      if (name == "style") {
        style_id = raw_attribute(*event, "styleId");
        // The level from the id is a first guess, which a name that tells a level replaces below.
        // Setting it afresh at each style also drops the level of the one before.
        level = style_id ? level_from_style_id(*style_id) : std::nullopt;
      } else if (name == "name" && style_id) {
        if (std::optional<std::string> value = raw_attribute(*event, "val")) {
          if (std::optional<std::uint8_t> named = level_from_style_name(*value)) level = named;
        }
      }
    } else if (event->kind == xml::EventKind::End && name == "style" && style_id && level) {
      headings.insert_or_assign(*style_id, *level);
    }
  }
  return headings;
}

}  // namespace tovrel
