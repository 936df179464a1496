/*
 * Derives Windows-style file attributes, sizes and times from stat, and packs local times into DOS
 * date and time words and back. Failures come back as nullopt or false. Because stat follows
 * symbolic links, the mode, size and time are those of the target, while the hidden attribute
 * comes from the name in the given path.
 */
#include "platform/win/fileinfo.h"

#include <sys/stat.h>

namespace win {
namespace {

std::optional<struct stat> Stat(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

}  // namespace

std::optional<std::uint32_t> GetFileAttributes(const std::filesystem::path& path) {
  auto st = Stat(path);
  if (!st) return std::nullopt;
  std::uint32_t attrs = 0;
  if (S_ISDIR(st->st_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
  // Judged by the owner's write bit alone, not by whether this process may write.
  if (!(st->st_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  std::string name = path.filename().string();
  // The names "." and ".." are not hidden, but ".git" is.
  if (name.size() > 1 && name[0] == '.' && name != "..") attrs |= FILE_ATTRIBUTE_HIDDEN;
  return attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
}

bool SetReadOnly(const std::filesystem::path& path, bool read_only) {
  auto st = Stat(path);
  if (!st) return false;
  mode_t mode = st->st_mode & 07777;
  // Setting clears all three write bits and clearing restores just the owner's: 0664 becomes 0444,
  // then 0644.
  mode = read_only ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return ::chmod(path.c_str(), mode) == 0;
}

bool IsReadOnly(const std::filesystem::path& path) {
  auto attrs = GetFileAttributes(path);
  return attrs && (*attrs & FILE_ATTRIBUTE_READONLY);
}

bool FileExists(const std::filesystem::path& path) { return Stat(path).has_value(); }

bool IsDirectory(const std::filesystem::path& path) {
  auto st = Stat(path);
  return st && S_ISDIR(st->st_mode);
}

std::optional<std::uint64_t> FileSize(const std::filesystem::path& path) {
  auto st = Stat(path);
  if (!st || S_ISDIR(st->st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st->st_size);
}

std::optional<std::time_t> FileWriteTime(const std::filesystem::path& path) {
  auto st = Stat(path);
  if (!st) return std::nullopt;
  return st->st_mtime;
}

std::optional<DosDateTime> ToDosDateTime(std::time_t t) {
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return std::nullopt;
  int year = tm.tm_year + 1900;
  // The year has seven bits, so 1980 + 127 is the last one that fits.
  if (year < 1980 || year > 2107) return std::nullopt;
  DosDateTime dos;
  // 15 March 2024 packs as 44, 3 and 15, giving 0x586F.
  dos.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // tm_sec may be 60 in a leap second; DOS tops out at 58.
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  // Seconds are stored in steps of two: 13:45:31 becomes 0x6DAF and reads back as 13:45:30.
  dos.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
  return dos;
}

std::optional<std::time_t> FromDosDateTime(DosDateTime dos) {
  int day = dos.date & 0x1F, month = (dos.date >> 5) & 0x0F, year = (dos.date >> 9) + 1980;
  int sec = (dos.time & 0x1F) * 2, min = (dos.time >> 5) & 0x3F, hour = dos.time >> 11;
  // The bit fields can hold more than a calendar allows, such as month 15 or second 62.
  if (day < 1 || day > 31 || month < 1 || month > 12 || sec > 58 || min > 59 || hour > 23) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // Lets mktime work out whether daylight saving time applied, which the DOS form does not record.
  tm.tm_isdst = -1;
  std::time_t t = ::mktime(&tm);
  // mktime silently rolls 31 February into March; such a date is not valid.
  if (t == static_cast<std::time_t>(-1) || tm.tm_mday != day || tm.tm_mon != month - 1) return std::nullopt;
  return t;
}

std::optional<DosDateTime> FileDosDateTime(const std::filesystem::path& path) {
  auto t = FileWriteTime(path);
  if (!t) return std::nullopt;
  return ToDosDateTime(*t);
}

}  // namespace win
