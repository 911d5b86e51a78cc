#pragma once
// The name of a file's bytes that a conditional save compares with the file on disk. A time
// and a size are not enough: another program's write of the same length within one tick of the
// file system's clock leaves both as they were.

#include <string>
#include <string_view>

namespace tessoly {

// The SHA-256 digest of `bytes` in lower-case hexadecimal.
std::string content_hash(std::string_view bytes);

}  // namespace tessoly
