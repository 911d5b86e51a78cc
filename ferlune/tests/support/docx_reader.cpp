/*
 * Opens a DOCX package held in memory and turns its XML into short strings that a test can compare
 * with a literal. The ZIP bytes become a map from entry name to content, one entry of that map is
 * parsed into a document, and the body is walked block by block, with each paragraph built from
 * its properties first and its runs after. Bad input does not throw here: an archive that will not
 * open gives an empty map, and a missing or broken part gives a test failure and the walk goes on
 * with whatever document there is.
 */
#include "support/docx_reader.hpp"

#include <memory>

#include <gtest/gtest.h>
#include <zip.h>

namespace ferlune::testing {

std::map<std::string, std::string> read_zip_entries(const std::string& bytes) {
  std::map<std::string, std::string> entries;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller, so libzip reads straight from `bytes`, which has to
  // outlive the archive; it does, as the archive is discarded before the return.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // ZIP_CHECKCONS makes libzip compare the headers with each other while opening, so an
  // inconsistent package fails here and yields no entries.
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    // libzip takes the source over only when the open succeeds; after a failed open it still
    // belongs to this function.
    if (source) zip_source_free(source);
    return entries;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    if (zip_stat_index(archive, index, 0, &stat) < 0) continue;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) continue;
    std::string content(stat.size, '\0');
    zip_fread(file, content.data(), stat.size);
    zip_fclose(file);
    // The name points into the archive's memory, so it is copied into the map before zip_discard.
    // Of two entries with one name the later wins.
    entries[stat.name] = std::move(content);
  }
  // Closes without writing anything back and releases the source too.
  zip_discard(archive);
  return entries;
}

pugi::xml_document parse_part(const std::map<std::string, std::string>& entries, const std::string& name) {
  pugi::xml_document document;
  const auto found = entries.find(name);
  if (found == entries.end()) {
    ADD_FAILURE() << "no part " << name;
    return document;
  }
  // parse_ws_pcdata keeps text nodes made of blanks alone. Without it a run holding only a space
  // would read back as empty, and a lost space between two words could not be told from a kept
  // one.
  const auto result = document.load_buffer(found->second.data(), found->second.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!result) ADD_FAILURE() << name << " is not well-formed: " << result.description() << " at " << result.offset;
  return document;
}

namespace {

// Builds the flags in a fixed order, so equal formatting gives equal text whatever the order in
// the XML. Bold text "Hi" with size 28 and colour FF0000 becomes [bz28#FF0000:Hi]; with no flags
// the colon goes too, leaving [Hi].
std::string describe_run(const pugi::xml_node& run, bool in_link) {
  std::string flags;
  const auto properties = run.child("w:rPr");
  if (properties.child("w:b")) flags += 'b';
  if (properties.child("w:i")) flags += 'i';
  if (properties.child("w:strike")) flags += 's';
  if (properties.child("w:rFonts")) flags += 'c';
  if (const auto size = properties.child("w:sz")) flags += std::string("z") + size.attribute("w:val").value();
  // The colour of a run in a hyperlink is left out; the L flag stands for the link's look.
  if (const auto color = properties.child("w:color"); color && !in_link) flags += std::string("#") + color.attribute("w:val").value();
  if (const auto baseline = properties.child("w:vertAlign")) {
    flags += std::string_view(baseline.attribute("w:val").value()) == "subscript" ? '_' : '^';
  }
  if (in_link) flags += 'L';
  std::string text;
  for (const auto& child : run.children()) {
    const std::string name = child.name();
    if (name == "w:t") text += child.text().get();
    else if (name == "w:tab") text += '\t';
    else if (name == "w:br") text += "BR";
    else if (name == "w:footnoteReference") text += std::string("FN") + child.attribute("w:id").value();
    else if (name == "w:footnoteRef") text += "FNM";
    else if (name == "w:drawing") {
      const auto extent = child.child("wp:inline").child("wp:extent");
      text += std::string("PIC ") + extent.attribute("cx").value() + "x" + extent.attribute("cy").value();
    }
  }
  return "[" + (flags.empty() ? "" : flags + ":") + text + "]";
}

// The text of a formula: its characters in order, the markup left out.
std::string math_text(const pugi::xml_node& math) {
  std::string text;
  for (const auto& t : math.select_nodes(".//m:t")) text += t.node().text().get();
  return text;
}

}  // namespace

// Each property written before the runs ends in a space, so numId 3 at level 0 gives "list3.0 "
// and the runs follow directly.
std::string describe_paragraph(const pugi::xml_node& paragraph) {
  std::string out;
  const auto properties = paragraph.child("w:pPr");
  if (const auto style = properties.child("w:pStyle")) out += std::string(style.attribute("w:val").value()) + " ";
  if (const auto numbering = properties.child("w:numPr")) {
    out += std::string("list") + numbering.child("w:numId").attribute("w:val").value() + "." +
           numbering.child("w:ilvl").attribute("w:val").value() + " ";
  }
  if (const auto bar = properties.child("w:pBdr").child("w:left")) out += std::string("|") + bar.attribute("w:color").value() + " ";
  if (const auto indent = properties.child("w:ind")) out += std::string("ind") + indent.attribute("w:left").value() + " ";
  if (const auto bookmark = paragraph.child("w:bookmarkStart")) out += std::string("@") + bookmark.attribute("w:name").value() + " ";
  for (const auto& child : paragraph.children()) {
    const std::string name = child.name();
    if (name == "w:r") out += describe_run(child, false);
    else if (name == "m:oMath") out += "[M:" + math_text(child) + "]";
    else if (name == "m:oMathPara") out += "[MATH:" + math_text(child) + "]";
    else if (name == "w:hyperlink") {
      const std::string anchor = child.attribute("w:anchor").value();
      for (const auto& run : child.children("w:r")) {
        std::string described = describe_run(run, true);
        // describe_run has put an L among the flags of a linked run, so a colon is there to be
        // found: [L:text] with the anchor "top" becomes [L>top:text].
        if (!anchor.empty()) described.insert(described.find(':'), ">" + anchor);
        out += described;
      }
    }
  }
  // Runs and formulas end in a bracket, so a space at the end can only be the separator of a
  // paragraph with properties and no content.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string describe_body(const pugi::xml_document& document) {
  std::string out;
  for (const auto& block : document.child("w:document").child("w:body").children()) {
    const std::string name = block.name();
    std::string line;
    if (name == "w:p") line = describe_paragraph(block);
    else if (name == "w:tbl") {
      const auto rows = std::distance(block.children("w:tr").begin(), block.children("w:tr").end());
      // Columns are counted from the table's grid, not from the cells of a row, so merged cells do
      // not change the number.
      const auto columns = std::distance(block.child("w:tblGrid").children("w:gridCol").begin(),
                                         block.child("w:tblGrid").children("w:gridCol").end());
      line = "TABLE " + std::to_string(rows) + "x" + std::to_string(columns);
    } else continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace ferlune::testing
