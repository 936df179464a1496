// File URLs to paths and back, and the path rules of items and launches, in both
// path styles; narrow and wide text must give the same answers.
#include "common/fileurl.h"
#include "common/paths.h"
#include "common/text.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kx;

namespace {

// The same rule on UTF-8 and on UTF-16 text agrees (for valid UTF-8 input).
template <typename Narrow, typename Wide>
void Agree(const char* what, std::string_view in, Narrow narrow, Wide wide) {
  std::string n = narrow(in);
  std::string w = WideToAnsi(wide(AnsiToWide(in)));
  if (n != w) kxfuzz::Finding(what, "narrow '" + n + "' wide '" + w + "' for '" + std::string(in) + "'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = kxfuzz::Text(data, size);
  // Up to the first line feed: a folder; the rest: a path in it.
  std::size_t cut = text.find('\n');
  std::string_view folder = cut == std::string_view::npos ? std::string_view() : text.substr(0, cut);
  std::string_view path = cut == std::string_view::npos ? text : text.substr(cut + 1);
  const bool utf8 = WideToAnsi(AnsiToWide(text)) == text;
  for (PathStyle style : {PathStyle::Windows, PathStyle::Posix}) {
    std::string p = FileUrlToPath(path, style);
    PathToFileUrl(p, style);
    PrefixFileUrl(p, style);
    std::string n = NormalizePath(path, style);
    IsRelativePath(path, style);
    StoredItemPath(folder, path, style);
    ResolveStoredItemPath(folder, path, true, style);
    ResolvePath(folder, path, style);
    FileStem(path, style);
    FileExtension(path, style);
    DriveAndDirectory(path, style);
    ModuleFileCandidates(path, style);
    IsValidItemName(path, style);
    if (!utf8) continue;
    Agree("FileUrlToPath", path, [&](std::string_view s) { return FileUrlToPath(s, style); },
          [&](std::u16string_view s) { return FileUrlToPath(s, style); });
    Agree("PathToFileUrl", path, [&](std::string_view s) { return PathToFileUrl(s, style); },
          [&](std::u16string_view s) { return PathToFileUrl(s, style); });
    Agree("NormalizePath", path, [&](std::string_view s) { return NormalizePath(s, style); },
          [&](std::u16string_view s) { return NormalizePath(s, style); });
    Agree("PercentDecode", path, [&](std::string_view s) { return PercentDecode(s); },
          [&](std::u16string_view s) { return PercentDecode(s); });
    Agree("StoredItemPath", path,
          [&](std::string_view s) { return StoredItemPath(folder, s, style); },
          [&](std::u16string_view s) { return StoredItemPath(AnsiToWide(folder), s, style); });
    Agree("ResolveStoredItemPath", path,
          [&](std::string_view s) { return ResolveStoredItemPath(folder, s, true, style); },
          [&](std::u16string_view s) { return ResolveStoredItemPath(AnsiToWide(folder), s, true, style); });
    KXFUZZ_CHECK(IsRelativePath(path, style) == IsRelativePath(AnsiToWide(path), style));
  }
  return 0;
}
