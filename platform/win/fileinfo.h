#pragma once
// File attributes and times as the system reports them.
//
// Read-only: a file is read-only when its owner may not write it (no S_IWUSR).
// Setting read-only removes every write bit; clearing it gives the owner the
// write bit back (group and others stay as they are).
//
// DOS dates are local wall-clock time (the TZ of this process), as a file time
// first turned into local time and then into DOS form. Two-second resolution:
// odd seconds are cut down. Only 1980-01-01 to 2107-12-31 can be expressed.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

namespace win {

// FILE_ATTRIBUTE_* values.
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// nullopt when nothing is there. Hidden means the name begins with a dot; Normal is
// given only when no other attribute applies.
std::optional<std::uint32_t> GetFileAttributes(const std::filesystem::path& path);
// False when the file is missing or its mode cannot be changed.
bool SetReadOnly(const std::filesystem::path& path, bool read_only);
bool IsReadOnly(const std::filesystem::path& path);

// Anything at the path (file, directory, device), following symlinks.
bool FileExists(const std::filesystem::path& path);
bool IsDirectory(const std::filesystem::path& path);
std::optional<std::uint64_t> FileSize(const std::filesystem::path& path);
// Last write time, in seconds since the epoch.
std::optional<std::time_t> FileWriteTime(const std::filesystem::path& path);

struct DosDateTime {
  std::uint16_t date = 0;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
  std::uint16_t time = 0;  // bits 15-11 hour, 10-5 minute, 4-0 second / 2
  bool operator==(const DosDateTime&) const = default;
};

// nullopt outside the years DOS dates can hold.
std::optional<DosDateTime> ToDosDateTime(std::time_t t);
// nullopt for fields out of range (month 0 or 13, second 60, ...).
std::optional<std::time_t> FromDosDateTime(DosDateTime dos);
std::optional<DosDateTime> FileDosDateTime(const std::filesystem::path& path);

}  // namespace win
