// The containers a block sits in (quotes, lists and list items) and the Word list each item joins:
// a bullet or task item the one numbering of its kind, an ordered list a numbering of its own that
// starts where the Markdown says. Apart from the paragraphs because a list's numbering outlives
// the paragraph that first needs it.

#include "markdown_walk.hpp"

#include <algorithm>

namespace ferlune::markdown_walk {

Container* innermost(DocxWriter& writer, Container::Kind kind) {
  for (auto it = writer.containers.rbegin(); it != writer.containers.rend(); ++it) {
    if (it->kind == kind) return &*it;
  }
  return nullptr;
}

unsigned count_of(const DocxWriter& writer, Container::Kind kind) {
  return static_cast<unsigned>(std::count_if(writer.containers.begin(), writer.containers.end(),
                                             [kind](const Container& c) { return c.kind == kind; }));
}

bool innermost_is(const DocxWriter& writer, Container::Kind kind) {
  return !writer.containers.empty() && writer.containers.back().kind == kind;
}

ListMembership list_membership(DocxWriter& writer, const Container& item, unsigned level) {
  Conversion& conversion = writer.conversion;
  Container& list = *innermost(writer, Container::Kind::List);
  auto shared_instance = [&](std::optional<std::size_t>& instance, ListInstance::Kind kind) {
    if (!instance) {
      conversion.document.lists.push_back({kind, '.', 0, 1});
      instance = conversion.document.lists.size() - 1;
    }
    return *instance;
  };
  if (!list.ordered) {
    return {item.task ? shared_instance(conversion.task_instance, ListInstance::Kind::Task)
                      : shared_instance(conversion.bullet_instance, ListInstance::Kind::Bullet),
            level};
  }
  if (!list.instance) {
    conversion.document.lists.push_back({ListInstance::Kind::Ordered, list.delimiter, level, list.start});
    list.instance = conversion.document.lists.size() - 1;
  }
  return {*list.instance, level};
}

// The paragraph an item must have even when it holds no text of its own (an empty item, a task
// box alone, an item that opens with a nested list), so that its marker comes first.
void ensure_item_paragraph(DocxWriter& writer) {
  if (!innermost_is(writer, Container::Kind::Item) || writer.containers.back().marked) return;
  add_block_paragraph(writer, new_paragraph(writer));
}

void enter_list(DocxWriter& writer, bool ordered, std::uint64_t start, char delimiter) {
  ensure_item_paragraph(writer);
  Container list;
  list.kind = Container::Kind::List;
  list.ordered = ordered;
  list.start = start;
  list.delimiter = delimiter;
  writer.containers.push_back(list);
}

void enter_item(DocxWriter& writer, const MD_BLOCK_LI_DETAIL& detail) {
  Container item;
  item.kind = Container::Kind::Item;
  item.task = detail.is_task != 0;
  item.checked = detail.task_mark == 'x' || detail.task_mark == 'X';
  writer.containers.push_back(item);
}

void leave_container(DocxWriter& writer, Container::Kind kind) {
  if (innermost_is(writer, kind)) writer.containers.pop_back();
}

}  // namespace ferlune::markdown_walk
