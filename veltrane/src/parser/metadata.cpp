/*
 * Pulls document-level data out of a PDF through QPDF: the info fields and dates, the outline
 * tree, and the image streams of each page. The three readers that take a backend do not use one
 * another's results; what ties them together is the backend's page map, which gives the page
 * count, turns outline targets into page numbers and drives the image scan. Each catches
 * exceptions derived from std::exception, so a damaged document yields less data instead of an
 * error, but how much is kept differs between them.
 */
#include "veltrane/metadata.hpp"

#include <qpdf/QPDF.hh>

#include <set>

#include "parser/qpdf_access.hpp"
#include "parser/unicode_text.hpp"

namespace veltrane {
namespace {

// Outline items nested deeper than this are not read.
constexpr int MAX_OUTLINE_DEPTH = 65;

// UTF-8 continuation bytes have 10 as their top two bits: in the pair C3 A9, A9 & C0 is 80, while
// C3 & C0 is C0 and so starts a character.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes [start, start + length) as a field, or none when the text is shorter or the field
// does not begin and end on character boundaries.
std::optional<std::string_view> field(std::string_view text, std::size_t start, std::size_t length) {
  // With the nonzero lengths used here, this test also keeps the read of text[start] below in
  // range.
  if (text.size() < start + length) return std::nullopt;
  if (is_continuation(static_cast<unsigned char>(text[start]))) return std::nullopt;
  if (text.size() > start + length && is_continuation(static_cast<unsigned char>(text[start + length]))) return std::nullopt;
  return text.substr(start, length);
}

// Reads a whole string of digits with an optional sign; an empty string, a lone sign or any other
// character gives none. There is no overflow check, which holds because the callers pass fields of
// two or four bytes.
std::optional<int> decimal(std::string_view digits, bool allow_minus) {
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || (allow_minus && digits.front() == '-'))) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The month must be 1 to 12, since it indexes the table. 2000 is a leap year by the 400 rule, 1900
// is not.
int days_in_month(int year, int month) {
  constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : DAYS[month - 1];
}

class OutlineReader {
 public:
  // Turns the map round, from page number to object into object to page number, because outline
  // destinations name the page object. If two numbers share an object, emplace keeps the lower
  // one.
  explicit OutlineReader(const std::map<std::uint32_t, ObjectId>& pages) {
    for (const auto& [number, id] : pages) page_numbers_.emplace(id, number);
  }

  // Siblings are followed in a loop; only First nests.
  void walk(QPDFObjectHandle item, int depth, std::vector<OutlineItem>& list) {
    while (item.isIndirect()) {
      // The visited set is shared by all levels of the recursion, so a Next or First link that
      // leads back to an earlier item ends that chain instead of looping. The depth limit bounds
      // the stack and also keeps the level within a byte.
      if (!visited_.insert(item.getObjGen()).second || depth >= MAX_OUTLINE_DEPTH || !item.isDictionary()) return;
      OutlineItem entry;
      entry.title = info_string(item, "Title").value_or(std::string());
      // An item with a Dest entry never falls back to its action, even when that destination gives
      // no page.
      if (item.hasKey("/Dest")) {
        entry.page = destination_page(item.getKey("/Dest"));
      } else {
        QPDFObjectHandle action = item.getKey("/A");
        if (action.isIndirect() && action.isDictionary()) entry.page = destination_page(action.getKey("/D"));
      }
      entry.level = static_cast<std::uint8_t>(depth);
      QPDFObjectHandle first = item.getKey("/First");
      // The children go into the entry before it is moved into the list, as the entry is no longer
      // usable afterwards.
      if (first.isIndirect()) walk(first, depth + 1, entry.children);
      list.push_back(std::move(entry));
      item = item.getKey("/Next");
    }
  }

