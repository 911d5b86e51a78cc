/*
 * Opens a PDF held in memory with qpdf and answers the questions a text extractor asks of it:
 * which fonts a page has, what its content bytes and operations are, what a shown string says, and
 * what a form XObject holds. Names are looked up for an owner, the object id of a page or form.
 * form_xobject records who drew a form, and later lookups with that form as owner follow this link
 * to inherited resources, so call it before decoding the form's text. Exceptions stop at the
 * public operations and become an error result or a fallback value.
 */
#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <set>

#include "messages.hpp"
#include "parser/content_operations.hpp"
#include "parser/fonts.hpp"
#include "parser/qpdf_access.hpp"
#include "parser/unicode_text.hpp"
#include "veltrane/backend.hpp"
#include "veltrane/to_unicode.hpp"

namespace veltrane {
namespace {

// Forms drawn inside forms: a resource chain through this many forms is cut.
constexpr int MAX_FORM_CHAIN = 16;

using NamedObject = std::pair<std::string, QPDFObjectHandle>;

}  // namespace

// Single-threaded: the caches are mutable so that the reading operations stay const, and no
// reference into them is held while the reader runs.
struct DocumentBackend::State {
  // Declared before reader, so it is destroyed after it. It must not change once load has handed
  // its address to qpdf.
  std::string bytes;  // the reader reads from this buffer in place
  std::unique_ptr<QPDF> reader = std::make_unique<QPDF>();
  // Keyed by page number counted from 1, in document order.
  std::map<std::uint32_t, ObjectId> pages;
  // The same ids as in pages, kept as a set to tell a page owner from a form owner.
  std::set<ObjectId> page_ids;

  // An entry without a map is kept too: it records that the font has no usable ToUnicode, so the
  // stream is not parsed again.
  mutable std::map<ObjectId, ToUnicodeEntry> font_cache;
  // Holds fonts that are indirect objects; a direct font has no id to serve as key.
  mutable std::map<ObjectId, FontDecoder> decoders;
  mutable std::map<ObjectId, FontMetrics> metrics;
  // A form's resources fall back to those of the page or form that drew it.
  mutable std::map<ObjectId, ObjectId> form_parents;

  // qpdf gives a null object for an unknown id, so callers test the type of what they get.
  QPDFObjectHandle object(ObjectId id) const { return reader->getObjectByID(static_cast<int>(id.number), id.generation); }

  // Resource dictionaries that apply to the owner, nearest first: a page's own, then its
  // ancestors'; a form's own, then those of whatever drew it.
  std::vector<QPDFObjectHandle> resource_chain(ObjectId owner) const {
    // Form B drawn by form A on page P yields the resources of B, A, P and then P's ancestors; an
    // owner with no entry in form_parents ends the first loop.
    std::vector<QPDFObjectHandle> chain;
    for (int forms = 0; forms < MAX_FORM_CHAIN; ++forms) {
      const auto parent = form_parents.find(owner);
      if (parent == form_parents.end()) break;
      QPDFObjectHandle form = object(owner);
      if (form.isStream()) {
        QPDFObjectHandle resources = form.getDict().getKey("/Resources");
        if (resources.isDictionary()) chain.push_back(resources);
      }
      owner = parent->second;
    }
    // The walk up the page tree stops at a node already seen, since a damaged file can have
    // /Parent links that form a loop. If the form chain was cut, owner is still a stream and this
    // loop adds nothing.
    std::set<QPDFObjGen> visited;
    for (QPDFObjectHandle node = object(owner); node.isDictionary();) {
      if (!visited.insert(node.getObjGen()).second) break;
      QPDFObjectHandle resources = node.getKey("/Resources");
      if (resources.isDictionary()) chain.push_back(resources);
      node = node.getKey("/Parent");
      if (!node.isIndirect()) break;
    }
    return chain;
  }

  // The font dictionaries the owner can use, by name without slash, nearest resources winning.
  std::vector<NamedObject> fonts_of(ObjectId owner) const {
    std::map<std::string, QPDFObjectHandle> fonts;
    for (QPDFObjectHandle resources : resource_chain(owner)) {
      QPDFObjectHandle font_dictionary = resources.getKey("/Font");
      if (!font_dictionary.isDictionary()) continue;
      for (auto [key, font] : font_dictionary.ditems()) {
        // emplace leaves an existing key alone, which is what lets the nearest resources win.
        // Entries that are not dictionaries are skipped and so do not hide a farther font of the
        // same name.
        if (font.isDictionary()) fonts.emplace(key.substr(1), font);
      }
    }
    return {fonts.begin(), fonts.end()};
  }

