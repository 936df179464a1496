#pragma once
// Small text helpers shared by every component: conversion between wide text
// (UTF-16, what the packages and the engine hold) and the ANSI code page (UTF-8
// on this platform), ASCII case folding, trimming and splitting.
//
// Every function comes in a narrow (std::string) and a wide (std::u16string)
// form. None of them throws on malformed input: bad UTF-8 and lone surrogates
// become U+FFFD in the conversions and pass through the other helpers untouched.
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// --- Code page conversion --------------------------------------------------

// ANSI (UTF-8) to UTF-16. Invalid byte sequences become U+FFFD.
std::u16string AnsiToWide(std::string_view ansi);
// UTF-16 to ANSI (UTF-8). Unpaired surrogates become U+FFFD.
std::string WideToAnsi(std::u16string_view wide);

// Code units taken by the first character: a whole UTF-8 sequence or surrogate
// pair, else 1 (0 for empty text). Rules that look at "the second character"
// use it so narrow and wide text answer alike.
std::size_t FirstCharLength(std::string_view s);
std::size_t FirstCharLength(std::u16string_view s);

// --- ASCII case ------------------------------------------------------------
// Only A-Z and a-z are folded; every other character (non-ASCII included) is
// compared and copied as it is. Paths and names of this system compare that way.

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char16_t AsciiLower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
constexpr char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

std::string AsciiLower(std::string_view s);
std::u16string AsciiLower(std::u16string_view s);
std::string AsciiUpper(std::string_view s);
std::u16string AsciiUpper(std::u16string_view s);

// <0, 0 or >0 like strcmp, ignoring ASCII case; a proper prefix sorts first.
int CompareIgnoreCase(std::string_view a, std::string_view b);
int CompareIgnoreCase(std::u16string_view a, std::u16string_view b);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix);
bool StartsWithIgnoreCase(std::u16string_view s, std::u16string_view prefix);
bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix);
bool EndsWithIgnoreCase(std::u16string_view s, std::u16string_view suffix);

// --- Trimming --------------------------------------------------------------

// Removes leading and trailing blanks (space and tab).
std::string_view TrimBlanks(std::string_view s);
std::u16string_view TrimBlanks(std::u16string_view s);
// Removes leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view Trim(std::string_view s);
std::u16string_view Trim(std::u16string_view s);

// --- Splitting and replacing -----------------------------------------------

// Every piece between separators, empty ones included: "a;;b" gives a, "", b;
// an empty text gives one empty piece.
std::vector<std::string> Split(std::string_view s, char sep);
std::vector<std::u16string> Split(std::u16string_view s, char16_t sep);

// Pieces between separators with empty ones dropped, so a run of separators
// counts as one: "\n\na\n\nb\n" split at '\n' gives a, b.
std::vector<std::string> SplitNonEmpty(std::string_view s, char sep);
std::vector<std::u16string> SplitNonEmpty(std::u16string_view s, char16_t sep);

// The text before and after the first separator; without one, the whole text is
// `before`, `after` is empty and `found` is false. Views into the argument.
template <class Char>
struct SplitHalves {
  std::basic_string_view<Char> before;
  std::basic_string_view<Char> after;
  bool found = false;
};
SplitHalves<char> SplitAtFirst(std::string_view s, char sep);
SplitHalves<char16_t> SplitAtFirst(std::u16string_view s, char16_t sep);

// Every occurrence of `from` (exact, left to right, not overlapping) replaced by
// `to`. An empty `from` leaves the text as it is.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
std::u16string ReplaceAll(std::u16string_view s, std::u16string_view from,
                          std::u16string_view to);

}  // namespace kx
