#pragma once
// The Python lexer: one style byte per character of a line, and the lexer
// state carried from the end of one line into the next.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kx::style {

// Style codes written per character.
enum Style : std::uint8_t {
  kDefault = 0,       // whitespace and anything not otherwise styled
  kComment = 1,       // "#" comment to the end of the line
  kNumber = 2,
  kString = 3,        // "..."
  kCharacter = 4,     // '...'
  kKeyword = 5,
  kTriple = 6,        // '''...'''
  kTripleDouble = 7,  // """..."""
  kClassName = 8,     // the name after `class`
  kDefName = 9,       // the name after `def`
  kOperator = 10,
  kIdentifier = 11,
  kCommentBlock = 12,  // "##" comment
  kStringEol = 13,     // a string still open at the end of its line
};
constexpr int kStyleCount = 14;

// Line states: the style in effect at the end of the line. kDefault for a
// line that ends in code, kString/kCharacter when a backslash carries a
// one-quote string into the next line, kTriple/kTripleDouble when the next
// line starts inside a triple-quoted string.
constexpr int kStartState = kDefault;

// Styles text[0, n) starting in `state` (the previous line's end state);
// writes n bytes to styles and returns this line's end state. The text holds
// no line-end characters. Instantiated for UTF-8 bytes and UTF-16 units.
template <class Char>
int LexLine(const Char* text, std::size_t n, int state, std::uint8_t* styles);

extern template int LexLine<char>(const char*, std::size_t, int, std::uint8_t*);
extern template int LexLine<char16_t>(const char16_t*, std::size_t, int, std::uint8_t*);

// True when the identifier is one of the current Python's keywords.
bool IsKeyword(std::string_view word);
bool IsKeyword(std::u16string_view word);

// The Python version whose keyword list the lexer was built with.
const char* KeywordSourceVersion();

// The character written for a style code by the text dumps: 0-9 then a-d.
constexpr char StyleChar(std::uint8_t style) {
  return style < 10 ? char('0' + style) : char('a' + (style - 10));
}

}  // namespace kx::style
