#include "services/stored_record/strict_json.hpp"

#include <iterator>
#include <set>
#include <vector>

#include "core/json_nesting.hpp"

namespace tessoly::stored_record {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Every open container keeps its pointer, so memory grows with the square of the depth; no
// record nests more than a few levels.
constexpr std::size_t kMaxNestingDepth = kMaxJsonNesting;

// Builds the value as nlohmann's own reader would, and on the way notes repeated keys, which
// that reader silently folds into one.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return place(nullptr); }
  bool boolean(bool value) override { return place(value); }
  bool number_integer(number_integer_t value) override { return place(value); }
  bool number_unsigned(number_unsigned_t value) override { return place(value); }
  bool number_float(number_float_t value, const string_t&) override { return place(value); }
  bool string(string_t& value) override { return place(std::move(value)); }
  bool binary(binary_t&) override { return false; }  // never produced by the JSON lexer

  bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
  bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    Frame& frame = stack_.back();
    if (!frame.keys.insert(key).second) {
      parsed_.repeated_keys.emplace(frame.pointer, key);
      set_aside_earlier_value(frame, key);
    }
    frame.key = std::move(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  ParsedJson take() {
    parsed_.value = std::move(root_);
    return std::move(parsed_);
  }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    nlohmann::json* container;
    std::string pointer;
    std::set<std::string, std::less<>> keys;  // objects only
    std::string key;                          // the key whose value comes next
  };

  // Puts a finished value where the enclosing container expects it; answers its address
  // and pointer. Addresses stay valid while the value is open: its parent grows no further.
  nlohmann::json* put(nlohmann::json value, std::string& pointer) {
    if (stack_.empty()) {
      root_ = std::move(value);
      pointer.clear();
      return &root_;
    }
    Frame& frame = stack_.back();
    if (frame.container->is_array()) {
      pointer = child_pointer(frame.pointer, frame.container->size());
      frame.container->push_back(std::move(value));
      return &frame.container->back();
    }
    pointer = child_pointer(frame.pointer, frame.key);
    nlohmann::json& slot = (*frame.container)[frame.key];
    slot = std::move(value);
    return &slot;
  }

  bool place(nlohmann::json value) {
    std::string pointer;
    put(std::move(value), pointer);
    return true;
  }

  bool open(nlohmann::json container) {
    if (stack_.size() >= kMaxNestingDepth) {
      error_ = "the record nests deeper than " + std::to_string(kMaxNestingDepth) + " levels";
      return false;
    }
    std::string pointer;
    nlohmann::json* address = put(std::move(container), pointer);
    stack_.push_back(Frame{address, std::move(pointer), {}, {}});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  // Moves the entries of `from` that lie at `pointer` or inside it over to `to`.
  template <class Map>
  static void move_entries_within(const std::string& pointer, Map& from, Map& to) {
    if (auto entry = from.find(pointer); entry != from.end()) to.insert(from.extract(entry));
    const std::string inside = pointer + "/";
    auto entry = from.lower_bound(inside);
    while (entry != from.end() && entry->first.starts_with(inside)) {
      auto next = std::next(entry);
      to.insert(from.extract(entry));
      entry = next;
    }
  }

  // The value of `key` is about to be replaced: keep it, with the notes made inside it.
  void set_aside_earlier_value(Frame& frame, const std::string& key) {
    const std::string pointer = child_pointer(frame.pointer, key);
    auto earlier = std::make_shared<ParsedJson>();
    earlier->value = std::move((*frame.container)[key]);
    move_entries_within(pointer, parsed_.repeated_keys, earlier->repeated_keys);
    move_entries_within(pointer, parsed_.replaced_values, earlier->replaced_values);
    parsed_.replaced_values[frame.pointer].push_back(ReplacedValue{key, std::move(earlier)});
  }

  nlohmann::json root_;
  std::vector<Frame> stack_;
  ParsedJson parsed_;  // the notes; the value goes in at the end
  std::string error_;
};

// Number of bytes of the sequence that `lead` starts, or 0 when it cannot start one.
int sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The second byte's narrower range after the leads that would allow overlong forms,
// surrogates or values past U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return is_continuation(second);
  }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const int length = sequence_length(lead);
    if (length == 0 || at + length > text.size()) return false;
    if (length > 1 && !second_byte_fits(lead, static_cast<unsigned char>(text[at + 1]))) return false;
    for (int i = 2; i < length; ++i) {
      if (!is_continuation(static_cast<unsigned char>(text[at + i]))) return false;
    }
    at += length;
  }
  return true;
}

Result<ParsedJson, std::string> parse_strict_json(std::string_view text) {
  // nlohmann's reader skips a leading byte-order mark; a stored record must not have one.
  if (text.starts_with(kByteOrderMark)) return fail(std::string("a byte-order mark stands before the record"));
  TreeBuilder builder;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                       /*strict=*/true);
  } catch (const nlohmann::json::exception& error) {
    return fail(std::string(error.what()));
  }
  if (!parsed) return fail(builder.error().empty() ? std::string("not a JSON value") : builder.error());
  return builder.take();
}

std::string child_pointer(std::string_view parent, std::string_view key) {
  std::string pointer(parent);
  pointer.push_back('/');
  for (char c : key) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer.push_back(c);
    }
  }
  return pointer;
}

std::string child_pointer(std::string_view parent, std::size_t index) {
  return std::string(parent) + "/" + std::to_string(index);
}

}  // namespace tessoly::stored_record
