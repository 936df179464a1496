#pragma once
// The clipboard of this process: data by format number, replaced as a whole.
#include <cstdint>
#include <optional>
#include <string>

namespace win {

inline constexpr std::uint32_t CF_TEXT = 1;         // one byte per character
inline constexpr std::uint32_t CF_UNICODETEXT = 13;  // UTF-16 code units, as bytes

namespace clipboard {

// Empties the clipboard and puts the data there under that format.
void SetData(std::uint32_t format, std::string bytes);
// Adds a format to what is there.
void AddData(std::uint32_t format, std::string bytes);
std::optional<std::string> GetData(std::uint32_t format);
void Empty();

}  // namespace clipboard
}  // namespace win
