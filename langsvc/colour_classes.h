#pragma once
// The Python language's colour classes and the fixed table that maps each
// style code of the styling component to one of them.
#include <array>
#include <cstdint>

#include "platform/vsip/colorizer.h"

namespace kx::langsvc {

struct ColorClass {
  const char16_t* displayName;
  COLORINDEX foreground;
  COLORINDEX background;
  DWORD fontFlags;
};

// Classes 1 to 9; attribute 0 is plain text and has no class.
inline constexpr int kColorClassCount = 9;
inline constexpr std::array<ColorClass, kColorClassCount + 1> kColorClasses = {{
    {nullptr, CI_USERTEXT_FG, CI_USERTEXT_BK, 0},
    {u"Keyword", CI_BLUE, CI_USERTEXT_BK, 0},
    {u"Comment", CI_DARKGREEN, CI_USERTEXT_BK, 0},
    {u"Identifier", CI_USERTEXT_FG, CI_USERTEXT_BK, 0},
    {u"String", CI_USERTEXT_FG, CI_USERTEXT_BK, 0},
    {u"Number", CI_USERTEXT_FG, CI_USERTEXT_BK, 0},
    {u"Triple quote", CI_USERTEXT_FG, CI_USERTEXT_BK, 0},
    {u"Class name", CI_DARKGREEN, CI_USERTEXT_BK, 0},
    {u"Function name", CI_BLUE, CI_USERTEXT_BK, 0},
    {u"Operator", CI_USERTEXT_FG, CI_USERTEXT_BK, 0},
}};

// Colour class of each style code 0 to 13.
inline constexpr std::array<std::uint8_t, 14> kStyleColorClass = {
    0,  // 0 whitespace and other
    2,  // 1 comment
    5,  // 2 number
    4,  // 3 double-quoted string
    4,  // 4 single-quoted string
    1,  // 5 keyword
    6,  // 6 triple single-quoted string
    6,  // 7 triple double-quoted string
    7,  // 8 class name
    8,  // 9 function name
    9,  // 10 operator
    3,  // 11 identifier
    2,  // 12 block comment
    4,  // 13 string open at the end of the line
};

// The colour class of a style code; codes outside the table are plain.
constexpr std::uint8_t ColorClassOf(std::uint8_t style) {
  return style < kStyleColorClass.size() ? kStyleColorClass[style] : 0;
}

}  // namespace kx::langsvc
