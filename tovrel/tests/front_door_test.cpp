/*
 * Drives convert_bytes from raw bytes and an extension to the finished result. The cases follow a
 * call through its stages: the size gate, the cleaned-up extension, the choice of converter, and
 * the strict check that turns a warning into an error. Error texts and check_strict are also
 * tested directly, because callers see those strings word for word.
 */
#include <gtest/gtest.h>

#include "support/docx_builder.hpp"
#include "support/text_conversion.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

// Leaving out the options means default settings: the standard input limit, and warnings that do
// not fail the conversion.
Result<ConversionResult> convert(std::string_view data, std::string_view extension,
                                 ConversionOptions options = {}) {
  return convert_bytes(byte_view(data), extension, options);
}

// The bytes are a ZIP package, so the output "doc" can appear only if the DOCX converter unpacked
// it.
std::string minimal_docx() {
  return testing::build_docx({testing::document_xml("<w:p><w:r><w:t>doc</w:t></w:r></w:p>")});
}

TEST(NormalizeExtension, TrimsDotsAndAsciiCase) {
  // Trimming covers Unicode blanks such as U+3000 and U+00A0, but lower-casing is limited to
  // ASCII: "ÄPNG" becomes "Äpng". Leading dots go however many there are, while the dot inside
  // "tar.GZ" stays.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {" .DOCX ", "docx"}, {".docx", "docx"}, {"...docx", "docx"}, {"\u3000Md\u00A0", "md"},
      {".", ""},           {"", ""},          {"ÄPNG", "Äpng"},   {"tar.GZ", "tar.gz"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(normalize_extension(input), expected) << input;
  }
}

TEST(ConvertBytes, SelectsTheDocxConverterForEveryWayOfWritingTheExtension) {
  for (std::string_view extension : {" .DOCX ", ".docx", "...docx", "Docx"}) {
    const Result<ConversionResult> result = convert(minimal_docx(), extension);
    // The error is read only when the assertion fails, since a successful result holds none.
    ASSERT_TRUE(result) << extension << ": " << result.error().display_text();
    EXPECT_EQ(result->markdown, "doc\n");
  }
}

TEST(ConvertBytes, RefusesPdfWithTheReason) {
  // The message starts with the normalized "pdf" although the call passes "PDF". The separate
  // error kind lets callers tell a deliberate refusal from an unknown extension.
  const Result<ConversionResult> result = convert("%PDF-1.7", "PDF");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ConvertErrorKind::UnsupportedFormatWithReason);
  EXPECT_EQ(result.error().display_text(),
            "pdf: PDF is intentionally unsupported — Gemini, ChatGPT, and Claude handle PDF natively");
}

TEST(ConvertBytes, SizeGateComesBeforeEverythingElse) {
  ConversionOptions options;
  // An image converter refuses the picture itself without copying it: the call answers quickly.
  const std::string at_limit(options.max_input_bytes, 'a');
  // The limit is inclusive: exactly max_input_bytes still converts.
  EXPECT_TRUE(convert(at_limit, "png", options));

  const std::string over_limit(options.max_input_bytes + 1, 'a');
  // Apart from txt these extensions would fail by themselves with another message. Getting the
  // size error for them proves that the gate runs before the extension is looked at. The expected
  // text spells out the default of 100 * 1024 * 1024 = 104857600 bytes, so changing that default
  // means changing this string.
  for (std::string_view extension : {"txt", "pdf", "nope", ""}) {
    const Result<ConversionResult> result = convert(over_limit, extension, options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display_text(),
              "input too large: 104857601 bytes exceeds limit of 104857600 bytes");
  }
}

TEST(ConvertBytes, UnknownExtensionsAreUnsupported) {
  // An extension of just a dot normalizes to nothing, so its message ends right after the colon
  // and blank, as for the empty one.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", "unsupported format: "},
      {".", "unsupported format: "},
      {"exe", "unsupported format: exe"},
  };
  for (const auto& [extension, expected] : cases) {
    const Result<ConversionResult> result = convert("x", extension);
    ASSERT_FALSE(result) << extension;
    EXPECT_EQ(result.error().kind(), ConvertErrorKind::UnsupportedFormat);
    EXPECT_EQ(result.error().display_text(), expected);
  }
}

TEST(ConvertBytes, SourceFilesBecomeOneFencedBlock) {
  // The two line ends closing the source shrink to one before the fence. The plain text is the
  // same code without the fence lines.
  const Result<ConversionResult> result = convert("print('hi')\n\n", "PY");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->markdown, "```python\nprint('hi')\n```\n");
  EXPECT_EQ(result->plain_text, "print('hi')\n");
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_TRUE(result->images.empty());
  EXPECT_FALSE(result->title);
}

TEST(ConvertBytes, FenceLanguages) {
  // The fence name is not always the extension: "h" counts as C while "hh" is C++, and several
  // shells share "bash". The input has no line end, so one must be added or the closing fence
  // would stick to the code.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"h", "c"},        {"hh", "cpp"},      {"m", "objectivec"}, {"mm", "objectivec"},
      {"zsh", "bash"},   {"fish", "bash"},   {"cmd", "batch"},    {"mts", "typescript"},
      {"exs", "elixir"}, {"mli", "ocaml"},   {"ps1", "powershell"}, {"kts", "kotlin"},
  };
  for (const auto& [extension, language] : cases) {
    const Result<ConversionResult> result = convert("x", extension);
    ASSERT_TRUE(result) << extension;
    EXPECT_EQ(result->markdown, "```" + std::string(language) + "\nx\n```\n") << extension;
  }
}

