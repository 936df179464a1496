#pragma once
// UTF-8 <-> UTF-16, the "ANSI code page" of this platform. Both directions accept
// any input: a malformed sequence (bad lead byte, truncated or overlong sequence,
// encoded surrogate, value above U+10FFFF, unpaired surrogate) becomes U+FFFD,
// one replacement per maximal ill-formed subpart, as the Unicode standard advises.
#include <cstddef>
#include <string>
#include <string_view>

namespace win {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// How many leading bytes of `utf8` end on a whole character: a character cut off at
// the end (the rest still to come from a pipe or socket) is left out.
std::size_t CompleteUtf8Prefix(std::string_view utf8);

}  // namespace win
