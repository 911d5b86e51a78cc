/*
 * Translates a TeX formula into Office Math markup with a recursive-descent parser, and gives no
 * result at all when it meets something it cannot translate. A sequence is read atom by atom, each
 * atom takes the scripts written after it, and commands read their own arguments by going back
 * into the same methods. The methods share one position in the text and one failure flag, so the
 * order of the calls is the order of the formula. Plain characters stay unserialised as long as
 * possible, so that neighbours of one style end up in one run.
 */
#include "tex_to_omml.hpp"

#include <algorithm>
#include <map>
#include <vector>

namespace ferlune {
namespace {

// Deeper nesting than any real formula; it keeps a hostile one from exhausting the stack.
constexpr int kMaxDepth = 64;

// Run styles of Office Math: "" math italic letters, "p" upright, "b" bold, "bi" bold italic.
constexpr std::string_view kUpright = "p";

// Keys are names as command_word() returns them, hence the single punctuation characters for "\,"
// or "\{". delimiter() reads this table as well, which is how "\left\lfloor" finds its bracket.
// command() looks here before the operators and function names, so a name added here hides the
// same name there.
const std::map<std::string_view, std::string_view>& symbols() {
  static const std::map<std::string_view, std::string_view> table = {
      // Greek
      {"alpha", "α"}, {"beta", "β"}, {"gamma", "γ"}, {"delta", "δ"}, {"epsilon", "ϵ"}, {"varepsilon", "ε"},
      {"zeta", "ζ"}, {"eta", "η"}, {"theta", "θ"}, {"vartheta", "ϑ"}, {"iota", "ι"}, {"kappa", "κ"},
      {"lambda", "λ"}, {"mu", "μ"}, {"nu", "ν"}, {"xi", "ξ"}, {"pi", "π"}, {"varpi", "ϖ"}, {"rho", "ρ"},
      {"varrho", "ϱ"}, {"sigma", "σ"}, {"varsigma", "ς"}, {"tau", "τ"}, {"upsilon", "υ"}, {"phi", "ϕ"},
      {"varphi", "φ"}, {"chi", "χ"}, {"psi", "ψ"}, {"omega", "ω"}, {"Gamma", "Γ"}, {"Delta", "Δ"},
      {"Theta", "Θ"}, {"Lambda", "Λ"}, {"Xi", "Ξ"}, {"Pi", "Π"}, {"Sigma", "Σ"}, {"Upsilon", "Υ"},
      {"Phi", "Φ"}, {"Psi", "Ψ"}, {"Omega", "Ω"},
      // operators and relations
      {"times", "×"}, {"cdot", "⋅"}, {"div", "÷"}, {"pm", "±"}, {"mp", "∓"}, {"ast", "∗"}, {"star", "⋆"},
      {"circ", "∘"}, {"bullet", "∙"}, {"oplus", "⊕"}, {"otimes", "⊗"}, {"le", "≤"}, {"leq", "≤"},
      {"ge", "≥"}, {"geq", "≥"}, {"ne", "≠"}, {"neq", "≠"}, {"approx", "≈"}, {"equiv", "≡"}, {"sim", "∼"},
      {"simeq", "≃"}, {"cong", "≅"}, {"propto", "∝"}, {"ll", "≪"}, {"gg", "≫"}, {"in", "∈"},
      {"notin", "∉"}, {"ni", "∋"}, {"subset", "⊂"}, {"subseteq", "⊆"}, {"supset", "⊃"}, {"supseteq", "⊇"},
      {"cup", "∪"}, {"cap", "∩"}, {"setminus", "∖"}, {"land", "∧"}, {"wedge", "∧"}, {"lor", "∨"},
      {"vee", "∨"}, {"neg", "¬"}, {"lnot", "¬"}, {"forall", "∀"}, {"exists", "∃"}, {"nexists", "∄"},
      {"mid", "∣"}, {"parallel", "∥"}, {"perp", "⊥"}, {"angle", "∠"}, {"triangle", "△"},
      // arrows
      {"to", "→"}, {"rightarrow", "→"}, {"leftarrow", "←"}, {"gets", "←"}, {"leftrightarrow", "↔"},
      {"Rightarrow", "⇒"}, {"Leftarrow", "⇐"}, {"Leftrightarrow", "⇔"}, {"implies", "⟹"}, {"iff", "⟺"},
      {"mapsto", "↦"}, {"uparrow", "↑"}, {"downarrow", "↓"}, {"longrightarrow", "⟶"},
      {"longleftarrow", "⟵"},
      // letters and marks
      {"infty", "∞"}, {"partial", "∂"}, {"nabla", "∇"}, {"emptyset", "∅"}, {"varnothing", "∅"},
      {"hbar", "ℏ"}, {"ell", "ℓ"}, {"Re", "ℜ"}, {"Im", "ℑ"}, {"aleph", "ℵ"}, {"prime", "′"},
      {"degree", "°"}, {"ldots", "…"}, {"dots", "…"}, {"cdots", "⋯"}, {"vdots", "⋮"}, {"ddots", "⋱"},
      {"langle", "⟨"}, {"rangle", "⟩"}, {"lvert", "|"}, {"rvert", "|"}, {"lVert", "‖"}, {"rVert", "‖"},
      {"vert", "|"}, {"Vert", "‖"}, {"lfloor", "⌊"}, {"rfloor", "⌋"}, {"lceil", "⌈"}, {"rceil", "⌉"},
      {"{", "{"}, {"}", "}"}, {"|", "‖"}, {"%", "%"}, {"$", "$"}, {"&", "&"}, {"#", "#"}, {"_", "_"},
      // spaces
      {",", "\u2009"}, {":", "\u205F"}, {">", "\u205F"}, {";", "\u2004"}, {" ", " "}, {"quad", "\u2003"},
      {"qquad", "\u2003\u2003"}, {"!", ""},
  };
  return table;
}

// Big operators: their character and whether their limits go below and above.
struct BigOperator {
  std::string_view character;
  bool limits_under_over;
};

// Consulted twice for one operator: command() turns the name into a plain character, and
// scripted_atom() then replaces that with an n-ary element. Where no name is passed back, as in a
// script or a mandatory argument, the plain character stays.
const std::map<std::string_view, BigOperator>& big_operators() {
  static const std::map<std::string_view, BigOperator> table = {
      {"sum", {"∑", true}},      {"prod", {"∏", true}},     {"coprod", {"∐", true}},  {"bigcup", {"⋃", true}},
      {"bigcap", {"⋂", true}},   {"bigoplus", {"⨁", true}}, {"int", {"∫", false}},    {"iint", {"∬", false}},
      {"iiint", {"∭", false}},   {"oint", {"∮", false}},
  };
  return table;
}

// These names are printed as they are spelled, in upright letters. Those in takes_limit_below()
// have to be listed here too, or command() would fail before their subscript is read.
bool is_function_name(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "arccos", "arcsin", "arctan", "arg", "cos", "cosh", "cot", "coth", "csc", "deg", "det", "dim", "exp",
      "gcd", "hom", "inf", "ker", "lg", "lim", "liminf", "limsup", "ln", "log", "max", "min", "Pr", "sec",
      "sin", "sinh", "sup", "tan", "tanh"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Functions whose subscript goes below them ("lim" over "x → 0").
bool takes_limit_below(std::string_view name) {
  return name == "lim" || name == "liminf" || name == "limsup" || name == "max" || name == "min" ||
         name == "sup" || name == "inf";
}

// The marks are combining characters, as the accent element expects. An empty view means that the
// name is no accent.
std::string_view accent_mark(std::string_view name) {
  static const std::map<std::string_view, std::string_view> table = {
      {"hat", "\u0302"},   {"widehat", "\u0302"}, {"bar", "\u0305"},   {"vec", "\u20D7"},
      {"dot", "\u0307"},   {"ddot", "\u0308"},    {"tilde", "\u0303"}, {"widetilde", "\u0303"},
      {"acute", "\u0301"}, {"grave", "\u0300"},   {"breve", "\u0306"}, {"check", "\u030C"},
  };
  const auto found = table.find(name);
  return found == table.end() ? std::string_view() : found->second;
}

// Such a command yields an empty run instead of an error, so the formula around it survives: in
// "\bigl(" the bracket is then read as an ordinary character.
bool is_ignored(std::string_view name) {
  return name == "displaystyle" || name == "textstyle" || name == "scriptstyle" || name == "limits" ||
         name == "nolimits" || name == "left." || name == "big" || name == "Big" || name == "bigg" ||
         name == "Bigg" || name == "bigl" || name == "bigr" || name == "Bigl" || name == "Bigr";
}

// Letters without an entry give an empty view, and double_struck_group() then keeps the letter
// itself.
std::string_view double_struck(char letter) {
  switch (letter) {
    case 'C': return "ℂ";
    case 'N': return "ℕ";
    case 'P': return "ℙ";
    case 'Q': return "ℚ";
    case 'R': return "ℝ";
    case 'Z': return "ℤ";
    default: return {};
  }
}

// Serves element text and double-quoted attribute values alike, which is why the quotation mark is
// replaced too. Going byte by byte does not disturb UTF-8, where these four characters never occur
// inside a longer sequence.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// One piece of a formula: a run of characters in one style, or finished markup.
struct Item {
  // Decides which fields count: `text` and `style` for a run, `xml` for markup. The other fields
  // stay empty.
  bool is_run = false;
  std::string text;   // a run's characters
  std::string style;  // a run's style
  std::string xml;    // markup
};

Item run_item(std::string text, std::string_view style) { return {true, std::move(text), std::string(style), {}}; }
Item xml_item(std::string xml) { return {false, {}, {}, std::move(xml)}; }

// Without a style no property is written and Office Math falls back to its math italic. The space
// attribute keeps blanks at the ends of a run, such as those of "\text{ if }".
std::string run_xml(const std::string& text, const std::string& style) {
  std::string out = "<m:r>";
  if (!style.empty()) out += "<m:rPr><m:sty m:val=\"" + style + "\"/></m:rPr>";
  return out + "<m:t xml:space=\"preserve\">" + escaped(text) + "</m:t></m:r>";
}

// Neighbouring runs of one style become one run.
std::string items_xml(const std::vector<Item>& items) {
  std::string out;
  for (std::size_t at = 0; at < items.size();) {
    if (!items[at].is_run) {
      out += items[at++].xml;
      continue;
    }
    std::string text;
    // Refers to the first run of the group, so the comparison keeps its value while `at` moves on.
    // For "2x\sin" the runs "2" and "x" join, and "sin" starts a new one because its style is "p".
    const std::string& style = items[at].style;
    while (at < items.size() && items[at].is_run && items[at].style == style) text += items[at++].text;
    out += run_xml(text, style);
  }
  return out;
}

std::string item_xml(const Item& item) { return items_xml({item}); }

// Content goes in as it is, so it must already be escaped markup. The "m:" prefix is not declared
// here; the document that takes the markup has to do that.
std::string element(std::string_view name, const std::string& content) {
  return "<m:" + std::string(name) + ">" + content + "</m:" + std::string(name) + ">";
}

// Holds the position and the failure flag for one pass over one text. After a failure the methods
// may return partial or empty results; that does no harm because parse() throws everything away,
// but a caller must test failed_ before it relies on what it got.
class TexParser {
 public:
  explicit TexParser(std::string_view tex) : tex_(tex) {}

  std::optional<std::string> parse() {
    std::vector<Item> items = sequence(false, "", 0);
    // The outermost sequence can also stop at a "\right" that has no "\left"; text is then left
    // over, and that counts as a failure. An empty formula is no failure: it gives an empty
    // string, not an empty optional.
    if (failed_ || at_ < tex_.size()) return std::nullopt;
    return items_xml(items);
  }

 private:
  // Atoms up to the end, a closing brace (when `in_group`) or "\right".
  std::vector<Item> sequence(bool in_group, std::string_view style, int depth) {
    std::vector<Item> items;
    // Each brace adds one level, so 64 groups inside one another pass and the 65th fails.
    if (depth > kMaxDepth) return fail_with(items);
    while (!failed_) {
      skip_space();
      if (at_ >= tex_.size()) {
        if (in_group) failed_ = true;  // an unclosed brace
        break;
      }
      // The brace is left unread, since atom(), which opened the group, steps over it.
      if (tex_[at_] == '}') {
        if (!in_group) failed_ = true;
        break;
      }
      if (tex_.substr(at_).starts_with("\\right")) break;
      auto item = scripted_atom(style, depth);
      // The end of the text was ruled out above, so a missing item here means that failed_ is set.
      if (!item) break;
      items.push_back(std::move(*item));
    }
    return items;
  }

  std::vector<Item> fail_with(std::vector<Item>& items) {
    failed_ = true;
    return std::move(items);
  }

  // An atom and the scripts written after it.
  std::optional<Item> scripted_atom(std::string_view style, int depth) {
    // Filled in when the atom is itself a command. A group leaves it empty, so "{\lim}_x" gets an
    // ordinary subscript while "\lim_x" gets a limit below.
    std::string name;
    auto base = atom(style, depth, &name);
    if (!base || failed_) return std::nullopt;
    if (const auto op = big_operators().find(name); op != big_operators().end()) {
      // The character in `base` is dropped, because the operator is written as a property of the
      // n-ary element.
      return big_operator(op->second, style, depth);
    }
    // An empty optional means that no script was written, while an empty string stands for an
    // empty one: "x^{}" still becomes a superscript element.
    std::optional<std::string> below;
    std::optional<std::string> above;
    while (true) {
      skip_space();
      if (at_ >= tex_.size()) break;
      const char mark = tex_[at_];
      if (mark == '\'') {
        ++at_;
        // Primes collect in the superscript, so "f''" has one script holding two of them.
        above = above.value_or("") + run_xml("′", "");
        continue;
      }
      if (mark != '^' && mark != '_') break;
      ++at_;
      // Filling slots by kind makes the order of writing irrelevant: "x_1^2" and "x^2_1" give the
      // same markup.
      auto& slot = mark == '^' ? above : below;
      if (slot) {  // a second script of one kind is an error in TeX too
        failed_ = true;
        return std::nullopt;
      }
      slot = script_argument(style, depth);
      if (failed_) return std::nullopt;
    }
    // Handing the item back untouched keeps a run a run, so items_xml() can still join it with its
    // neighbours.
    if (!below && !above) return base;
    const std::string base_xml = item_xml(*base);
    // A limit below has no place for a superscript, so "\max_i^n" falls through to the ordinary
    // pair of scripts.
    if (below && !above && takes_limit_below(name)) {
      return xml_item(element("limLow", element("e", base_xml) + element("lim", *below)));
    }
    if (below && above) {
      return xml_item(element("sSubSup", element("e", base_xml) + element("sub", *below) + element("sup", *above)));
    }
    if (above) return xml_item(element("sSup", element("e", base_xml) + element("sup", *above)));
    return xml_item(element("sSub", element("e", base_xml) + element("sub", *below)));
  }

  // "\sum_{i=1}^{n} x": the operator, its limits, and the atom after it as what it acts on.
  std::optional<Item> big_operator(const BigOperator& op, std::string_view style, int depth) {
    std::optional<std::string> below;
    std::optional<std::string> above;
    while (true) {
      skip_space();
      if (at_ < tex_.size() && tex_.substr(at_).starts_with("\\limits")) {
        // The length of "\limits", which has no effect here: where the limits go is fixed by the
        // operator table.
        at_ += 7;
        continue;
      }
      if (at_ >= tex_.size() || (tex_[at_] != '^' && tex_[at_] != '_')) break;
      auto& slot = tex_[at_] == '^' ? above : below;
      ++at_;
      if (slot) {
        failed_ = true;
        return std::nullopt;
      }
      slot = script_argument(style, depth);
      if (failed_) return std::nullopt;
    }
    skip_space();
    // Stays empty when the operator ends its group or the formula. Otherwise it takes one atom
    // with its scripts: in "\sum_i a_i b" the operand is "a_i", and "b" follows the element as a
    // sibling.
    std::string operand;
    if (at_ < tex_.size() && tex_[at_] != '}' && !tex_.substr(at_).starts_with("\\right")) {
      // The operand may be another operator, which comes back here. The extra level makes a long
      // chain of them run into kMaxDepth instead of recursing freely.
      auto next = scripted_atom(style, depth + 1);
      if (!next || failed_) return std::nullopt;
      operand = item_xml(*next);
    }
    std::string properties = "<m:chr m:val=\"" + std::string(op.character) + "\"/>";
    properties += std::string("<m:limLoc m:val=\"") + (op.limits_under_over ? "undOvr" : "subSup") + "\"/>";
    // The elements for both limits are written in any case, if need be empty; these properties say
    // that there is nothing to show in them.
    if (!below) properties += "<m:subHide m:val=\"1\"/>";
    if (!above) properties += "<m:supHide m:val=\"1\"/>";
    return xml_item(element("nary", element("naryPr", properties) + element("sub", below.value_or("")) +
                                         element("sup", above.value_or("")) + element("e", operand)));
  }

  // What follows "^" or "_": a group, or a single atom without scripts of its own.
  std::string script_argument(std::string_view style, int depth) {
    skip_space();
    if (at_ >= tex_.size()) {
      failed_ = true;
      return {};
    }
    // One atom is all that is taken, so "x^23" raises the 2 and leaves the 3 on the line. A
    // command still reads its arguments, so "x^\frac{1}{2}" raises the whole fraction.
    auto item = atom(style, depth + 1, nullptr);
    if (!item) {
      failed_ = true;
      return {};
    }
    return item_xml(*item);
  }

  // A mandatory argument: a group, or one character or command.
  std::string argument(std::string_view style, int depth) {
    skip_space();
    if (at_ >= tex_.size() || tex_[at_] == '}') {
      failed_ = true;
      return {};
    }
    // Braces are optional, as in TeX: "\frac12" reads 1 and then 2. The deeper level counts
    // arguments nested without braces, as in "\sqrt\sqrt x".
    auto item = atom(style, depth + 1, nullptr);
    if (!item) failed_ = true;
    return item ? item_xml(*item) : std::string();
  }

  // The characters of a "{...}" argument as written (for text), braces balanced.
  std::optional<std::string> raw_group() {
    skip_space();
    // Without a brace just the blanks have been passed, so double_struck_group() can go on to read
    // a single letter from the same place.
    if (at_ >= tex_.size() || tex_[at_] != '{') return std::nullopt;
    // The loop starts on the opening brace and counts it, so the count returns to zero at its
    // partner: "{a{b}c}" gives "a{b}c". A backslash takes the next character with it, which keeps
    // "\}" out of the count.
    int open = 0;
    const std::size_t begin = at_ + 1;
    for (; at_ < tex_.size(); ++at_) {
      if (tex_[at_] == '\\' && at_ + 1 < tex_.size()) {
        ++at_;
        continue;
      }
      if (tex_[at_] == '{') ++open;
      if (tex_[at_] == '}' && --open == 0) {
        std::string text(tex_.substr(begin, at_ - begin));
        ++at_;
        return text;
      }
    }
    return std::nullopt;
  }

  // Returns nothing without setting failed_ in one case, the end of the text; whether that is an
  // error is for the caller to say. `command_name` may be null and is written for commands alone.
  std::optional<Item> atom(std::string_view style, int depth, std::string* command_name) {
    if (depth > kMaxDepth) {
      failed_ = true;
      return std::nullopt;
    }
    skip_space();
    if (at_ >= tex_.size()) return std::nullopt;
    const char c = tex_[at_];
    if (c == '{') {
      ++at_;
      std::vector<Item> inner = sequence(true, style, depth + 1);
      if (failed_) return std::nullopt;
      ++at_;  // the closing brace
      // A group becomes a single item, so that a script after it applies to the whole: in "{ab}^2"
      // both letters are the base.
      return xml_item(items_xml(inner));
    }
    if (c == '\\') return command(style, depth, command_name);
    if (c == '&' || c == '#' || c == '^' || c == '_' || c == '}') {
      failed_ = true;  // alignment, parameters and stray scripts belong to what is not handled
      return std::nullopt;
    }
    return character(style);
  }

  Item character(std::string_view style) {
    // One UTF-8 character.
    std::size_t length = 1;
    // The first byte of a UTF-8 sequence tells its length: "é" begins with 0xC3 and takes 2 bytes,
    // "∑" begins with 0xE2 and takes 3.
    const auto lead = static_cast<unsigned char>(tex_[at_]);
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    // substr() stops at the end of the text, so a sequence cut short there yields fewer bytes;
    // advancing by the size obtained keeps the position within the text.
    std::string text(tex_.substr(at_, length));
    at_ += text.size();
    // The keyboard characters are replaced by their mathematical forms, a true minus sign and a
    // centred asterisk; "~" is TeX's space that does not break.
    if (text == "-") text = "−";
    else if (text == "*") text = "∗";
    else if (text == "~") text = "\u00A0";
    return run_item(std::move(text), style);
  }

  std::optional<Item> command(std::string_view style, int depth, std::string* command_name) {
    const std::string name = command_word();
    if (command_name) *command_name = name;
    // Comes from a lone backslash at the end of the text or from a line break "\\".
    if (name.empty()) {
      failed_ = true;
      return std::nullopt;
    }
    if (is_ignored(name)) return run_item("", style);
    if (const auto symbol = symbols().find(name); symbol != symbols().end()) {
      return run_item(std::string(symbol->second), style);
    }
    if (const auto op = big_operators().find(name); op != big_operators().end()) {
      return run_item(std::string(op->second.character), style);
    }
    if (is_function_name(name)) return run_item(name, kUpright);
    if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac") {
      // Each argument has a statement of its own because both calls advance the position, and C++
      // does not fix the order of two calls within one expression. One check afterwards is enough,
      // since failed_ is never cleared.
      const std::string numerator = argument(style, depth);
      const std::string denominator = argument(style, depth);
      if (failed_) return std::nullopt;
      return xml_item(element("f", element("num", numerator) + element("den", denominator)));
    }
    if (name == "binom") {
      const std::string top = argument(style, depth);
      const std::string bottom = argument(style, depth);
      if (failed_) return std::nullopt;
      // A binomial is a fraction without its bar. The delimiter element around it names no
      // characters, and Office Math then draws parentheses.
      const std::string fraction =
          element("f", "<m:fPr><m:type m:val=\"noBar\"/></m:fPr>" + element("num", top) + element("den", bottom));
      return xml_item(element("d", element("e", fraction)));
    }
    if (name == "sqrt") return root(style, depth);
    if (const std::string_view mark = accent_mark(name); !mark.empty()) {
      const std::string base = argument(style, depth);
      if (failed_) return std::nullopt;
      return xml_item(element("acc", "<m:accPr><m:chr m:val=\"" + std::string(mark) + "\"/></m:accPr>" + element("e", base)));
    }
    if (name == "overline" || name == "underline") {
      const std::string base = argument(style, depth);
      if (failed_) return std::nullopt;
      const std::string position = name == "overline" ? "top" : "bot";
      return xml_item(element("bar", "<m:barPr><m:pos m:val=\"" + position + "\"/></m:barPr>" + element("e", base)));
    }
    if (name == "text" || name == "textrm" || name == "textit" || name == "textbf" || name == "mbox" ||
        name == "mathrm" || name == "operatorname" || name == "textnormal") {
      // Taken as written and not parsed, because the blanks between words matter here and
      // skip_space() would lose them.
      auto text = raw_group();
      if (!text) {
        failed_ = true;
        return std::nullopt;
      }
      return run_item(*text, name == "textbf" ? "b" : name == "textit" ? "i" : kUpright);
    }
    if (name == "mathbf" || name == "boldsymbol" || name == "bm") return styled_group("b", depth);
    if (name == "mathit") return styled_group("i", depth);
    // These alphabets are not reproduced; their content is set in upright letters, so the formula
    // still converts.
    if (name == "mathsf" || name == "mathtt" || name == "mathcal" || name == "mathscr" || name == "mathfrak") {
      return styled_group(kUpright, depth);
    }
    if (name == "mathbb") return double_struck_group();
    if (name == "left") return delimited(style, depth);
    return fail_item();
  }

  std::optional<Item> fail_item() {
    failed_ = true;
    return std::nullopt;
  }

  // The style replaces the surrounding one and is handed down through fractions, roots and groups
  // until another command changes it. Function names inside keep their upright style, since
  // command() sets that itself.
  std::optional<Item> styled_group(std::string_view style, int depth) {
    const std::string content = argument(style, depth);
    if (failed_) return std::nullopt;
    return xml_item(content);
  }

  std::optional<Item> double_struck_group() {
    auto text = raw_group();
    // Either there was no brace, as in "\mathbb R", or the group was never closed. In the second
    // case raw_group() has run to the end of the text, and the check below fails the formula.
    if (!text) {
      skip_space();
      if (at_ >= tex_.size()) return fail_item();
      text = std::string(1, tex_[at_++]);
    }
    std::string out;
    for (char letter : *text) {
      const std::string_view struck = double_struck(letter);
      if (struck.empty()) out += letter;
      else out += struck;
    }
    return run_item(out, kUpright);
  }

  std::optional<Item> root(std::string_view style, int depth) {
    skip_space();
    std::string degree;
    bool has_degree = false;
    if (at_ < tex_.size() && tex_[at_] == '[') {
      const std::size_t close = tex_.find(']', at_);
      if (close == std::string_view::npos) return fail_item();
      // The degree gets a parser of its own because "]" does not end a sequence. Its text stops
      // before the first "]", so it cannot hold a root with a degree in turn, and the depth count
      // that starts afresh here does so one time at most.
      auto inner = TexParser(tex_.substr(at_ + 1, close - at_ - 1)).parse();
      if (!inner) return fail_item();
      degree = *inner;
      has_degree = true;
      at_ = close + 1;
    }
    const std::string base = argument(style, depth);
    if (failed_) return std::nullopt;
    // The degree element is written even without a degree, and this property hides it.
    const std::string properties = has_degree ? "" : "<m:radPr><m:degHide m:val=\"1\"/></m:radPr>";
    return xml_item(element("rad", properties + element("deg", degree) + element("e", base)));
  }

  // "\left( ... \right)": a delimiter pair around what is between.
  std::optional<Item> delimited(std::string_view style, int depth) {
    auto open = delimiter();
    if (!open) return fail_item();
    // The text between the delimiters is not a brace group, so a "}" before "\right" is an error,
    // as in "{\left( x}".
    std::vector<Item> inner = sequence(false, style, depth + 1);
    if (failed_ || !tex_.substr(at_).starts_with("\\right")) return fail_item();
    at_ += 6;
    auto close = delimiter();
    if (!close) return fail_item();
    // Both characters are always given, since a missing one would be drawn as a parenthesis. An
    // empty value, from "\left." or "\right.", draws nothing on that side. Escaping matters
    // because "\&" is accepted as a delimiter.
    const std::string properties = "<m:dPr><m:begChr m:val=\"" + escaped(*open) + "\"/><m:endChr m:val=\"" +
                                   escaped(*close) + "\"/></m:dPr>";
    return xml_item(element("d", properties + element("e", items_xml(inner))));
  }

  std::optional<std::string> delimiter() {
    skip_space();
    if (at_ >= tex_.size()) return std::nullopt;
    const char c = tex_[at_];
    if (c == '(' || c == ')' || c == '[' || c == ']' || c == '|' || c == '/') {
      ++at_;
      return std::string(1, c);
    }
    if (c == '.') {
      ++at_;
      // An empty string is a valid answer, the invisible delimiter; an empty optional means that
      // no delimiter was found.
      return std::string();
    }
    if (c != '\\') return std::nullopt;
    const std::string name = command_word();
    if (name == "{" || name == "}") return name;
    if (name == "|") return std::string("‖");
    const auto symbol = symbols().find(name);
    if (symbol == symbols().end()) return std::nullopt;
    return std::string(symbol->second);
  }

  // The name after a backslash: letters, or one other character.
  std::string command_word() {
    // The position must be on the backslash when this is called. Only ASCII letters make up a
    // longer name, so "\alpha2" gives "alpha" and leaves the 2 as the next atom.
    ++at_;  // the backslash
    if (at_ >= tex_.size()) return {};
    const std::size_t begin = at_;
    while (at_ < tex_.size() && ((tex_[at_] >= 'a' && tex_[at_] <= 'z') || (tex_[at_] >= 'A' && tex_[at_] <= 'Z'))) ++at_;
    if (at_ == begin) ++at_;  // "\," "\{" "\\"
    std::string name(tex_.substr(begin, at_ - begin));
    if (name == "\\") return {};  // a line break: only meaningful in environments
    return name;
  }

  void skip_space() {
    while (at_ < tex_.size() && (tex_[at_] == ' ' || tex_[at_] == '\t' || tex_[at_] == '\n' || tex_[at_] == '\r')) ++at_;
  }

  // A view of the caller's text, which has to outlive the parser.
  std::string_view tex_;
  // Byte offset of the next unread character; it moves forward only, so nothing is parsed twice.
  std::size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace

// The result is the content alone, without an enclosing "m:oMath", which is left to whoever places
// it in a document.
std::optional<std::string> tex_to_omml(std::string_view tex) {
  return TexParser(tex).parse();
}

}  // namespace ferlune
