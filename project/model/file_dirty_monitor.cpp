/*
 * Keeps one dirty flag per path, behind a mutex, in a monitor shared by the whole process and made
 * by the first FileDirtyMonitor call.
 */
#include "project/model/file_dirty_monitor.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/object.h"

namespace kx::project {

namespace {

class CFileDirtyMonitor : public com::Object<IFileIsDirtyMonitor> {
 public:
  HRESULT MarkDirty(LPCOLESTR path) override { return Set(path, true); }
  HRESULT MarkClean(LPCOLESTR path) override { return Set(path, false); }
  HRESULT IsDirty(LPCOLESTR path, BOOL* dirty) override {
    if (!path || !dirty) return E_POINTER;
    std::lock_guard lock(mutex_);
    // emplace leaves a known path's flag alone and stores true for a new one, so asking also adds
    // an entry that stays dirty until MarkClean.
    auto [it, added] = flags_.emplace(std::u16string(com::OleStrView(path)), true);
    *dirty = it->second ? TRUE : FALSE;
    return S_OK;
  }

 private:
  HRESULT Set(LPCOLESTR path, bool value) {
    if (!path) return E_POINTER;
    std::lock_guard lock(mutex_);
    // The path text is the key as given, so two spellings of one file, even in case alone, have
    // separate flags.
    flags_[std::u16string(com::OleStrView(path))] = value;
    return S_OK;
  }
  std::mutex mutex_;  // the language service's threads mark files too
  std::map<std::u16string, bool> flags_;
};

}  // namespace

com::ComPtr<IFileIsDirtyMonitor> FileDirtyMonitor() {
  static std::mutex m;
  static com::ComPtr<IFileIsDirtyMonitor> monitor;
  std::lock_guard lock(m);
  if (!monitor) monitor = com::Make<CFileDirtyMonitor>();
  return monitor;
}

}  // namespace kx::project
