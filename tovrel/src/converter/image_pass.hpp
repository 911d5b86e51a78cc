#pragma once

#include <string>
#include <vector>

#include "tovrel/images.hpp"

namespace tovrel {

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
