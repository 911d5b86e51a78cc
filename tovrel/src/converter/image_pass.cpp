/*
 * Swaps the placeholders that stand for pictures in converted Markdown and plain text for
 * descriptions or alt texts, and works out picture names and MIME types. Records become a vector
 * of placed texts, one per record in the same order, and PlaceholderReplacer then edits both texts
 * by record index. A describer is asked only when one is given and the record's bytes are found; a
 * failed description falls back to the alt text and adds a warning. PictureNames keeps state of
 * its own between calls and takes no part in the replacing.
 */
#include <array>
#include <unordered_map>

#include "converter/image_pass.hpp"
#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"
#include "tovrel/images.hpp"
#include "tovrel/markdown_writer.hpp"

namespace tovrel {

namespace {

constexpr std::string_view OCTET_STREAM = "application/octet-stream";
// Signatures are only looked for in inputs at least this long.
constexpr std::size_t SIGNATURE_MINIMUM_BYTES = 8;
// The "WEBP" tag fills bytes 8 to 11, after "RIFF" and a four-byte size, so it can be compared
// whole only from 12 bytes on.
constexpr std::size_t WEBP_SIGNATURE_BYTES = 12;

struct ExtensionType {
  std::string_view extension;
  std::string_view mime_type;
};

// Extensions stand here in lower case and without the dot, because mime_type_by_name lower-cases
// its part of the name and then compares exactly.
constexpr std::array<ExtensionType, 11> MIME_TYPES_BY_EXTENSION = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"svg", "image/svg+xml"},
    {"heic", "image/heic"},
    {"heif", "image/heic"},
}};

