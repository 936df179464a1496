// Random path-like texts through every path and URL function: nothing may read out
// of bounds (run under the asan preset), the narrow and wide forms must agree, and
// the split functions must put the path back together.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/fileurl.h"
#include "common/paths.h"
#include "common/text.h"

namespace {

using kx::PathStyle;

// Strings together zero to ten random tokens for each of 4000 texts. The tokens mix separators,
// dots, drive marks, whole and broken escapes and multi-byte characters, so chance joins give
// forms no table lists, such as "%" followed by "a" or a drive letter in mid-path.
std::vector<std::string> RandomPaths() {
  static const char* const tokens[] = {
      "\\", "/", ".", "..", ":", "|", "%", "%2", "%2F", "%5c", "%C3", "%A9", "%E9", "%00",
      "%zz", "file", "file:", "file:///", "file:\\\\", "localhost", "C", "a", "Z", " ",
      "\t", "\xC3\xA9", "\xF0\x9F\x90\x8D", "py", "\\\\host\\",
  };
  // The fixed seed repeats the same texts on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(tokens) - 1), len(0, 10);
  std::vector<std::string> out;
  for (int i = 0; i < 4000; ++i) {
    std::string s;
    for (std::size_t n = len(rng); n > 0; --n) s += tokens[pick(rng)];
    out.push_back(s);
  }
  return out;
}

template <class F>
void Agree(F f, const std::string& in, const char* what) {
  // The generic lambda picks the overload by the view's type. The wide temporary dies at the end
  // of its statement, so f has to return text that owns its characters.
  const auto narrow = f(std::string_view(in));
  const auto wide = f(std::u16string_view(kx::AnsiToWide(in)));
  ASSERT_EQ(kx::WideToAnsi(wide), narrow) << what << " of \"" << in << '"';
}

TEST(PathConsistency, NarrowAndWideAgreeAndPartsRejoin) {
  const std::string folders[] = {"C:\\Work\\proj\\", "/home/u/proj/"};
  for (const PathStyle s : {PathStyle::Windows, PathStyle::Posix}) {
    for (const std::string& p : RandomPaths()) {
      Agree([s](auto x) { return kx::NormalizePath(x, s); }, p, "NormalizePath");
      Agree([s](auto x) { return kx::FileUrlToPath(x, s); }, p, "FileUrlToPath");
      Agree([s](auto x) { return kx::PathToFileUrl(x, s); }, p, "PathToFileUrl");
      Agree([](auto x) { return kx::PercentDecode(x); }, p, "PercentDecode");
      for (const std::string& f : folders) {
        const std::string narrow = kx::StoredItemPath(f, p, s);
        const std::u16string wide = kx::StoredItemPath(kx::AnsiToWide(f), kx::AnsiToWide(p), s);
        ASSERT_EQ(kx::WideToAnsi(wide), narrow) << "StoredItemPath of \"" << p << '"';
      }
      // Nothing may be lost or doubled at a cut, whatever the input: directory plus name is the
      // path again, and stem plus extension is the name again.
      const std::string dir = kx::DriveAndDirectory(p, s), name = kx::FileName(p, s);
      ASSERT_EQ(dir + name, p);
      ASSERT_EQ(kx::FileStem(p, s) + kx::FileExtension(p, s), name);
      ASSERT_EQ(kx::IsRelativePath(p, s), kx::IsRelativePath(kx::AnsiToWide(p), s));
    }
  }
}

}  // namespace
