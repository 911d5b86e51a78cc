#pragma once
// The styles part of the Word document and the style ids the writer gives paragraphs and runs.

#include <string>

namespace ferlune {

inline constexpr const char* kListParagraphStyle = "ListParagraph";
inline constexpr const char* kQuoteStyle = "Quote";
inline constexpr const char* kAlertStyle = "Alert";
inline constexpr const char* kAlertTitleStyle = "AlertTitle";
inline constexpr const char* kCodeBlockStyle = "CodeBlock";
inline constexpr const char* kFootnoteTextStyle = "FootnoteText";
inline constexpr const char* kFootnoteReferenceStyle = "FootnoteReference";
inline constexpr const char* kHyperlinkStyle = "Hyperlink";

// "Heading1" to "Heading6".
std::string heading_style(unsigned level);

// The text of word/styles.xml.
std::string styles_part();

}  // namespace ferlune