// A view of the same memory, not a copy, so it must not outlive the bytes.
std::string_view as_chars(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// No answer means too short or not recognised, and sends sniff_image_mime on to the file name.
std::optional<std::string_view> mime_type_by_signature(std::string_view bytes) {
  if (bytes.size() < SIGNATURE_MINIMUM_BYTES) return std::nullopt;
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  // "RIFF" also opens other formats such as WAV, so the tag at byte 8 has to decide.
  if (bytes.size() >= WEBP_SIGNATURE_BYTES && bytes.starts_with("RIFF") &&
      bytes.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  return std::nullopt;
}

// "photo.JPG" has its last dot at 5, so "jpg" is looked up and gives image/jpeg. A name without a
// dot is looked up whole, and one that ends in a dot has an empty extension and gets the
// octet-stream type.
std::string_view mime_type_by_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string extension =
      text::ascii_lowercase(dot == std::string_view::npos ? name : name.substr(dot + 1));
  if (extension == "avif") return "image/avif";
  for (const ExtensionType& entry : MIME_TYPES_BY_EXTENSION) {
    if (entry.extension == extension) return entry.mime_type;
  }
  return OCTET_STREAM;
}

// The data key is tried before the file name. The pointer leads into image_data, so it holds only
// while that entry stays; null means neither key is there.
const Bytes* find_image_bytes(const ImageData& image_data, const ImageRecord& record) {
  if (auto found = image_data.find(record.data_key); found != image_data.end()) return &found->second;
  if (auto found = image_data.find(record.file_name); found != image_data.end()) return &found->second;
  return nullptr;
}

constexpr std::string_view PLACEHOLDER_PREFIX = "__img_";
constexpr std::string_view PLACEHOLDER_SUFFIX = "__";

// The placeholder of the template "__img_{n}__" that starts at pos, or empty.
std::string_view placeholder_at(std::string_view text, std::size_t pos) {
  // substr shortens its answer at the end of the text, so a prefix cut off there just compares
  // unequal; pos itself must not lie past the end, or substr throws.
  if (text.substr(pos, PLACEHOLDER_PREFIX.size()) != PLACEHOLDER_PREFIX) return {};
  std::size_t end = pos + PLACEHOLDER_PREFIX.size();
  const std::size_t digits_start = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  // At least one digit is required. For "__img_12__" at 0 the digits run from 6 to 8, and the
  // length is 8 + 2 - 0 = 10.
  if (end == digits_start || text.substr(end, PLACEHOLDER_SUFFIX.size()) != PLACEHOLDER_SUFFIX) return {};
  return text.substr(pos, end + PLACEHOLDER_SUFFIX.size() - pos);
}

// The form must fill the whole string: in "__img_3__x" it covers 9 of 10 characters, so such a
// placeholder is handled as irregular.
bool has_placeholder_form(std::string_view placeholder) {
  return !placeholder.empty() && placeholder_at(placeholder, 0).size() == placeholder.size();
}

// What follows the placeholder in the record's Markdown reference.
std::string reference_target(const ImageRecord& record) {
  return "](" + escape_link_destination(record.file_name) + ")";
}

// Replaces each record's placeholder, the first occurrence not taken by an earlier record, in one
// pass over the text: replacing them one by one copies the whole text once per picture.
class PlaceholderReplacer {
 public:
  // Only references and a view are kept, so records, placed and the prefix must outlive the
  // replacer, and placed needs an entry for each record.
  PlaceholderReplacer(const std::vector<ImageRecord>& records, const std::vector<std::string>& placed,
                      std::string_view target_prefix = {})
      : records_(records), placed_(placed), target_prefix_(target_prefix) {
    for (std::size_t index = 0; index < records.size(); ++index) {
      if (has_placeholder_form(records[index].placeholder)) {
        // Indexes are added in rising order, which is what lets an earlier record take an earlier
        // occurrence when several share a placeholder.
        by_placeholder_[records[index].placeholder].push_back(index);
      } else {
        // The single pass recognises only the numbered form, so these records need a search of
        // their own afterwards.
        irregular_.push_back(index);
      }
    }
  }

  void replace_in_markdown(std::string& markdown) const {
    markdown = replace_occurrences(markdown, "![", [&](std::string_view text, std::size_t pos,
                                                       std::vector<bool>& done) {
      const std::string_view placeholder = placeholder_at(text, pos + 2);
      const std::string_view after = text.substr(pos + 2 + placeholder.size());
      // The file name must match as well as the placeholder. Records that share a placeholder but
      // not a file name thus each find their own reference, and a link to some other target is
      // left as it is.
      const std::optional<std::size_t> index = take_record(placeholder, done, [&](const ImageRecord& record) {
        return after.starts_with(reference_target(record));
      });
      if (!index) return std::optional<Occurrence>();
      const ImageRecord& record = records_[*index];
      // The length spans the whole reference: "![__img_1__](a.png)" is 2 + 9 + 8 = 19 characters.
      // The target is measured without the prefix, which appears only in the new link.
      return std::optional<Occurrence>({2 + placeholder.size() + reference_target(record).size(),
                                        image_reference(placed_[*index], target_of(record))});
    });
    for (std::size_t index : irregular_) {
      const ImageRecord& record = records_[index];
      const std::string reference = image_placeholder_reference(record.placeholder, record.file_name);
      const std::size_t found = markdown.find(reference);
      if (found == std::string::npos) continue;
      markdown.replace(found, reference.size(), image_reference(placed_[index], target_of(record)));
    }
  }

  void replace_in_plain_text(std::string& plain_text) const {
    plain_text = replace_occurrences(
        plain_text, PLACEHOLDER_PREFIX, [&](std::string_view text, std::size_t pos, std::vector<bool>& done) {
          const std::string_view placeholder = placeholder_at(text, pos);
          // Plain text carries no file name to compare, so the first record not yet done with this
          // placeholder takes the occurrence.
          const std::optional<std::size_t> index =
              take_record(placeholder, done, [](const ImageRecord&) { return true; });
          if (!index) return std::optional<Occurrence>();
          return std::optional<Occurrence>({placeholder.size(), placed_[*index]});
        });
    for (std::size_t index : irregular_) {
      plain_text = replace_image_plain(plain_text, records_[index].placeholder, placed_[index]);
    }
  }

 private:
  struct Occurrence {
    std::size_t length;  // of the text replaced
    std::string replacement;
  };

  // The text with each occurrence that starts with opening and that claim accepts (answering
  // what replaces how much) replaced.
  template <typename Claim>
  std::string replace_occurrences(std::string_view text, std::string_view opening, Claim claim) const {
    // Made anew for each pass, so a record used up in the Markdown can still be placed in the
    // plain text.
    std::vector<bool> done(records_.size(), false);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t pos = text.find(opening); pos != std::string_view::npos; pos = text.find(opening, pos)) {
      const std::optional<Occurrence> occurrence = claim(text, pos, done);
      if (!occurrence) {
        // Moves on by one character rather than by the length of opening, since a match may
        // overlap a refused one: in "__img__img_1__" the placeholder starts at 5, inside the
        // prefix found at 0.
        ++pos;
        continue;
      }
      out.append(text.substr(copied, pos - copied));
      out += occurrence->replacement;
      // The search goes on in the source text after the replaced part, so a description that
      // itself contains a placeholder is not replaced again in this pass.
      pos += occurrence->length;
      copied = pos;
    }
    // Adds what follows the last replacement, or the whole text when nothing was claimed.
    out.append(text.substr(copied));
    return out;
  }

  template <typename Matches>
  std::optional<std::size_t> take_record(std::string_view placeholder, std::vector<bool>& done,
                                         Matches matches) const {
    if (placeholder.empty()) return std::nullopt;
    // The map is keyed by std::string and has no lookup by view, hence the temporary string.
    const auto found = by_placeholder_.find(std::string(placeholder));
    if (found == by_placeholder_.end()) return std::nullopt;
    for (std::size_t index : found->second) {
      // The done flag is tested first, which spares building the reference again for records
      // already placed.
      if (done[index] || !matches(records_[index])) continue;
      done[index] = true;
      return index;
    }
    return std::nullopt;
  }

  std::string target_of(const ImageRecord& record) const { return std::string(target_prefix_) + record.file_name; }

  const std::vector<ImageRecord>& records_;
  const std::vector<std::string>& placed_;
  std::string_view target_prefix_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_placeholder_;
  std::vector<std::size_t> irregular_;
};

