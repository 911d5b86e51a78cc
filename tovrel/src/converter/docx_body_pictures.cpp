// Drawings and VML pictures: each picture named and given a placeholder its description replaces
// later, and the text boxes inside them, whose paragraphs are set apart from the paragraph
// holding the box. Apart from the runs because a picture reaches past the part, to its
// relationships and to the names of the document's other pictures.

#include "converter/docx_body_walker.hpp"

#include "converter/messages.hpp"

namespace tovrel {

using namespace docx_body;

void BodyWalker::finish_drawing() {
  drawing_.in_drawing = false;
  if (!drawing_.picture_id) return;
  const std::string& id = *drawing_.picture_id;
  const Relationship* relationship = find_relationship(*relationships_, id);
  // A picture is known by its package path: the body and the notes name theirs through
  // relationships of their own, whose ids may be the same, and pictures of one file name may
  // lie in different folders. A target ending in "/" names a folder, no picture.
  const bool names_a_file = relationship != nullptr && !part_file_name(relationship->target).empty();
  const std::string package_path = names_a_file ? resolve_part_path(part_name_, relationship->target) : std::string();
  const std::string file_name = package_path.empty() ? std::string() : picture_names_.name_for(package_path);
  if (file_name.empty()) {
    warnings_.push_back({WarningCode::SkippedElement, messages::image_relationship_not_found(id), id});
    return;
  }
  const std::string placeholder = image_placeholder(image_counter_++);
  // Only an image relationship's part is read as a picture.
  std::string data_key = relationship->type.find(IMAGE_RELATIONSHIP_MARK) == std::string::npos ? std::string() : package_path;
  images_.push_back({placeholder, drawing_.alt_text.value_or(""), file_name, std::move(data_key)});
  append_run({image_placeholder_reference(placeholder, file_name), false, false, true},
             {placeholder, false, false});
}

void BodyWalker::open_picture() {
  if (vml_picture_depth_ > 0) ++vml_picture_depth_;
  else if (paragraph_.in_run) vml_picture_depth_ = 1;
}

void BodyWalker::close_picture() {
  if (vml_picture_depth_ > 0) --vml_picture_depth_;
}

// A text box's paragraphs are written where the box ends, and the paragraph holding the box
// goes on collecting afterwards. Text boxes live in VML pictures and in DrawingML drawings.
void BodyWalker::open_text_box() {
  ++text_box_depth_;
  const bool in_picture = vml_picture_depth_ > 0 || drawing_.in_drawing;
  if (!in_picture || saved_paragraph_) return;
  saved_paragraph_ = std::move(paragraph_);
  paragraph_ = ParagraphState{};
  saved_at_text_box_depth_ = text_box_depth_;
}

void BodyWalker::close_text_box() {
  if (text_box_depth_ == 0) return;
  if (saved_paragraph_ && saved_at_text_box_depth_ == text_box_depth_) {
    paragraph_ = std::move(*saved_paragraph_);
    saved_paragraph_.reset();
  }
  --text_box_depth_;
}

}  // namespace tovrel
