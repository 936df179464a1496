#pragma once
// The bytes of the older sectioned project format (see docs/sectioned-file-format.md):
// a header line, then one line per entry; sections nest.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::host {

struct SectionEntry {
  enum Kind { Text, Number, Section } kind = Text;
  std::string name;   // UTF-8
  std::string text;   // Text
  std::int32_t number = 0;  // Number
  std::vector<SectionEntry> entries;  // Section
};

struct SectionedFile {
  std::uint32_t formatIndex = 0;
  std::vector<SectionEntry> entries;  // the top level, in file order
};

// The file's content, or nothing with `error` saying where it is malformed.
std::optional<SectionedFile> ParseSectionedFile(std::string_view bytes, std::string* error = nullptr);
std::string FormatSectionedFile(const SectionedFile& file);

}  // namespace kx::host