// "image1.png" → ("image1", ".png"); a name without a dot past its first character is all stem.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot does not start an extension: ".png" is all stem and its next namesake becomes
  // ".png-1", while "a.tar.gz" splits into "a.tar" and ".gz".
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

// After "a/x.png" has taken "x.png", the path "b/X.PNG" finds its lower-cased name taken and
// becomes "X-1.PNG", keeping its own case.
std::string PictureNames::name_for(std::string_view package_path) {
  if (const auto named = by_path_.find(package_path); named != by_path_.end()) return named->second;
  const std::size_t slash = package_path.rfind('/');
  const std::string_view own = slash == std::string_view::npos ? package_path : package_path.substr(slash + 1);
  // Nothing is recorded for such a path, so no name is used up.
  if (own.empty()) return {};
  std::string name(own);
  const std::string own_key = text::ascii_lowercase(own);
  if (taken_.contains(own_key)) {
    // Counting on from the last number given for this name keeps many same-named pictures
    // linear in their number.
    const auto [stem, extension] = split_extension(own);
    // A reference into the map, so the increment below is remembered for the next picture of this
    // name; try_emplace sets 1 only on the first clash.
    std::size_t& number = next_number_.try_emplace(own_key, 1).first->second;
    // A numbered name can be taken too, for example when a picture is really called "x-1.png", so
    // counting goes on until a free one turns up.
    do {
      name = std::string(stem) + "-" + std::to_string(number++) + std::string(extension);
    } while (taken_.contains(text::ascii_lowercase(name)));
  }
  // Numbered names are reserved as well, or a later picture with that very name would collide with
  // this one.
  taken_.insert(text::ascii_lowercase(name));
  return by_path_.emplace(std::string(package_path), std::move(name)).first->second;
}

// The placeholder goes in unescaped and the file name escaped. PlaceholderReplacer looks for the
// same form, so a change here must also be made in reference_target.
std::string image_placeholder_reference(std::string_view placeholder, std::string_view file_name) {
  return "![" + std::string(placeholder) + "](" + escape_link_destination(file_name) + ")";
}

