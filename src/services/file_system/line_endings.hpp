#pragma once
// A file's own line breaks. The editor holds every document with LF breaks whatever the file
// had, so a save puts the file's own back: a CRLF file stays CRLF, an old CR file stays CR.

#include <optional>
#include <string>
#include <string_view>

namespace tessoly {

enum class LineEnding { Lf, CrLf, Cr };

// The break `text` uses most (a file of mixed breaks keeps its most common one); none when it
// has no line break at all. A tie goes to LF, the editor's own, then to CRLF.
std::optional<LineEnding> dominant_line_ending(std::string_view text);

// `text` with every line break, whichever it was (CRLF, a lone CR or a lone LF), as `ending`.
std::string with_line_endings(std::string_view text, LineEnding ending);

}  // namespace tessoly
