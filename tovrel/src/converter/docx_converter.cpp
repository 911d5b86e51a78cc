/*
 * Converts the bytes of a DOCX package into Markdown, plain text, a title, images and warnings.
 * convert reads the small parts first, since the walk of the body needs relationships, numbering
 * and styles; it walks the notes parts afterwards, and only when the text refers to a note. The
 * walk's finish gives the outputs and the records of the placed pictures, and from these records
 * the picture bytes are loaded and described. An error in reading a text part ends the conversion,
 * while a picture that can't be read is passed over.
 */
#include <array>

#include "converter/image_pass.hpp"
#include "converter/messages.hpp"
#include "tovrel/docx.hpp"

namespace tovrel {

namespace {

constexpr std::array<std::string_view, 1> DOCX_EXTENSIONS = {"docx"};

constexpr std::string_view STYLES_PART = "word/styles.xml";
constexpr std::string_view MAIN_RELATIONSHIPS_PART = "word/_rels/document.xml.rels";
constexpr std::string_view NUMBERING_PART = "word/numbering.xml";
// The notes parts, found through the main part's relationships of these types.
constexpr std::string_view NOTES_RELATIONSHIP_ENDS[] = {"/footnotes", "/endnotes"};

// image_data is keyed by package part and serves the description step; images pairs file names
// with bytes for the caller and stays empty unless extract_images is set. The warnings are
// appended to those of the walk.
struct LoadedPictures {
  ImageData image_data;
  std::vector<std::pair<std::string, Bytes>> images;
  std::vector<ConversionWarning> warnings;
};

// Reads the pictures placed in the body and the notes, each package part once, in the order they
// are placed, stopping once their total reaches the limit.
LoadedPictures load_pictures(const OoxmlPackage& package, const std::vector<ImageRecord>& records,
                             const ConversionOptions& options) {
  LoadedPictures loaded;
  const std::uint64_t limit = options.max_total_image_bytes;
  std::uint64_t total = 0;
  for (const ImageRecord& record : records) {
    const std::string& part_name = record.data_key;
    // A picture placed several times is counted against the limit once and listed once, under the
    // file name of its first record.
    if (part_name.empty() || loaded.image_data.contains(part_name)) continue;
    if (total >= limit) break;
    Result<std::optional<Bytes>> bytes = read_zip_bytes(package, part_name);
    if (!bytes || !bytes->has_value()) continue;
    total += (*bytes)->size();
    // With a limit of 100, pictures of 60 and 40 bytes are both kept, while 60 and 50 add up to
    // 110: the second is dropped with a warning that names its part, the first stays, and no later
    // picture is tried, even a smaller one.
    if (total > limit) {
      loaded.warnings.push_back(
          {WarningCode::ResourceLimitReached, messages::total_image_bytes_exceeded(limit), part_name});
      break;
    }
    // The copy has to come before the move below, which takes the bytes away.
    if (options.extract_images) loaded.images.emplace_back(record.file_name, **bytes);
    loaded.image_data.insert_or_assign(part_name, std::move(**bytes));
  }
  return loaded;
}

// Walks the footnotes and endnotes parts, each with its own relationships (its links).
std::optional<ConvertError> walk_notes_parts(const OoxmlPackage& package, const RelationshipMap& relationships,
                                             DocumentWalk& walk) {
  // The outer loop puts the footnotes before the endnotes, whatever the order of the
  // relationships. Of each type, the first relationship found is the one used.
  for (std::string_view type_end : NOTES_RELATIONSHIP_ENDS) {
    for (const auto& [id, relationship] : relationships) {
      if (!relationship.type.ends_with(type_end)) continue;
      const std::string part_name = resolve_part_path(DOCX_MAIN_PART, relationship.target);
      Result<std::optional<std::string>> notes = read_zip_text(package, part_name);
      if (!notes) return notes.error();
      // A relationship to a part the package lacks ends the search for this type only; the other
      // type is still looked for.
      if (!*notes) break;
      Result<std::optional<std::string>> notes_relationships = read_zip_text(package, rels_path_for(part_name));
      if (!notes_relationships) return notes_relationships.error();
      // Relationship ids hold within one part: the same id can lead to one link in the body and
      // another in the notes, so the main part's map can't be used here.
      const RelationshipMap own =
          *notes_relationships ? parse_relationships(**notes_relationships) : RelationshipMap{};
      walk.walk_notes(part_name, **notes, own);
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::span<const std::string_view> DocxConverter::supported_extensions() const {
  return DOCX_EXTENSIONS;
}

Result<ConversionResult> DocxConverter::convert(ByteView data,
                                                const ConversionOptions& options) const {
  Result<OoxmlPackage> package = OoxmlPackage::open(data);
  if (!package) return package.error();
  // Comes before the first part is read, so that an archive over the limit is refused without
  // unpacking its parts.
  if (std::optional<ConvertError> too_large = check_archive_size(*package, options.max_uncompressed_bytes)) {
    return *too_large;
  }

  // Each part is parsed as soon as it is read, so that beside the small parts only one large part
  // is held at a time. The styles part waits for the numbering part, which gives list styles
  // their levels.
  Result<std::optional<std::string>> styles_part = read_zip_text(*package, STYLES_PART);
  if (!styles_part) return styles_part.error();

  Result<std::optional<std::string>> relationships_part = read_zip_text(*package, MAIN_RELATIONSHIPS_PART);
  if (!relationships_part) return relationships_part.error();
  const RelationshipMap relationships =
      *relationships_part ? parse_relationships(**relationships_part) : RelationshipMap{};
  // Frees the text while the map stays in use until the notes are walked, so the map must own its
  // strings. The same holds for the styles and numbering below.
  relationships_part->reset();

  Result<std::optional<std::string>> numbering_part = read_zip_text(*package, NUMBERING_PART);
  if (!numbering_part) return numbering_part.error();
  const NumberingMap numbering = *numbering_part ? read_numbering(**numbering_part) : NumberingMap{};
  const DocumentStyles styles =
      *styles_part ? read_document_styles(**styles_part, numbering_part->value_or("")) : DocumentStyles{};
  styles_part->reset();
  numbering_part->reset();

  Result<std::optional<std::string>> main_part = read_zip_text(*package, DOCX_MAIN_PART);
  if (!main_part) return main_part.error();
  // The main part is the one part read here whose absence is an error; the others are replaced by
  // empty maps or styles.
  if (!*main_part) return ConvertError::malformed_document(std::string(messages::MISSING_DOCUMENT_PART));

  std::size_t image_counter = 0;
  DocumentWalk walk(styles, numbering, image_counter);
  walk.walk_body(**main_part, relationships);
  main_part->reset();
  // Can be asked only after the body is walked, since the references to notes are met there.
  if (walk.refers_to_notes()) {
    if (std::optional<ConvertError> error = walk_notes_parts(*package, relationships, walk)) return *error;
  }
  BodyWalkResult walked = walk.finish();

  LoadedPictures pictures;
  // When pictures are neither extracted nor described, none is unpacked, and the description step
  // below gets an empty image_data.
  if (options.extract_images || options.image_describer) {
    pictures = load_pictures(*package, walked.images, options);
  }

  ConversionResult result;
  result.warnings = std::move(walked.warnings);
  result.warnings.insert(result.warnings.end(), pictures.warnings.begin(), pictures.warnings.end());
  const std::vector<std::string> placed =
      describe_images_and_report(walked.markdown, walked.plain_text, walked.images,
                                 pictures.image_data, options.image_describer, result.warnings,
                                 options.image_target_prefix);
  // The title is taken from the plain text while pictures are still placeholders.
  if (walked.title) replace_image_placeholders_in_plain_text(*walked.title, walked.images, placed);
  // The texts are moved out last, because the steps above still work on them and on the image
  // records.
  result.markdown = std::move(walked.markdown);
  result.plain_text = std::move(walked.plain_text);
  result.images = std::move(pictures.images);
  result.title = std::move(walked.title);
  return result;
}

}  // namespace tovrel
