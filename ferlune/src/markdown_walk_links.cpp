// Links: the target a Markdown link becomes (none for one the preview would not follow), and the
// links to "#id" settled once every heading has its bookmark.

#include "markdown_walk.hpp"

#include "html_entities.hpp"
#include "link_targets.hpp"

namespace ferlune::markdown_walk {

std::string attribute_text(const DocxWriter& writer, const MD_ATTRIBUTE& attribute) {
  std::string out;
  for (std::size_t piece = 0; attribute.substr_offsets[piece] < attribute.size; ++piece) {
    const std::string_view text(attribute.text + attribute.substr_offsets[piece],
                                attribute.substr_offsets[piece + 1] - attribute.substr_offsets[piece]);
    switch (attribute.substr_types[piece]) {
      case MD_TEXT_ENTITY: append_decoded_entity(out, text); break;
      case MD_TEXT_NULLCHAR: append_code_point(out, 0); break;
      default: out += text; break;
    }
  }
  return restore_markers(out, prepared(writer));
}

// The link a Markdown link becomes: none for a target the preview would not follow.
std::size_t link_for(DocxWriter& writer, const std::string& url) {
  if (url.empty() || !is_followable_link(url)) return kNoLink;
  auto& links = writer.conversion.document.links;
  if (url.front() == '#') links.push_back({decoded_fragment(std::string_view(url).substr(1)), true});
  else links.push_back({uri_target(url), false});
  return links.size();
}

// Links to "#id" lead to the heading's bookmark; one to no heading keeps its text only.
void resolve_internal_links(Conversion& conversion) {
  for (DocxLink& link : conversion.document.links) {
    if (!link.internal) continue;
    const auto bookmark = conversion.bookmarks.find(link.target);
    link.target = bookmark == conversion.bookmarks.end() ? std::string() : bookmark->second;
  }
}

}  // namespace ferlune::markdown_walk