 private:
  std::optional<std::uint32_t> destination_page(QPDFObjectHandle destination) const {
    // Only explicit destinations resolve, such as [12 0 R /Fit], where the first element is the
    // page object. A named destination is not an array and leaves the item without a page.
    if (!destination.isArray() || destination.getArrayNItems() < 1) return std::nullopt;
    QPDFObjectHandle target = destination.getArrayItem(0);
    if (!target.isIndirect()) return std::nullopt;
    const auto found = page_numbers_.find(id_of(target));
    if (found == page_numbers_.end()) return std::nullopt;
    return found->second;
  }

  std::map<ObjectId, std::uint32_t> page_numbers_;
  std::set<QPDFObjGen> visited_;
};

std::optional<std::string> color_space_of(QPDFObjectHandle value) {
  if (value.isName()) return name_to_text(name_bytes(value));
  // In an array the first name is the family: [/ICCBased 8 0 R] gives ICCBased.
  if (value.isArray() && value.getArrayNItems() > 0 && value.getArrayItem(0).isName()) {
    return name_to_text(name_bytes(value.getArrayItem(0)));
  }
  return std::nullopt;
}

// The image's bytes by its filter: JPEG and JPEG 2000 stay raw, the general filters are decoded
// while the document's image budget lasts.
void fill_image_data(QPDFObjectHandle stream, ImageResource& image, std::size_t& budget) {
  QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
  const std::string filter_name = filter.isName() ? name_bytes(filter) : std::string();
  if (filter.isName() && filter_name == "DCTDecode") {
    image.mime_type = "image/jpeg";
    image.data = raw_stream_bytes(stream);
    return;
  }
  if (filter.isName() && filter_name == "JPXDecode") {
    image.mime_type = "image/jp2";
    image.data = raw_stream_bytes(stream);
    return;
  }
  image.mime_type = "application/octet-stream";
  // A missing filter or an array of filters counts as decodable too; any other single name is kept
  // raw. Both cases carry the same MIME type, so that alone does not tell whether the bytes were
  // decoded.
  const bool decodable = !filter.isName() || filter_name.empty() || filter_name == "FlateDecode" || filter_name == "LZWDecode";
  if (!decodable || budget == 0) {
    image.data = raw_stream_bytes(stream);
    return;
  }
  image.data = stream_bytes(stream, std::min(MAX_IMAGE_BYTES, budget));
  // Only this path spends the budget, and raw copies are free. Taking the smaller value stops the
  // unsigned budget from wrapping round.
  budget -= std::min(budget, image.data.size());
}

std::optional<ImageResource> image_of(QPDFObjectHandle value, std::size_t& budget) {
  // Form XObjects sit in the same dictionary as images, so the subtype decides below.
  if (!value.isIndirect() || !value.isStream()) return std::nullopt;
  QPDFObjectHandle dictionary = value.getDict();
  if (!dictionary.getKey("/Subtype").isNameAndEquals("/Image")) return std::nullopt;
  ImageResource image;
  QPDFObjectHandle width = dictionary.getKey("/Width");
  QPDFObjectHandle height = dictionary.getKey("/Height");
  if (width.isInteger() && height.isInteger()) {
    image.width = static_cast<std::uint32_t>(width.getIntValue());
    image.height = static_cast<std::uint32_t>(height.getIntValue());
  }
  QPDFObjectHandle bits = dictionary.getKey("/BitsPerComponent");
  if (bits.isInteger()) image.bits_per_component = static_cast<std::uint8_t>(bits.getIntValue());
  image.color_space = color_space_of(dictionary.getKey("/ColorSpace"));
  fill_image_data(value, image, budget);
  return image;
}

}  // namespace