TEST(ConvertBytes, EveryCodeExtensionHasALanguage) {
  // Walking the list itself means that an extension added to CODE_EXTENSIONS without a fence
  // language fails here.
  for (std::string_view extension : CODE_EXTENSIONS) {
    EXPECT_TRUE(code_fence_language(extension)) << extension;
  }
  EXPECT_FALSE(code_fence_language("md"));
  EXPECT_FALSE(code_fence_language("txt"));
}

TEST(ConvertBytes, MarkdownGoesToThePlainTextConverterNotToCodeFencing) {
  // All three line ends at the close survive. Code fencing would cut them to one, so this shows
  // which converter ran.
  const Result<ConversionResult> result = convert("# Title\n\n*x*\n\n\n", "md");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->markdown, "# Title\n\n*x*\n\n\n");
}

TEST(ConvertBytes, Windows1252SourceIsFencedWithAWarningAndFailsUnderStrictMode) {
  // The lone byte E9 is invalid UTF-8 but is é in windows-1252, which is what triggers the
  // fallback and its warning.
  const std::string latin1_source = "s = 'caf\xE9'\n";
  const Result<ConversionResult> lenient = convert(latin1_source, "rb");
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->markdown, "```ruby\ns = 'caf\u00E9'\n```\n");
  ASSERT_EQ(lenient->warnings.size(), 1u);
  EXPECT_EQ(lenient->warnings[0].message, "decoded from windows-1252 encoding (fallback)");

  ConversionOptions strict;
  // The same bytes that only warned above are now refused, and the warning's code and message are
  // carried into the error text.
  strict.strict = true;
  const Result<ConversionResult> refused = convert(latin1_source, "rb", strict);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ConvertErrorKind::MalformedDocument);
  EXPECT_EQ(refused.error().display_text(),
            "malformed document: strict mode: encountered warning [UnsupportedFeature] decoded from "
            "windows-1252 encoding (fallback)");
}

TEST(CheckStrict, NamesOnlyTheFirstWarningWithItsLocation) {
  ConversionResult result;
  result.warnings.push_back({WarningCode::SkippedElement, "first", std::string("rId7")});
  result.warnings.push_back({WarningCode::MalformedSegment, "second", std::nullopt});

  // The location follows in parentheses when the warning has one; the windows-1252 warning above
  // has none and shows no parentheses. The same result is passed again below, so this call must
  // leave it intact.
  const Result<ConversionResult> strict = check_strict(result, true);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().display_text(),
            "malformed document: strict mode: encountered warning [SkippedElement] first (rId7)");

  const Result<ConversionResult> lenient = check_strict(result, false);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->warnings.size(), 2u);
  EXPECT_TRUE(check_strict(ConversionResult{}, true));
}

TEST(ConvertError, DisplayTexts) {
  // The ZIP, XML, spreadsheet, I/O and UTF-8 texts leave out the detail they were built with; the
  // remaining kinds include it. The size 18446744073709551615 is the largest unsigned 64-bit value
  // and must print without wrapping or a sign.
  const std::vector<std::pair<ConvertError, std::string_view>> cases = {
      {ConvertError::zip("central directory missing"), "failed to read ZIP archive"},
      {ConvertError::xml("x"), "failed to parse XML"},
      {ConvertError::spreadsheet("x"), "failed to read spreadsheet"},
      {ConvertError::io("x"), "I/O error"},
      {ConvertError::invalid_utf8("x"), "invalid UTF-8 content"},
      {ConvertError::malformed_document("missing word/document.xml"),
       "malformed document: missing word/document.xml"},
      {ConvertError::image_description("offline"), "image description failed: offline"},
      {ConvertError::input_too_large(18446744073709551615ull, 1),
       "input too large: 18446744073709551615 bytes exceeds limit of 1 bytes"},
  };
  for (const auto& [error, expected] : cases) EXPECT_EQ(error.display_text(), expected);
}

TEST(ConvertBytes, SourceFileFenceOutlastsBackticksInTheCode) {
  // The code contains a line of three backticks, which would close a fence of three, so the fence
  // grows to four.
  EXPECT_EQ(testing::converted("s = '''\n```\n'''\n", "py").markdown, "````python\ns = '''\n```\n'''\n````\n");
}

TEST(TextFormats, EachExtensionReachesItsConverter) {
  // Nearly the same content gives a different shape for each format, so a wrong route shows at
  // once. The notebook's output ends without a line end, unlike the others.
  const std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> cases = {
      {"json", "1", "```json\n1\n```\n"},
      {"xml", "<r>1</r>", "```xml\n<r>1</r>\n```\n"},
      {"csv", "1", "| 1 |\n|---|\n"},
      {"html", "1", "1\n"},
      {"HTM", "1", "1\n"},
      {".ipynb", R"nb({"cells":[{"cell_type":"markdown","source":"1"}]})nb", "1"},
  };
  for (const auto& [extension, data, markdown] : cases) {
    EXPECT_EQ(testing::converted(data, extension).markdown, markdown) << extension;
  }
}

}  // namespace
}  // namespace tovrel
