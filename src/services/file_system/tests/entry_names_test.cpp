/*
 * Checks name_fault against a table of names, each with the fault it should give or none.
 */
#include "services/file_system/entry_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessoly {
namespace {

TEST(EntryNames, FindsTheFirstFaultOfANameOrNone) {
  struct Case {
    std::string name;
    std::optional<NameFault> fault;
  };
  // Where several faults fit, a row fixes which one wins: ".." also begins with a dot but counts
  // as only dots and blanks, and "\t\n" consists of control characters but counts as empty.
  const Case cases[] = {
      {"notes", std::nullopt},
      {" spaced ", std::nullopt},
      {"a.b", std::nullopt},
      {"draft.", std::nullopt},
      {"R\u00e9sum\u00e9", std::nullopt},
      {"\u00c2\u00a0", std::nullopt},      // 0xC3 0x82 0xC2 0xA0: 0xC2 leads a character past the C1 codes
      {"", NameFault::Empty},
      {" ", NameFault::Empty},
      {"\t\n", NameFault::Empty},
      {".", NameFault::OnlyDotsAndBlanks},
      {"..", NameFault::OnlyDotsAndBlanks},
      {" . ", NameFault::OnlyDotsAndBlanks},
      {".hidden", NameFault::StartsWithDot},
      {"...more", NameFault::StartsWithDot},
      {"a\nb", NameFault::ControlCharacter},
      {"tab\there", NameFault::ControlCharacter},
      {"bell\x07", NameFault::ControlCharacter},
      {"del\x7f", NameFault::ControlCharacter},
      {"c1 \u0085 next line", NameFault::ControlCharacter},
      {std::string("x") + '\0' + "y", std::nullopt},  // the path checks refuse it
  };
  for (const auto& c : cases) {
    // The name is printed on failure, since each row fails at this same line.
    EXPECT_EQ(name_fault(c.name), c.fault) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace tessoly