std::optional<DateTime> parse_pdf_date(std::string_view text) {
  if (text.size() < 6 || !text.starts_with("D:")) return std::nullopt;
  const auto year_field = field(text, 2, 4);
  if (!year_field) return std::nullopt;
  const auto year = decimal(*year_field, true);
  if (!year) return std::nullopt;
  // An absent or non-numeric part takes its fallback, so "D:2024" becomes 1 January 2024,
  // 00:00:00. A part that is numeric but out of range, such as month 13, rejects the whole date.
  const auto part = [&](std::size_t start, int fallback) {
    const auto digits = field(text, start, 2);
    const auto value = digits ? decimal(*digits, false) : std::nullopt;
    return value.value_or(fallback);
  };
  const int month = part(6, 1), day = part(8, 1), hour = part(10, 0), minute = part(12, 0), second = part(14, 0);
  // The month is tested first, so days_in_month is reached only with a valid index.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(*year, month)) return std::nullopt;
  // Upper bounds are enough, because these parts are read without a minus sign.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return DateTime{*year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
                  static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
}

std::string name_to_text(std::string_view bytes) { return unicode::utf8_with_replacements(bytes); }

void read_metadata(const DocumentBackend& backend, PdfDocument& document) {
  QPDF& reader = backend.reader();
  document.page_count = static_cast<std::uint32_t>(backend.pages().size());
  // Fields are assigned one by one, so those set before an exception stay; the page count is set
  // outside the try.
  try {
    document.version = reader.getPDFVersion();
    QPDFObjectHandle trailer = reader.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (info.isIndirect() && info.isDictionary()) {
      document.title = info_string(info, "Title");
      document.author = info_string(info, "Author");
      document.subject = info_string(info, "Subject");
      document.keywords = info_string(info, "Keywords");
      document.creator = info_string(info, "Creator");
      document.producer = info_string(info, "Producer");
      if (auto date = info_string(info, "CreationDate")) document.creation_date = parse_pdf_date(*date);
      if (auto date = info_string(info, "ModDate")) document.modification_date = parse_pdf_date(*date);
    }
    QPDFObjectHandle encrypt = trailer.getKey("/Encrypt");
    document.encrypted = encrypt.isIndirect() && encrypt.isDictionary();
  } catch (const std::exception&) {
  }
}

std::optional<std::vector<OutlineItem>> read_outline(const DocumentBackend& backend) {
  try {
    QPDFObjectHandle outlines = backend.reader().getRoot().getKey("/Outlines");
    if (!outlines.isIndirect() || !outlines.isDictionary()) return std::nullopt;
    QPDFObjectHandle first = outlines.getKey("/First");
    if (!first.isIndirect()) return std::nullopt;
    std::vector<OutlineItem> items;
    // Each read gets a new reader with an empty visited set. An exception during the walk discards
    // the items gathered so far.
    OutlineReader(backend.pages()).walk(first, 0, items);
    if (items.empty()) return std::nullopt;
    return items;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::map<std::string, ImageResource> collect_images(const DocumentBackend& backend) {
  std::map<std::string, ImageResource> images;
  // One budget serves the whole document in page order, so images on early pages can leave later
  // ones undecoded. An image used on two pages is stored, and charged, twice.
  std::size_t budget = MAX_DOCUMENT_IMAGE_BYTES;
  for (const auto& [number, id] : backend.pages()) {
    // The try is inside the loop, so a broken page loses only its remaining images.
    try {
      QPDFObjectHandle page = backend.reader().getObjectByID(static_cast<int>(id.number), id.generation);
      QPDFObjectHandle xobjects = dictionary_or_reference(entry_of(entry_of(page, "Resources"), "XObject"));
      if (!xobjects.isDictionary()) continue;
      for (auto [key, value] : xobjects.ditems()) {
        std::optional<ImageResource> image = image_of(value, budget);
        if (!image) continue;
        // Dropping the leading slash, /Im1 on page 3 is stored as page3_Im1. The page prefix keeps
        // equal names on different pages apart.
        images.insert_or_assign("page" + std::to_string(number) + "_" + name_to_text(key.substr(1)), std::move(*image));
      }
    } catch (const std::exception&) {
    }
  }
  return images;
}

}  // namespace veltrane