  // Takes the name without its slash. A match that is not a dictionary does not end the search,
  // and a null handle means no resources had the font.
  QPDFObjectHandle font_named(ObjectId owner, std::string_view name) const {
    for (QPDFObjectHandle resources : resource_chain(owner)) {
      QPDFObjectHandle font_dictionary = resources.getKey("/Font");
      const std::string key = "/" + std::string(name);
      if (font_dictionary.isDictionary() && font_dictionary.hasKey(key)) {
        QPDFObjectHandle font = font_dictionary.getKey(key);
        if (font.isDictionary()) return font;
      }
    }
    return QPDFObjectHandle::newNull();
  }

  // Whether the form is the owner or lies on the owner's chain of drawing forms.
  bool draws_itself(ObjectId owner, ObjectId form) const {
    // A page must not get an entry in form_parents, or the lookups would treat it as a form.
    if (page_ids.contains(form)) return true;
    for (int forms = 0; forms < MAX_FORM_CHAIN; ++forms) {
      // If A drew B and B now draws A, the walk goes from B to A and finds the form there.
      // form_xobject then adds no link, which keeps form_parents free of cycles.
      if (owner == form) return true;
      const auto parent = form_parents.find(owner);
      if (parent == form_parents.end()) return false;
      owner = parent->second;
    }
    // A chain that reaches the limit counts as a cycle, so it is not made longer.
    return true;
  }

  // Decodes with the font's own decoder; nullopt when the name leads to no font dictionary.
  std::optional<std::string> first_stage(ObjectId owner, std::string_view font_name, std::string_view bytes) const;
  // Decodes with the font's ToUnicode map alone; nullopt when there is no font reference, no map
  // or no text.
  std::optional<std::string> second_stage(ObjectId owner, std::string_view font_name, std::string_view bytes) const;
  std::optional<ObjectId> find_font_object(ObjectId owner, std::string_view font_name) const;
};

namespace {

// Gives "Unknown" when BaseFont is absent or not a name, so a listed font has a label in either
// case.
std::string base_font_of(QPDFObjectHandle font) {
  QPDFObjectHandle base = font.getKey("/BaseFont");
  return base.isName() ? unicode::utf8_with_replacements(name_bytes(base)) : std::string("Unknown");
}

PdfError reader_failure(const std::exception& failure) { return PdfError::parse(failure.what()); }

// The fonts of the nearest ancestor whose resources list any, for a page that lists none.
std::vector<PageFont> ancestor_fonts(QPDFObjectHandle page) {
  // Starts at the parent, not at the page itself, and remembers visited nodes so that a loop of
  // /Parent links ends.
  std::set<QPDFObjGen> visited;
  QPDFObjectHandle parent = page.getKey("/Parent");
  while (parent.isIndirect() && parent.isDictionary() && visited.insert(parent.getObjGen()).second) {
    QPDFObjectHandle fonts = dictionary_or_reference(entry_of(parent.getKey("/Resources"), "Font"));
    std::vector<PageFont> found;
    bool missing = false;
    if (fonts.isDictionary()) {
      for (auto [key, font] : fonts.ditems()) {
        if (!font.isIndirect()) continue;
        // A reference that leads to null discards this ancestor's whole list, including fonts
        // already found, and the walk moves on to the next ancestor.
        if (font.isNull()) {
          missing = true;
          break;
        }
        if (font.isDictionary()) found.push_back({key.substr(1), base_font_of(font)});
      }
    }
    if (!missing && !found.empty()) return found;
    parent = parent.getKey("/Parent");
  }
  return {};
}

}  // namespace

// The special members are defined here because unique_ptr needs the complete State type to destroy
// it.
DocumentBackend::DocumentBackend(std::unique_ptr<State> state) : state_(std::move(state)) {}
DocumentBackend::DocumentBackend(DocumentBackend&&) noexcept = default;
DocumentBackend& DocumentBackend::operator=(DocumentBackend&&) noexcept = default;
DocumentBackend::~DocumentBackend() = default;

Result<DocumentBackend> DocumentBackend::load(std::string_view bytes) {
  // State lives on the heap so that moving the backend leaves the buffer, and the pointer qpdf
  // holds into it, where they are.
  auto state = std::make_unique<State>();
  // The input is copied before parsing, so the caller's bytes need not outlive this call.
  state->bytes.assign(bytes);
  try {
    // Must come before parsing, or qpdf would print its warnings about damaged files.
    state->reader->setSuppressWarnings(true);
    state->reader->processMemoryFile("PDF document", state->bytes.data(), state->bytes.size());
    std::uint32_t number = 1;
    for (QPDFObjectHandle page : state->reader->getAllPages()) {
      state->pages.emplace(number++, id_of(page));
      state->page_ids.insert(id_of(page));
    }
  } catch (const QPDFExc& failure) {
    // QPDFExc derives from std::exception, so this handler has to stand first for the error code
    // to be seen.
    if (failure.getErrorCode() == qpdf_e_password) return PdfError::plain(PdfErrorKind::Encrypted);
    if (failure.getErrorCode() == qpdf_e_system) return PdfError::with_text(PdfErrorKind::Io, failure.getMessageDetail());
    return PdfError::parse(failure.getMessageDetail());
  } catch (const std::exception& failure) {
    return reader_failure(failure);
  }
  return DocumentBackend(std::move(state));
}

// The reference points into State: it survives a move of the backend but not the destruction of
// the state.
QPDF& DocumentBackend::reader() const { return *state_->reader; }

const std::map<std::uint32_t, ObjectId>& DocumentBackend::pages() const { return state_->pages; }

Result<std::vector<PageFont>> DocumentBackend::page_fonts(ObjectId page) const {
  try {
    std::vector<PageFont> fonts;
    for (const auto& [name, font] : state_->fonts_of(page)) fonts.push_back({name, base_font_of(font)});
    // Only a page falls back to its ancestors here; a form without fonts gives an empty list.
    if (fonts.empty() && state_->page_ids.contains(page)) return ancestor_fonts(state_->object(page));
    return fonts;
  } catch (const std::exception& failure) {
    return reader_failure(failure);
  }
}

Result<std::string> DocumentBackend::page_content(ObjectId page_id) const {
  try {
    QPDFObjectHandle page = state_->object(page_id);
    if (!page.isDictionary()) return PdfError::parse(std::string(messages::PAGE_NOT_FOUND));
    // A page without Contents is an empty page.
    if (!page.hasKey("/Contents")) return std::string();
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray()) {
      std::string joined;
      for (QPDFObjectHandle part : contents.aitems()) {
        // Array entries that are direct objects or not streams are skipped without failing the
        // page.
        if (!part.isIndirect() || !part.isStream()) continue;
        // The limit covers the joined content as a whole. The separator can push joined one byte
        // past it; min then makes the budget 0, where a plain unsigned subtraction would wrap to a
        // huge number.
        const std::size_t budget = MAX_CONTENT_STREAM_BYTES - std::min(joined.size(), MAX_CONTENT_STREAM_BYTES);
        joined += stream_bytes(part, budget);
        // Keeps the last token of one stream apart from the first of the next: "BT" followed by
        // "ET" must not become "BTET".
        joined += ' ';
      }
      return joined;
    }
    if (contents.isIndirect() && contents.isStream()) return stream_bytes(contents);
    return PdfError::parse(std::string(messages::INVALID_CONTENT_STREAM));
  } catch (const std::exception& failure) {
    return reader_failure(failure);
  }
}

