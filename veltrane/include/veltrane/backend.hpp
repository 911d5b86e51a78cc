#pragma once

// The only view of a PDF that the text extraction and the parse have: pages, fonts, content
// bytes, content operations and the Unicode text of shown strings.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "veltrane/result.hpp"

class QPDF;

namespace veltrane {

struct ObjectId {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;

  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

struct PageFont {
  std::string resource_name;  // bytes of the resource key, such as F1
  std::string base_font;      // BaseFont, or "Unknown"
};

struct Operand;
using OperandArray = std::vector<Operand>;

// A content-stream operand. Null, booleans, dictionaries and numbers that do not parse to a
// finite value are Other.
struct Operand {
  struct Name {
    std::string bytes;  // without the slash
  };
  struct String {
    std::string bytes;  // literal and hexadecimal strings alike, decoded
  };
  struct Other {};

  std::variant<std::int64_t, float, Name, String, OperandArray, Other> value = Other{};

  bool is_number() const { return value.index() <= 1; }
  // The number, or the fallback for an operand of any other kind.
  float number_or(float fallback) const;
  const std::string* name() const;
  const std::string* string() const;
  const OperandArray* array() const;
};

struct ContentOperation {
  std::string operator_name;
  std::vector<Operand> operands;
};

// What the text extraction needs to place and measure a string shown with a font.
struct FontMetrics {
  // Bytes per character code: 1 for simple fonts, 2 for composite fonts.
  std::uint8_t code_bytes = 1;
  // Advance of each code in text-space units per unit of font size (glyph width / 1000).
  std::map<std::uint32_t, float> widths;
  float default_width = 0.5f;
  // Every glyph of one width, or a fixed-pitch family by name: code listings are set in these.
  bool monospace = false;
};

// A form XObject drawn by Do: its content, its matrix and the identity under which its own
// resources (or, without them, those of the page or form that drew it) are looked up.
struct FormXObject {
  ObjectId id;
  std::string content;
  std::array<float, 6> matrix{1, 0, 0, 1, 0, 0};
};

// Resource owners: a page's ObjectId, or a form's ObjectId as given by form_xobject.
class PdfBackend {
 public:
  virtual ~PdfBackend() = default;

  // Page number (from 1) to the page's object, in document order.
  virtual const std::map<std::uint32_t, ObjectId>& pages() const = 0;
  // The page's fonts by resource name; the parents' when the page itself lists none.
  virtual Result<std::vector<PageFont>> page_fonts(ObjectId page) const = 0;
  // The page's content stream data; an array's streams each followed by a space.
  virtual Result<std::string> page_content(ObjectId page) const = 0;
  virtual Result<std::vector<ContentOperation>> decode_content(std::string_view content) const = 0;
  // The Unicode text of a string shown with the owner's font resource; never fails.
  virtual std::string decode_text(ObjectId owner, std::string_view font_name,
                                  std::string_view bytes) const = 0;

  // The widths of the owner's font resource (half an em per code when it has none).
  virtual FontMetrics font_metrics(ObjectId owner, std::string_view font_name) const = 0;
  // The form that the owner's XObject resource names, or none (an image, a missing entry).
  virtual std::optional<FormXObject> form_xobject(ObjectId owner, std::string_view name) const = 0;
};

class DocumentBackend final : public PdfBackend {
 public:
  // Loads the whole document from memory. Decryption failures are Encrypted, every other
  // failure of the reader is Parse with its message.
  static Result<DocumentBackend> load(std::string_view bytes);

  DocumentBackend(DocumentBackend&&) noexcept;
  DocumentBackend& operator=(DocumentBackend&&) noexcept;
  ~DocumentBackend() override;

  const std::map<std::uint32_t, ObjectId>& pages() const override;
  Result<std::vector<PageFont>> page_fonts(ObjectId page) const override;
  Result<std::string> page_content(ObjectId page) const override;
  Result<std::vector<ContentOperation>> decode_content(std::string_view content) const override;
  std::string decode_text(ObjectId owner, std::string_view font_name,
                          std::string_view bytes) const override;
  FontMetrics font_metrics(ObjectId owner, std::string_view font_name) const override;
  std::optional<FormXObject> form_xobject(ObjectId owner, std::string_view name) const override;

  // The loaded document, for the metadata, outline and image readers.
  QPDF& reader() const;

  struct State;

 private:
  explicit DocumentBackend(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace veltrane
