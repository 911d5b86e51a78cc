/*
 * Checks parse_export_images on its own, without an app or a dialog: JSON text is parsed, handed
 * over, and either the resulting list or the full error message is compared.
 */
#include "commands/import_export/export_images.hpp"

#include <gtest/gtest.h>

namespace tessoly {
namespace {

using ferlune::ExportImage;

TEST(ExportImages, AcceptedForms) {
  struct Case {
    const char* json;
    std::vector<ExportImage> expected;
  };
  // Key order and extra keys make no difference, and both record forms may be mixed in one list. A
  // number written as 3.0 or 1e2 is accepted because its value is whole.
  const std::vector<Case> cases = {
      {"[]", {}},
      {R"([{"data":"QQ==","width":400,"height":300}])", {{"QQ==", 400, 300}}},
      {R"([{"height":2,"data":"","width":1,"extra":[1,2]}])", {{"", 1, 2}}},
      {R"([["QQ==",0,4294967295]])", {{"QQ==", 0, 4294967295u}}},
      {R"([{"data":"a","width":3.0,"height":1e2}])", {{"a", 3, 100}}},
      {R"([["a",1,2],{"data":"b","width":3,"height":4}])", {{"a", 1, 2}, {"b", 3, 4}}},
  };
  for (const auto& c : cases) {
    const auto images = parse_export_images(nlohmann::json::parse(c.json));
    // Stops before the dereference below, which needs a parsed list.
    ASSERT_TRUE(images) << c.json << ": " << images.error().message_text();
    EXPECT_EQ(*images, c.expected) << c.json;
  }
}

TEST(ExportImages, RefusedFormsNameTheRecord) {
  struct Case {
    const char* json;
    const char* what;
  };
  // The first bad record decides the message, and its index counts from 0: a good record followed
  // by a negative width reports element 1. For the array form the record's name gains "with 3
  // elements", also when a single field is wrong.
  const std::vector<Case> cases = {
      {"null", "expected an array, found null"},
      {R"({"data":"a"})", "expected an array, found an object"},
      {R"(["a"])", "expected struct ExportImage, found a string (element 0)"},
      {R"([{"data":"a","width":1}])", "struct ExportImage missing required key height (element 0)"},
      {R"([["a",1]])", "expected struct ExportImage with 3 elements, found an array of 2 (element 0)"},
      {R"([["a",1,2,3]])", "expected struct ExportImage with 3 elements, found an array of 4 (element 0)"},
      {R"([{"data":1,"width":1,"height":1}])", "expected a string for data of struct ExportImage, found 1 (element 0)"},
      {R"([["a",1,2],{"data":"a","width":-1,"height":1}])",
       "expected a whole number from 0 to 4294967295 for width of struct ExportImage, found -1 (element 1)"},
      {R"([{"data":"a","width":1,"height":1.5}])",
       "expected a whole number from 0 to 4294967295 for height of struct ExportImage, found 1.5 (element 0)"},
      {R"([["a",4294967296,1]])",
       "expected a whole number from 0 to 4294967295 for width of struct ExportImage with 3 elements, found 4294967296 (element 0)"},
      {R"([["a","1",1]])",
       "expected a whole number from 0 to 4294967295 for width of struct ExportImage with 3 elements, found a string (element 0)"},
  };
  for (const auto& c : cases) {
    const auto images = parse_export_images(nlohmann::json::parse(c.json));
    ASSERT_FALSE(images) << c.json;
    // The prefix is the same for every refusal, so the table holds only what follows it.
    EXPECT_EQ(images.error().message_text(),
              std::string("invalid args `images` for command `export_docx`: ") + c.what);
  }
}

}  // namespace
}  // namespace tessoly