Result<std::vector<ContentOperation>> DocumentBackend::decode_content(std::string_view content) const {
  try {
    return tokenize_content(content);
  } catch (const std::exception& failure) {
    return reader_failure(failure);
  }
}

std::optional<std::string> DocumentBackend::State::first_stage(ObjectId owner, std::string_view font_name,
                                                                std::string_view bytes) const {
  QPDFObjectHandle font = font_named(owner, font_name);
  if (!font.isDictionary()) return std::nullopt;
  // A direct font has no object id of its own, so its decoder is built anew for each call.
  if (!font.isIndirect()) return FontDecoder::from_font(font).decode(bytes);
  const ObjectId id = id_of(font);
  auto cached = decoders.find(id);
  if (cached == decoders.end()) {
    FontDecoder decoder = FontDecoder::from_font(font);
    // Stored only after from_font has succeeded; if it throws, the next call tries again.
    cached = decoders.emplace(id, std::move(decoder)).first;
  }
  return cached->second.decode(bytes);
}

// Searches in the same order as resource_chain but yields the font's object id, the key of
// font_cache. Keep both orders in step, or the two decoding stages could pick different fonts for
// one name.
std::optional<ObjectId> DocumentBackend::State::find_font_object(ObjectId owner, std::string_view font_name) const {
  for (int forms = 0; forms < MAX_FORM_CHAIN; ++forms) {
    const auto parent = form_parents.find(owner);
    if (parent == form_parents.end()) break;
    QPDFObjectHandle form = object(owner);
    if (form.isStream()) {
      if (auto found = lookup_font_ref(form.getDict().getKey("/Resources"), font_name)) return found;
    }
    owner = parent->second;
  }
  QPDFObjectHandle page = object(owner);
  if (!page.isDictionary()) return std::nullopt;
  if (auto found = lookup_font_ref(page.getKey("/Resources"), font_name)) return found;
  // The page counts as visited from the start, so a /Parent link back to it ends the walk.
  std::set<QPDFObjGen> visited{page.getObjGen()};
  for (QPDFObjectHandle node = page.getKey("/Parent"); node.isIndirect() && node.isDictionary();
       node = node.getKey("/Parent")) {
    if (!visited.insert(node.getObjGen()).second) break;
    if (auto found = lookup_font_ref(node.getKey("/Resources"), font_name)) return found;
  }
  return std::nullopt;
}

