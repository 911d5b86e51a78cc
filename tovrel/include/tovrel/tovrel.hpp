#pragma once

// The front door of the document conversion library: one document held in memory, named by its
// file extension, becomes Markdown.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tovrel/conversion.hpp"
#include "tovrel/convert_error.hpp"
#include "tovrel/result.hpp"

namespace tovrel {

// Extensions rendered as one fenced code block instead of going through a converter.
inline constexpr std::array<std::string_view, 53> CODE_EXTENSIONS = {
    "c",  "h",  "cpp",  "cc",   "cxx",   "hpp", "hxx", "hh",    "py",  "pyw", "js",
    "mjs", "cjs", "jsx", "ts",  "mts",   "cts", "tsx", "rs",    "go",  "java", "kt",
    "kts", "rb", "swift", "cs", "php",   "sh",  "bash", "zsh",  "fish", "pl", "pm",
    "lua", "r",  "scala", "dart", "ex",  "exs", "erl", "hs",    "ml",  "mli", "sql",
    "m",  "mm", "zig",  "nim",  "v",     "groovy", "ps1", "bat", "cmd",
};

// The language word written after the opening fence; none for an extension outside
// CODE_EXTENSIONS.
std::optional<std::string_view> code_fence_language(std::string_view extension);

// Trims Unicode white space, drops every leading "." and lower-cases ASCII letters.
std::string normalize_extension(std::string_view extension);

// Converts one document. Synchronous; reads and writes nothing outside its arguments.
Result<ConversionResult> convert_bytes(ByteView data, std::string_view extension,
                                       const ConversionOptions& options);

// With strict set, the first warning turns the whole result into a MalformedDocument error.
Result<ConversionResult> check_strict(ConversionResult result, bool strict);

}  // namespace tovrel
