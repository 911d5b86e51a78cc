/*
 * Splits a content stream into operations, each an operator name with the operands written before
 * it. The qpdf tokenizer supplies the tokens, and ContentReader gathers operands until an operator
 * word takes them all. Open arrays wait on a stack, and dictionaries shrink to one placeholder
 * operand, so the positions of the other operands hold. Operands with no operator after them are
 * dropped at the end.
 */
#include "parser/content_operations.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <charconv>
#include <cmath>

namespace veltrane {
namespace {

// A number that does not parse to a finite f32 is no number: it becomes Other.
Operand real_operand(std::string_view text) {
  // std::from_chars accepts a minus sign but not a plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return {};
  return {value};
}

Operand integer_operand(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc() && end == digits.data() + digits.size()) return {value};
  // Reached when the digits do not fit 64 bits: 9223372036854775808 becomes a real. The original
  // text is passed on, as real_operand strips the sign itself.
  return real_operand(text);
}

class ContentReader {
 public:
  // The buffer only borrows the bytes, so the content must outlive the reader. The cast is there
  // because Buffer takes a non-const pointer.
  explicit ContentReader(std::string_view content)
      : buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), content.size()),
        input_(std::make_shared<BufferInputSource>("content stream", &buffer_, false)) {
    // Makes the end of input a token of its own, which the loop in read() relies on to stop.
    tokenizer_.allowEOF();
  }

  std::vector<ContentOperation> read() {
    while (true) {
      const QPDFTokenizer::Token token = tokenizer_.readToken(input_, "content stream", true);
      if (token.getType() == QPDFTokenizer::tt_eof) break;
      take(token);
    }
    return std::move(operations_);
  }

 private:
  void take(const QPDFTokenizer::Token& token) {
    using Type = QPDFTokenizer::token_type_e;
    const Type type = token.getType();
    // Inside a dictionary only the nesting is counted; the outermost closer pushes a single empty
    // operand for the whole.
    if (dictionary_depth_ > 0) {
      if (type == Type::tt_dict_open) ++dictionary_depth_;
      if (type == Type::tt_dict_close && --dictionary_depth_ == 0) push({});
      return;
    }
    switch (type) {
      case Type::tt_integer: return push(integer_operand(token.getValue()));
      case Type::tt_real: return push(real_operand(token.getValue()));
      case Type::tt_name: {
        const std::string& name = token.getValue();
        // The tokenizer keeps the leading slash of a name; operands carry it without.
        return push({Operand::Name{name.empty() ? name : name.substr(1)}});
      }
      case Type::tt_string: return push({Operand::String{token.getValue()}});
      case Type::tt_null:
      case Type::tt_bool: return push({});
      case Type::tt_dict_open: dictionary_depth_ = 1; return;
      case Type::tt_array_open: return open_array();
      case Type::tt_array_close: return close_array();
      case Type::tt_word: return word(token.getValue());
      default: return;  // bad tokens, braces, stray closers
    }
  }

  void push(Operand operand) {
    if (dropped_depth_ > 0) return;
    if (arrays_.empty()) operands_.push_back(std::move(operand));
    else arrays_.back().push_back(std::move(operand));
  }

  void open_array() {
    // Once an array is too deep, the arrays inside it are only counted, so that each closing
    // bracket still finds its partner.
    if (dropped_depth_ > 0 || arrays_.size() >= MAX_ARRAY_NESTING) ++dropped_depth_;
    else arrays_.emplace_back();
  }

  void close_array() {
    if (dropped_depth_ > 0) {
      --dropped_depth_;
      return;
    }
    if (arrays_.empty()) return;
    OperandArray done = std::move(arrays_.back());
    arrays_.pop_back();
    // The finished array must leave the stack first, so that push puts it into its parent, or
    // among the operands when it was outermost.
    push({std::move(done)});
  }

  void word(const std::string& name) {
    // Within an array a word is no operator; an empty operand holds its place.
    if (!arrays_.empty() || dropped_depth_ > 0) return push({});
    if (name == "BI") return skip_inline_image();
    operations_.push_back({name, std::move(operands_)});
    // A moved-from vector has no guaranteed content, so it is cleared before the next operation.
    operands_.clear();
  }

  // Skips the image's dictionary, the data after ID and the closing EI.
  void skip_inline_image() {
    operands_.clear();
    while (true) {
      const QPDFTokenizer::Token token = tokenizer_.readToken(input_, "inline image", true);
      if (token.getType() == QPDFTokenizer::tt_eof) return;
      if (token.isWord("ID")) break;
    }
    char separator = 0;
    // The one byte after ID separates it from the image data and must be consumed before the
    // tokenizer is told to expect that data.
    input_->read(&separator, 1);
    tokenizer_.expectInlineImage(input_);
    const QPDFTokenizer::Token data = tokenizer_.readToken(input_, "inline image", true);
    if (data.getType() != QPDFTokenizer::tt_inline_image) return;
    const QPDFTokenizer::Token end = tokenizer_.readToken(input_, "inline image", true);
    // A token other than EI is handled as ordinary content, so it is not lost.
    if (!end.isWord("EI")) take(end);
  }

  // Must stay declared before input_, which is constructed from its address.
  Buffer buffer_;
  std::shared_ptr<InputSource> input_;
  QPDFTokenizer tokenizer_;
  std::vector<ContentOperation> operations_;
  std::vector<Operand> operands_;
  std::vector<OperandArray> arrays_;
  std::size_t dropped_depth_ = 0;
  std::size_t dictionary_depth_ = 0;
};

}  // namespace

std::vector<ContentOperation> tokenize_content(std::string_view content) { return ContentReader(content).read(); }

}  // namespace veltrane