std::optional<std::string> DocumentBackend::State::second_stage(ObjectId owner, std::string_view font_name,
                                                                 std::string_view bytes) const {
  const std::optional<ObjectId> font_id = find_font_object(owner, font_name);
  if (!font_id) return std::nullopt;
  auto cached = font_cache.find(*font_id);
  if (cached == font_cache.end()) {
    ToUnicodeEntry entry;
    // Clears the map first, so each path below that finds no ToUnicode stream caches "no map".
    entry.map.reset();
    QPDFObjectHandle font = object(*font_id);
    if (font.isDictionary()) {
      QPDFObjectHandle stream = font.getKey("/ToUnicode");
      if (stream.isStream()) {
        entry = parse_to_unicode(unicode::utf8_with_replacements(stream_bytes(stream)));
        // A map without entries could decode nothing, so it is treated as missing.
        if (entry.map && entry.map->empty()) entry.map.reset();
      }
    }
    cached = font_cache.emplace(*font_id, std::move(entry)).first;
  }
  if (!cached->second.map) return std::nullopt;
  std::string text = decode_with_to_unicode(cached->second, bytes);
  // Empty text counts as a failure here, which sends decode_text on to the raw bytes.
  if (text.empty()) return std::nullopt;
  return text;
}

// Tries the font's decoder, then ToUnicode, then the bytes themselves, so some string is returned
// even for an unknown font. An empty string from the first stage is accepted as the answer, unlike
// in the second.
std::string DocumentBackend::decode_text(ObjectId owner, std::string_view font_name, std::string_view bytes) const {
  try {
    if (auto text = state_->first_stage(owner, font_name, bytes)) return std::move(*text);
  } catch (const std::exception&) {
  }
  // A separate try block, so an exception in the first stage still leaves the second its turn.
  try {
    if (auto text = state_->second_stage(owner, font_name, bytes)) return std::move(*text);
  } catch (const std::exception&) {
  }
  return decode_raw_bytes(bytes);
}

FontMetrics DocumentBackend::font_metrics(ObjectId owner, std::string_view font_name) const {
  try {
    QPDFObjectHandle font = state_->font_named(owner, font_name);
    // Also taken for an unknown name, since font_named then returns a null handle that is not
    // indirect.
    if (!font.isIndirect()) return read_font_metrics(font);
    const ObjectId id = id_of(font);
    auto cached = state_->metrics.find(id);
    if (cached == state_->metrics.end()) cached = state_->metrics.emplace(id, read_font_metrics(font)).first;
    return cached->second;
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<FormXObject> DocumentBackend::form_xobject(ObjectId owner, std::string_view name) const {
  try {
    const std::string key = "/" + std::string(name);
    for (QPDFObjectHandle resources : state_->resource_chain(owner)) {
      QPDFObjectHandle xobjects = resources.getKey("/XObject");
      // The nearest XObject dictionary holding the name decides. If its entry is an image or not a
      // stream, the result is nullopt and farther resources are not asked, in contrast to
      // font_named.
      if (!xobjects.isDictionary() || !xobjects.hasKey(key)) continue;
      QPDFObjectHandle form = xobjects.getKey(key);
      if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) return std::nullopt;
      FormXObject result;
      result.id = id_of(form);
      QPDFObjectHandle matrix = form.getDict().getKey("/Matrix");
      // A matrix without exactly six entries is ignored, and an entry that is not a number leaves
      // the default at its index.
      if (matrix.isArray() && matrix.getArrayNItems() == 6) {
        for (int index = 0; index < 6; ++index) {
          QPDFObjectHandle value = matrix.getArrayItem(index);
          if (value.isNumber()) result.matrix[index] = static_cast<float>(value.getNumericValue());
        }
      }
      // A form drawn from several places keeps only its latest owner, so finish reading its text
      // before asking for it under another one. The link is set before the stream is read and
      // stays even if that read throws.
      if (!state_->draws_itself(owner, result.id)) state_->form_parents[result.id] = owner;
      result.content = stream_bytes(form);
      return result;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace veltrane
