#pragma once

#include <string>
#include <string_view>

#include "veltrane/render.hpp"
#include "veltrane/result.hpp"

namespace veltrane {

// The whole conversion of a PDF file held in memory: load, parse, render, clean up, trim.
Result<std::string> pdf_to_markdown(std::string_view bytes);

// The clean-up of rendered text as the conversion applies it: a leading front-matter block
// ("---\n" up to the first later "\n---\n") is kept byte for byte when the options say so.
std::string finish_markdown(std::string rendered, const std::optional<CleanupOptions>& cleanup);

}  // namespace veltrane
