#pragma once
// The printable page of export_pdf: its file name and the script that opens the print dialog.

#include <string>
#include <string_view>

namespace tessoly {

// Takes the place of each "</body>" (exact case); waits for the load event and 400 ms.
inline constexpr std::string_view kPrintText =
    "<script>window.onload=function(){setTimeout(function(){window.print()},400)}</script></body>";
// The page's name when the proposed one has no last component ("", "/", "..").
inline constexpr std::string_view kFallbackPrintName = "export";

// The last component of `default_name` with ".html": an absolute name or "../" cannot lead
// the page out of its folder.
std::string print_page_name(std::string_view default_name);

// `html` with every "</body>" replaced by kPrintText.
std::string with_print_script(std::string_view html);

// "file://" and the path with every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(std::string_view absolute_path);

}  // namespace tessoly
