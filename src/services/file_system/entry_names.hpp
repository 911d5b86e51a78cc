#pragma once
// What a name typed for a new or renamed file or folder may be: a name the tree lists and a
// user can read back, never one that hides the entry or names another.

#include <optional>
#include <string_view>

namespace tessoly {

enum class NameFault {
  Empty,              // nothing but blanks
  OnlyDotsAndBlanks,  // "..", ". .": "." and ".." name folders that exist already
  StartsWithDot,      // hidden: the tree never lists it
  ControlCharacter,   // a line feed, tab or other control code the tree cannot show
};

// The first fault of `name`, in the order of NameFault; none for a usable name. A NUL is left
// to the path checks, which refuse it in every path.
std::optional<NameFault> name_fault(std::string_view name);

}  // namespace tessoly