std::string image_reference(std::string_view alt_text, std::string_view file_name) {
  // Unlike a placeholder, the text is escaped, because a description may hold characters that
  // would end the link text early.
  return "![" + escape_link_text(alt_text) + "](" + escape_link_destination(file_name) + ")";
}

void replace_image_placeholders_in_plain_text(std::string& plain_text,
                                              const std::vector<ImageRecord>& records,
                                              const std::vector<std::string>& placed) {
  PlaceholderReplacer(records, placed).replace_in_plain_text(plain_text);
}

// Must stay in step with placeholder_at: number 3 gives "__img_3__", which it recognises.
std::string image_placeholder(std::size_t number) { return "__img_" + std::to_string(number) + "__"; }

// The content outweighs the name: PNG bytes in a file called "a.jpg" give image/png.
std::string sniff_image_mime(std::string_view name, ByteView bytes) {
  if (std::optional<std::string_view> by_signature = mime_type_by_signature(as_chars(bytes))) {
    return std::string(*by_signature);
  }
  return std::string(mime_type_by_name(name));
}

// Replaces the first matching reference only and returns the text unchanged when there is none.
std::string replace_image_markdown(std::string_view markdown, std::string_view placeholder,
                                   std::string_view alt_text, std::string_view file_name) {
  const std::string reference = image_placeholder_reference(placeholder, file_name);
  const std::size_t found = markdown.find(reference);
  if (found == std::string_view::npos) return std::string(markdown);
  std::string replaced(markdown.substr(0, found));
  replaced += image_reference(alt_text, file_name);
  replaced += markdown.substr(found + reference.size());
  return replaced;
}

std::string replace_image_plain(std::string_view plain_text, std::string_view placeholder,
                                std::string_view alt_text) {
  const std::size_t found = plain_text.find(placeholder);
  if (found == std::string_view::npos) return std::string(plain_text);
  std::string replaced(plain_text.substr(0, found));
  replaced += alt_text;
  replaced += plain_text.substr(found + placeholder.size());
  return replaced;
}

std::vector<std::string> describe_images_and_report(std::string& markdown, std::string& plain_text,
                                                    const std::vector<ImageRecord>& records,
                                                    const ImageData& image_data,
                                                    const std::shared_ptr<ImageDescriber>& describer,
                                                    std::vector<ConversionWarning>& warnings,
                                                    std::string_view target_prefix) {
  std::vector<std::string> placed;
  placed.reserve(records.size());
  for (const ImageRecord& record : records) {
    // Without a describer the bytes are not even looked up, and the alt text is used with no
    // warning.
    const Bytes* bytes = describer ? find_image_bytes(image_data, record) : nullptr;
    if (bytes == nullptr) {
      placed.push_back(record.alt_text);
      continue;
    }
    const std::string mime_type = sniff_image_mime(record.file_name, *bytes);
    Result<std::string> description = describer->describe(*bytes, mime_type, IMAGE_DESCRIPTION_PROMPT);
    if (description) {
      placed.push_back(std::move(description).value());
      continue;
    }
    // A failure must add an entry too: placed is read by record index, so a gap would shift the
    // text of each later picture.
    placed.push_back(record.alt_text);
    warnings.push_back({WarningCode::SkippedElement,
                        messages::image_description_failed_for(record.file_name,
                                                               description.error().display_text()),
                        record.file_name});
  }
  // With no records both texts stay as they are and are spared a copy.
  if (!records.empty()) {
    const PlaceholderReplacer replacer(records, placed, target_prefix);
    replacer.replace_in_markdown(markdown);
    replacer.replace_in_plain_text(plain_text);
  }
  return placed;
}

void describe_images(std::string& markdown, std::string& plain_text,
                     const std::vector<ImageRecord>& records, const ImageData& image_data,
                     const std::shared_ptr<ImageDescriber>& describer,
                     std::vector<ConversionWarning>& warnings, std::string_view target_prefix) {
  describe_images_and_report(markdown, plain_text, records, image_data, describer, warnings, target_prefix);
}

}  // namespace tovrel
