/*
 * Pulls events from EventReader until it returns nothing and flattens them into one string, so a
 * single comparison covers order, names and text. The end of input and a syntax error both end
 * that loop, which is why damage is asked for separately. The last tests call the attribute and
 * reference helpers directly, without a reader.
 */
#include "converter/xml_event_reader.hpp"

#include <gtest/gtest.h>

namespace tovrel::xml {
namespace {

// One line per event: "+name" start, "=name" empty, "-name" end, "'text'" text.
std::string trace(std::string_view text) {
  EventReader reader(text);
  std::string out;
  while (std::optional<Event> event = reader.next()) {
    if (!out.empty()) out += ' ';
    switch (event->kind) {
      // The raw name keeps its prefix, so w:p is traced as "+w:p".
      case EventKind::Start: out += "+" + std::string(event->raw_name()); break;
      case EventKind::Empty: out += "=" + std::string(event->raw_name()); break;
      case EventKind::End: out += "-" + std::string(event->raw_name()); break;
      case EventKind::Text: out += "'" + text_content(*event) + "'"; break;
    }
  }
  return out;
}

TEST(EventReader, EventsOfWellFormedInput) {
  // An empty tag gives one event and no end, while <c></c> gives two. Quoted "/>" does not close a
  // tag, text of spaces alone is kept, and comments, processing instructions and CDATA give no
  // event.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"<a><b/><c></c></a>", "+a =b +c -c -a"},
      {"<a><b x='1/>'/><c y=\"/\" ></c></a>", "+a =b +c -c -a"},
      {"<?xml version=\"1.0\"?><a> <b>x y</b> </a>", "+a ' ' +b 'x y' -b ' ' -a"},
      {"\xEF\xBB\xBF<a>x</a>", "+a 'x' -a"},
      {"<a><!-- note --><?pi data?><![CDATA[raw]]>t</a>", "+a 't' -a"},
      {"<w:p><w:r><w:t>a&amp;b&#x263A;&#65;</w:t></w:r></w:p>", "+w:p +w:r +w:t 'a&b\u263AA' -w:t -w:r -w:p"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(trace(text), expected) << text;
}

// One bad reference empties the whole text, including the readable words around it, but the event
// itself still arrives.
TEST(EventReader, TextWithAnUnresolvableReferenceIsEmpty) {
  EXPECT_EQ(trace("<a>x &foo; y</a>"), "+a '' -a");
  EXPECT_EQ(trace("<a>x &amp y</a>"), "+a '' -a");
  EXPECT_EQ(trace("<a>&#0;&#xD800;</a>"), "+a '' -a");
}

TEST(EventReader, DoctypeDeclaresNothingThatIsExpanded) {
  // Neither an internal entity nor an external one is expanded, and nothing is fetched.
  const std::string_view text =
      "<!DOCTYPE a [<!ENTITY big \"xxxxxxxxxx\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
      "<a>&big;</a><b>&ext;</b>";
  // Two top-level elements are accepted here, so the reader does not insist on a single root.
  EXPECT_EQ(trace(text), "+a '' -a +b '' -b");
}

// The events before a syntax error are kept; elements still open at the error never end.
TEST(EventReader, StopsAtTheFirstErrorKeepingWhatCompleted) {
  // A tag that is cut off gives no event, but text running to the end of the input does, as with
  // 'y' in the first case. A wrong end tag stops everything after it, even end tags that would
  // match.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"<a><b>x</b><c>y", "+a +b 'x' -b +c 'y'"},
      {"<a><b>x</b><c>y</c>", "+a +b 'x' -b +c 'y' -c"},
      {"<a><b>x</b><c>y</d></c></a>", "+a +b 'x' -b +c 'y'"},
      {"<a><b>x</b><c attr=\"1", "+a +b 'x' -b"},
      {"<a><b>x</b><c attr", "+a +b 'x' -b"},
      {"<a><b>x</b><c", "+a +b 'x' -b"},
      {"<a><b>x</b></", "+a +b 'x' -b"},
      {"<a><b>x</b></a", "+a +b 'x' -b"},
      {"<a><b>x</b><!-- c", "+a +b 'x' -b"},
      {"<a><b/><b></b><c/>", "+a =b +b -b =c"},
      {"<a><b x='1'y='2'/><c/></a>", "+a"},
  };
  for (const auto& [text, expected] : cases) {
    EventReader reader(text);
    EXPECT_EQ(trace(text), expected) << text;
  }
}

TEST(EventReader, ReportsDamage) {
  // The answer is available before the first call of next().
  EXPECT_FALSE(EventReader("<a/>").damaged());
  EXPECT_TRUE(EventReader("<a>").damaged());
}

TEST(EventReader, DeepNestingDoesNotExhaustTheStack) {
  constexpr int depth = 1'000'000;
  std::string text;
  for (int level = 0; level < depth; ++level) text += "<a>";
  text += "x";
  for (int level = 0; level < depth; ++level) text += "</a>";
  EventReader reader(text);
  std::size_t events = 0;
  while (reader.next()) ++events;
  // A million starts, one text and a million ends: 2,000,001 events.
  EXPECT_EQ(events, 2u * depth + 1);

  text.resize(text.size() - 4);  // one end tag short: the outermost element stays open
  EventReader damaged(text);
  events = 0;
  while (damaged.next()) ++events;
  EXPECT_EQ(events, 1u * depth + 1 + (depth - 1));
}

TEST(Attributes, RawValuesByLocalName) {
  pugi::xml_document document;
  // Passing this flag alone turns off pugixml's default decoding of escapes, so attribute values
  // stay as written.
  ASSERT_TRUE(document.load_string("<e w:val=\"x &amp; y &foo;\" r:embed=\"rId1\" val=\"second\"/>",
                                   pugi::parse_ws_pcdata));
  const pugi::xml_node element = document.first_child();
  // Both w:val and val have this local name, and the first in the element wins.
  EXPECT_EQ(attribute_by_local_name(element, "val"), "x &amp; y &foo;");
  EXPECT_FALSE(attribute_by_local_name(element, "descr"));
  EXPECT_EQ(relationship_attribute(element, "r:embed", ":embed"), "rId1");
  EXPECT_FALSE(relationship_attribute(element, "r:id", ":id"));
  EXPECT_EQ(local_name("w:p"), "p");
  // The split is at the first colon, so the rest may contain another.
  EXPECT_EQ(local_name("a:b:c"), "b:c");
  EXPECT_EQ(local_name("p"), "p");
}

TEST(ResolveReferences, PredefinedAndCharacterReferencesOnly) {
  EXPECT_EQ(resolve_references("&lt;&gt;&amp;&apos;&quot;"), "<>&'\"");
  // XML allows only a lower-case x in hexadecimal references. The third one therefore fails, and
  // the two good ones before it are lost with it.
  EXPECT_EQ(resolve_references("&#233;&#xE9;&#XE9;"), std::nullopt);
  EXPECT_EQ(resolve_references("&#233;&#xe9;"), "\u00E9\u00E9");
  EXPECT_EQ(resolve_references("&nbsp;"), std::nullopt);
  // One past the highest Unicode code point, 10FFFF.
  EXPECT_EQ(resolve_references("&#x110000;"), std::nullopt);
  EXPECT_EQ(resolve_references("plain"), "plain");
}

}  // namespace
}  // namespace tovrel::xml
