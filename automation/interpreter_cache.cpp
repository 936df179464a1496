/*
 * Keeps, per user, a registry record of which executable a wrapper script ends up running.
 * RememberInterpreter checks a reported executable and stores one value, named after the wrapper's
 * path, that holds both paths and both identities. RememberedInterpreter takes both identities
 * again and returns the executable only if everything still matches, else the configured path.
 * Registry errors that arrive as exceptions are swallowed, so they cost a slower start and not a
 * failed one.
 */
#include "automation/interpreter_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/win/path_search.h"
#include "platform/win/registry.h"

namespace kx::automation {
namespace {

constexpr char kRememberedKey[] = "SOFTWARE\\Mavrel\\Kestrix\\ResolvedInterpreters";

// Device, inode, size and modification time: a file replaced or edited reads differently.
std::string Identity(const std::filesystem::path& file) {
  struct stat st {};
  // Gives an empty string for a missing file or anything but a regular file, such as a directory.
  // A 5120-byte file might read "2049:131:5120:1700000000.000000042".
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  char text[128];
  std::snprintf(text, sizeof text, "%llu:%llu:%lld:%lld.%09ld", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
  return text;
}

// A file that cannot be read or has fewer than two bytes counts as no script.
bool IsScript(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[2] = {};
  return in.read(head, 2) && head[0] == '#' && head[1] == '!';
}

// The file the configured name starts; empty when there is none.
std::filesystem::path Located(const std::filesystem::path& configured) {
  auto found = win::FindOnPath(configured.string());
  return found ? *found : std::filesystem::path();
}

// One entry: the wrapper's path and identity, then the executable's path and identity.
struct Entry {
  std::string wrapper, wrapperId, target, targetId;
};

std::string Join(const Entry& e) { return e.wrapper + '\n' + e.wrapperId + '\n' + e.target + '\n' + e.targetId; }

std::optional<Entry> Split(const std::string& text) {
  Entry e;
  std::string* fields[] = {&e.wrapper, &e.wrapperId, &e.target, &e.targetId};
  std::size_t at = 0;
  for (std::string* f : fields) {
    // After the last line `at` is one past the end, so a text with too few lines is refused.
    // "a\nb" gives two fields and leaves `at` at 4 with size 3, so the third field fails.
    if (at > text.size()) return std::nullopt;
    std::size_t nl = text.find('\n', at);
    *f = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() + 1 : nl + 1;
  }
  return e;
}

}  // namespace

std::filesystem::path RememberedInterpreter(const std::filesystem::path& configured) {
  const std::filesystem::path wrapper = Located(configured);
  if (wrapper.empty()) return configured;
  try {
    // An entry is checked against the files as they are now; the empty test on targetId keeps a
    // vanished target from matching an empty stored identity.
    auto stored = win::registry::GetString(win::Hive::CurrentUser, kRememberedKey, wrapper.string());
    if (!stored) return configured;
    auto e = Split(*stored);
    // Value names compare without case; paths do not.
    if (!e || e->wrapper != wrapper.string() || e->wrapperId != Identity(wrapper) || e->targetId.empty() ||
        e->targetId != Identity(e->target))
      return configured;
    return e->target;
  } catch (const std::exception&) {
    return configured;
  }
}

void RememberInterpreter(const std::filesystem::path& configured, const std::string& executable) {
  if (executable.empty()) return;
  const std::filesystem::path wrapper = Located(configured);
  const std::filesystem::path target(executable);
  // The target must not be a script itself, or the shortcut would only lead to another wrapper.
  if (wrapper.empty() || !target.is_absolute() || !IsScript(wrapper) || IsScript(target)) return;
  std::error_code ec;
  // The paths may differ and still name one file, for instance through a symbolic link; there is
  // then nothing to shorten.
  if (std::filesystem::equivalent(wrapper, target, ec) || ::access(target.c_str(), X_OK) != 0) return;
  Entry e{wrapper.string(), Identity(wrapper), target.string(), Identity(target)};
  if (e.wrapperId.empty() || e.targetId.empty()) return;
  try {
    const std::string text = Join(e);
    // Children report their executable at each creation through the configured path, so an
    // unchanged entry is not written again.
    if (win::registry::GetString(win::Hive::CurrentUser, kRememberedKey, e.wrapper) == text) return;
    win::registry::SetValue(win::Hive::CurrentUser, kRememberedKey, e.wrapper, text);
  } catch (const std::exception&) {
    // Not remembered: the next start goes through the wrapper again.
  }
}

void ForgetInterpreter(const std::filesystem::path& configured) {
  const std::filesystem::path wrapper = Located(configured);
  if (wrapper.empty()) return;
  try {
    win::registry::DeleteValue(win::Hive::CurrentUser, kRememberedKey, wrapper.string());
  } catch (const std::exception&) {
  }
}

}  // namespace kx::automation
