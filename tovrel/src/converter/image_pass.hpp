#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tovrel/images.hpp"

namespace tovrel {

// The file names of one document's pictures, each distinct picture (by its package path) under
// a name of its own, so that extracted pictures never overwrite one another and each reference
// shows its own picture: the path's last component while no other picture has it, otherwise the
// first free "stem-N.ext" from N = 1. Names differing only in ASCII case count as the same, so
// they stay apart on file systems that fold case.
class PictureNames {
 public:
  // The name of the picture at package_path, the same at every call for one path; empty when
  // the path has no last component.
  std::string name_for(std::string_view package_path);

 private:
  std::map<std::string, std::string, std::less<>> by_path_;
  std::set<std::string, std::less<>> taken_;                 // lower-cased
  std::map<std::string, std::size_t, std::less<>> next_number_;  // lower-cased name → N to try next
};

// describe_images, also answering the text that took each record's place, in record order.
std::vector<std::string> describe_images_and_report(std::string& markdown, std::string& plain_text,
                                                    const std::vector<ImageRecord>& records,
                                                    const ImageData& image_data,
                                                    const std::shared_ptr<ImageDescriber>& describer,
                                                    std::vector<ConversionWarning>& warnings,
                                                    std::string_view target_prefix = {});

// Puts each record's text from placed (in record order) in place of its placeholder.
void replace_image_placeholders_in_plain_text(std::string& plain_text,
                                              const std::vector<ImageRecord>& records,
                                              const std::vector<std::string>& placed);

}  // namespace tovrel
