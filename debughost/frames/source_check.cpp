#include "debughost/frames/source_check.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/fileurl.h"
#include "common/text.h"
#include "platform/com/bstr.h"
#include "platform/win/tempdir.h"
#include "requester/irequester.h"

namespace debughost {
namespace {

// The text after the last separator of either style (a remote program may report
// Windows paths).
std::string BaseName(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A base name that would step out of the directory (or name none) is replaced, so
// the copy always lands inside it.
std::string SafeFileName(const std::string& base) {
  if (base.empty() || base == "." || base == "..") return "source.py";
  return base;
}

std::string FetchSource(IRequester* requester, const std::string& path) {
  if (!requester) return {};
  kx::com::Bstr url = kx::com::Bstr::FromUtf8(kx::PathToFileUrl(path));
  kx::com::Bstr source;
  if (FAILED(requester->getSourceCode(url, source.Put()))) return {};
  return kx::WideToAnsi(source.View());
}

// Writes a new file beside the final name and renames it over that name, so a
// reader never sees half a file.
void WriteReplacing(const std::filesystem::path& dir, const std::string& name,
                    const std::string& text) {
  win::TempFile temp = win::CreateTempFile(".src-", ".tmp", dir);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(temp.fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  std::error_code ec;
  std::filesystem::rename(temp.path, dir / name, ec);
  if (ec) std::filesystem::remove(temp.path, ec);
}

}  // namespace

std::string CheckFrameSource(IRequester* requester, std::vector<SourceCacheEntry>& cache,
                             const std::string& path) {
  std::error_code ec;
  if (!path.empty() && std::filesystem::exists(path, ec)) return path;

  std::string base = BaseName(path);
  for (const SourceCacheEntry& entry : cache)
    if (entry.baseName == base) return entry.tempPath;

  std::string text = FetchSource(requester, path);
  std::string name = SafeFileName(base);
  std::string tempPath;
  try {
    std::filesystem::path dir = win::PrivateTempDir();
    tempPath = (dir / name).string();
    WriteReplacing(dir, name, text);
  } catch (const std::exception&) {
    // No private directory or no file: the frame keeps the path; it cannot be opened.
    if (tempPath.empty()) tempPath = (std::filesystem::temp_directory_path(ec) / name).string();
  }
  cache.push_back({base, tempPath});
  return tempPath;
}

}  // namespace debughost
