/*
 * Holds the streaming reader to the behaviour of the tree reader by turning the events of both
 * into strings of one format and comparing them. The same two helpers write both strings, so a
 * difference comes from the readers and not from the formatting. Inputs are short good and damaged
 * strings, then the main part of each .docx fixture. Damage and attribute lookup are checked on
 * the streaming reader alone.
 */
#include "converter/xml_stream_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tovrel/ooxml_package.hpp"

namespace tovrel::xml {
namespace {

// One line per event, as in the tree reader's tests: "+name" start, "=name" empty, "-name" end,
// "'text'" text; attributes of start and empty elements in brackets.
void append_event(std::string& out, EventKind kind, std::string_view name, std::string_view text) {
  if (!out.empty()) out += ' ';
  switch (kind) {
    case EventKind::Start: out += "+" + std::string(name); break;
    case EventKind::Empty: out += "=" + std::string(name); break;
    case EventKind::End: out += "-" + std::string(name); break;
    case EventKind::Text: out += "'" + std::string(text) + "'"; break;
  }
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += "[" + std::string(name) + "=" + std::string(value) + "]";
}

std::string stream_trace(std::string_view text) {
  StreamEventReader reader(text);
  std::string out;
  while (std::optional<StreamEvent> event = reader.next()) {
    append_event(out, event->kind, event->name, text_content(*event));
    // Attributes are written whatever the kind of event, so any found on an end or text event
    // would show up as a difference from the tree trace.
    for (const Attribute& attribute : event->attributes) append_attribute(out, attribute.name, attribute.value);
  }
  return out;
}

std::string tree_trace(std::string_view text) {
  EventReader reader(text);
  std::string out;
  while (std::optional<Event> event = reader.next()) {
    append_event(out, event->kind, event->raw_name(), text_content(*event));
    // Only these two kinds are asked for attributes, which matches the trace format: an end tag is
    // written as its name alone.
    if (event->kind == EventKind::Start || event->kind == EventKind::Empty) {
      for (pugi::xml_attribute attribute : event->node.attributes()) {
        append_attribute(out, attribute.name(), attribute.value());
      }
    }
  }
  return out;
}

// The body walker moved from the tree reader to this one: both must see the same events, on
// good input and up to the first error of damaged input.
TEST(StreamEventReader, SameEventsAsTheTreeReader) {
  const std::vector<std::string_view> inputs = {
      "<a><b/><c></c></a>",
      "<a><b x='1/>'/><c y=\"/\" ></c></a>",
      "<?xml version=\"1.0\"?><a> <b>x y</b> </a>",
      "\xEF\xBB\xBF<a>x</a>",
      "<a><!-- note --><?pi data?><![CDATA[raw]]>t</a>",
      "<w:p><w:r><w:t>a&amp;b&#x263A;&#65;</w:t></w:r></w:p>",
      "<a>x &foo; y</a>",
      "<!DOCTYPE a [<!ENTITY big \"xxxxxxxxxx\">]><a>&big;</a><b>&ext;</b>",
      "<e w:val=\"x &amp; y &foo;\" r:embed = 'rId1' val=\"second\"/>",
      "top <a>in</a> tail",
      "<a><b>x</b><c>y",
      "<a><b>x</b><c>y</c>",
      "<a><b>x</b><c>y</d></c></a>",
      "<a><b>x</b><c attr=\"1",
      "<a><b>x</b><c attr",
      "<a><b>x</b><c",
      "<a><b>x</b></",
      "<a><b>x</b></a",
      "<a><b>x</b><!-- c",
      "<a><b/><b></b><c/>",
      "<a><b x='1'y='2'/><c/></a>",
      "",
  };
  // No expected strings are given, so an error shared by both readers would pass here. Many of
  // these inputs have their events spelled out in the tree reader's tests.
  for (std::string_view input : inputs) EXPECT_EQ(stream_trace(input), tree_trace(input)) << input;
}

TEST(StreamEventReader, SameEventsOnTheMainPartsOfRealDocuments) {
  for (const auto& entry : std::filesystem::directory_iterator(TOVREL_FIXTURE_DIR)) {
    // Fixtures of other formats may lie in the same directory and are passed over.
    if (entry.path().extension() != ".docx") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Result<OoxmlPackage> package = OoxmlPackage::open(byte_view(bytes));
    ASSERT_TRUE(package) << entry.path();
    Result<std::optional<std::string>> main_part = read_zip_text(*package, "word/document.xml");
    // Two layers are checked: the read itself may fail, or it may succeed without finding the
    // part. Both must hold before the double dereference below.
    ASSERT_TRUE(main_part && main_part->has_value()) << entry.path();
    const std::string stream = stream_trace(**main_part);
    // Two empty traces would compare equal, so this catches the case where neither reader yields
    // anything.
    EXPECT_FALSE(stream.empty()) << entry.path();
    EXPECT_EQ(stream, tree_trace(**main_part)) << entry.path();
  }
}

TEST(StreamEventReader, ReportsDamage) {
  // The reader is drained before it is asked, since a streaming reader meets an error only when it
  // gets there: in "<a>" the missing end tag shows only at the end of the input.
  const auto damaged_after_reading = [](std::string_view text) {
    StreamEventReader reader(text);
    while (reader.next()) {
    }
    return reader.damaged();
  };
  EXPECT_FALSE(damaged_after_reading("<a/>"));
  EXPECT_TRUE(damaged_after_reading("<a>"));
  EXPECT_TRUE(damaged_after_reading("<a></b>"));
}

TEST(StreamEventReader, AttributesByLocalName) {
  StreamEventReader reader("<e w:val=\"x &amp; y\" r:embed=\"rId1\" val=\"second\"/>");
  const std::optional<StreamEvent> event = reader.next();
  ASSERT_TRUE(event);
  // As with the tree reader's helper, w:val comes before val and wins, and its reference is left
  // undecoded.
  EXPECT_EQ(attribute_by_local_name(event->attributes, "val"), "x &amp; y");
  EXPECT_FALSE(attribute_by_local_name(event->attributes, "descr"));
  EXPECT_EQ(relationship_attribute(event->attributes, "r:embed", ":embed"), "rId1");
  EXPECT_FALSE(relationship_attribute(event->attributes, "r:id", ":id"));
}

}  // namespace
}  // namespace tovrel::xml
