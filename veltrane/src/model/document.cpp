/*
 * Builds text blocks and table cells from plain strings, each helper wrapping the one below it:
 * words are joined into a text, the text becomes a block with one inline, and the block goes into
 * a cell.
 */
#include "veltrane/document.hpp"

namespace veltrane {

TextBlock heading_block(std::string text, std::uint8_t level) {
  TextBlock block = plain_text_block(std::move(text));
  block.heading_level = level;
  return block;
}

TextBlock plain_text_block(std::string text) {
  TextBlock block;
  block.inlines.emplace_back(InlineText{.text = std::move(text)});
  return block;
}

TableCell table_cell_from_text(std::string text) {
  TableCell cell;
  cell.content.push_back(plain_text_block(std::move(text)));
  return cell;
}

// An empty list still yields a cell with one block, whose text is empty.
TableCell table_cell_from_words(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t index = 0; index < words.size(); ++index) {
    if (index > 0) text += ' ';
    text += words[index];
  }
  return table_cell_from_text(std::move(text));
}

}  // namespace veltrane
