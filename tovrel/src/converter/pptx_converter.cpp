// PowerPoint presentations: opens the package, takes the slides in the deck's order and, for
// each, its relationships, notes and pictures; reading a slide's XML and writing its Markdown
// are the two phases in pptx_slide_reader.cpp and pptx_slide_writer.cpp.

#include <array>

#include "converter/messages.hpp"
#include "converter/pptx_slides.hpp"

namespace tovrel {

namespace pptx {

namespace {

constexpr std::array<std::string_view, 1> PRESENTATION_EXTENSIONS = {"pptx"};
constexpr std::string_view PRESENTATION_PART = "ppt/presentation.xml";
constexpr std::string_view PRESENTATION_RELATIONSHIPS_PART = "ppt/_rels/presentation.xml.rels";
// Searched for inside the relationship type, which is a long URI whose leading part differs
// between the transitional and strict forms of the format.
constexpr std::string_view NOTES_RELATIONSHIP_MARK = "notesSlide";
constexpr std::string_view PACKAGE_FOLDER = "ppt/";

// A part that is absent gives an empty map, since a slide without relationships is ordinary; only
// a failed read is an error.
Result<RelationshipMap> read_relationships(const OoxmlPackage& package, std::string_view part) {
  Result<std::optional<std::string>> xml_text = read_zip_text(package, part);
  if (!xml_text) return xml_text.error();
  return *xml_text ? parse_relationships(**xml_text) : RelationshipMap{};
}

// The first relationship of the notes type settles the result: if its part is absent or holds no
// body text, the slide has no notes and later relationships are not tried.
Result<std::optional<std::string>> read_notes(const OoxmlPackage& package, std::string_view slide_path,
                                              const RelationshipMap& relationships) {
  // The map visits Ids in order, so of several notes relationships the lowest Id is taken.
  for (const auto& [id, relationship] : relationships) {
    if (relationship.type.find(NOTES_RELATIONSHIP_MARK) == std::string::npos) continue;
    Result<std::optional<std::string>> notes = read_zip_text(package, resolve_part_path(slide_path, relationship.target));
    if (!notes) return notes.error();
    if (!*notes) return std::optional<std::string>();
    return walk_notes(**notes);
  }
  return std::optional<std::string>();
}

// Relationship id → the slide's picture, reading each package part's bytes once, when they are
// wanted: a logo on every slide is one picture.
Result<std::map<std::string, PlacedPicture>> load_pictures(const OoxmlPackage& package, const SlideEntry& slide,
                                                           const std::vector<SlideElement>& elements,
                                                           const RelationshipMap& relationships,
                                                           const ConversionOptions& options, DeckState& deck) {
  std::map<std::string, PlacedPicture> placed;
  // Without a use for the bytes the loop still records names and paths, which write_slide needs to
  // place the pictures.
  const bool wants_bytes = options.extract_images || options.image_describer != nullptr;
  for (const SlideElement& element : elements) {
    const SlidePicture* picture = std::get_if<SlidePicture>(&element);
    if (picture == nullptr) continue;
    const auto relationship = relationships.find(picture->relationship_id);
    if (relationship == relationships.end()) continue;
    std::string path = resolve_part_path(slide.path, relationship->second.target);
    const std::string file_name = deck.picture_names.name_for(path);
    placed[picture->relationship_id] = {file_name, path};
    // Once the total has reached the limit, further parts are not even inflated.
    if (!wants_bytes || deck.image_data.contains(path) || deck.picture_bytes >= options.max_total_image_bytes) continue;
    Result<std::optional<Bytes>> bytes = read_zip_bytes(package, path);
    if (!bytes) {
      // The package's read limit covers the whole conversion, so exceeding it ends everything;
      // another read error costs only this picture, which keeps its entry in placed.
      if (bytes.error().kind() == ConvertErrorKind::InputTooLarge) return bytes.error();
      continue;
    }
    if (!*bytes) continue;
    // The total keeps the size of a refused picture, so the warning below comes once per deck.
    // With a limit of 100 and pictures of 60, 50 and 10 bytes, the first is kept, the second
    // brings the total to 110 and warns, and the third is skipped at the check above.
    deck.picture_bytes += (*bytes)->size();
    if (deck.picture_bytes > options.max_total_image_bytes) {
      deck.result.warnings.push_back({WarningCode::ResourceLimitReached,
                                      messages::total_image_bytes_exceeded(options.max_total_image_bytes), path});
      continue;
    }
    // This copies the bytes and the next line moves them, so the two cannot change places.
    if (options.extract_images) deck.result.images.emplace_back(file_name, **bytes);
    deck.image_data.insert_or_assign(std::move(path), std::move(**bytes));
  }
  return placed;
}

// A returned error stops the whole deck. Problems that concern one slide only, such as its part
// being absent or its XML damaged, become warnings and the conversion goes on.
std::optional<ConvertError> convert_slide(const OoxmlPackage& package, const SlideEntry& slide,
                                          const ConversionOptions& options, DeckState& deck) {
  Result<std::optional<std::string>> slide_xml = read_zip_text(package, slide.path);
  if (!slide_xml) return slide_xml.error();
  if (!*slide_xml) {
    deck.result.warnings.push_back(
        {WarningCode::SkippedElement, messages::slide_file_not_found(slide.path), slide.path});
    return std::nullopt;
  }
  const SlideWalk walk = walk_slide(**slide_xml);
  // The elements own their text, so the slide's XML can be released before the pictures are
  // loaded.
  slide_xml->reset();
  // A damaged slide is still written, with the elements that were complete before the reader
  // stopped.
  if (walk.damaged) {
    deck.result.warnings.push_back(
        {WarningCode::MalformedSegment, messages::xml_parse_error_in_slide(messages::XML_NOT_WELL_FORMED), std::nullopt});
  }
  Result<RelationshipMap> relationships = read_relationships(package, rels_path_for(slide.path));
  if (!relationships) return relationships.error();
  Result<std::optional<std::string>> notes = read_notes(package, slide.path, *relationships);
  if (!notes) return notes.error();
  Result<std::map<std::string, PlacedPicture>> pictures =
      load_pictures(package, slide, walk.elements, *relationships, options, deck);
  if (!pictures) return pictures.error();
  write_slide(slide, walk.elements, *pictures, *notes, *relationships, deck);
  return std::nullopt;
}

// The separator goes between pieces only, and a final line feed is added unless the text is empty:
// "a" and "b" joined by "-" give "a-b" and a line feed, while a deck without slides gives an empty
// string.
std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string text;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (index > 0) text += separator;
    text += pieces[index];
  }
  if (!text.empty()) text += '\n';
  return text;
}

// Targets are relative to the presentation part, and may be absolute or climb with "..". Some
// writers give the package path instead ("ppt/slides/slide1.xml"), which no deck's folder holds
// again below ppt/.
std::string slide_part_name(std::string_view target) {
  // Resolved against the presentation part, "slides/slide1.xml" becomes "ppt/slides/slide1.xml",
  // but "ppt/slides/slide1.xml" would become "ppt/ppt/slides/slide1.xml".
  if (target.starts_with(PACKAGE_FOLDER)) return normalize_part_path(target);
  return resolve_part_path(PRESENTATION_PART, target);
}

// The slides' Markdown and plain text with their picture placeholders still in place.
Result<DeckState> convert_slides(ByteView data, const ConversionOptions& options) {
  Result<OoxmlPackage> package = OoxmlPackage::open(data);
  if (!package) return package.error();
  // Has to come before the first read, since it also sets the limit that reads are counted
  // against.
  if (std::optional<ConvertError> too_large = check_archive_size(*package, options.max_uncompressed_bytes)) {
    return *too_large;
  }
  Result<RelationshipMap> relationships = read_relationships(*package, PRESENTATION_RELATIONSHIPS_PART);
  if (!relationships) return relationships.error();
  Result<std::optional<std::string>> presentation = read_zip_text(*package, PRESENTATION_PART);
  if (!presentation) return presentation.error();
  if (!*presentation) return ConvertError::malformed_document(std::string(messages::MISSING_PRESENTATION_PART));

  std::vector<SlideEntry> slides;
  std::size_t number = 0;
  for (const std::string& id : slide_ids(**presentation)) {
    // Counted before the lookup, so a slide whose relationship is absent still uses up its number:
    // of three ids with the second unknown, the slides left are 1 and 3.
    ++number;
    const auto relationship = relationships->find(id);
    if (relationship == relationships->end()) continue;
    slides.push_back({slide_part_name(relationship->second.target), number});
  }
  presentation->reset();

  // One state for the whole deck: picture names, loaded bytes, the running byte total and the
  // warnings carry over from slide to slide, which is how a picture shared by slides is read once.
  DeckState deck;
  for (const SlideEntry& slide : slides) {
    if (std::optional<ConvertError> error = convert_slide(*package, slide, options, deck)) return *error;
  }
  deck.result.markdown = joined(deck.slide_markdown, "\n\n---\n\n");
  deck.result.plain_text = joined(deck.slide_plain, "\n\n");
  deck.result.title = std::move(deck.title);
  return deck;
}

}  // namespace

}  // namespace pptx

std::span<const std::string_view> PptxConverter::supported_extensions() const { return pptx::PRESENTATION_EXTENSIONS; }

Result<ConversionResult> PptxConverter::convert(ByteView data, const ConversionOptions& options) const {
  Result<pptx::DeckState> deck = pptx::convert_slides(data, options);
  if (!deck) return deck.error();
  // Moves out only the result; the picture records and bytes stay in the deck for describe_images,
  // which works on the finished Markdown and plain text.
  ConversionResult result = std::move(deck->result);
  describe_images(result.markdown, result.plain_text, deck->records, deck->image_data, options.image_describer,
                  result.warnings, options.image_target_prefix);
  return result;
}

}  // namespace tovrel
