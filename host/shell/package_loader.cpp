/*
 * Goes from a GUID to a package object by way of the registry and the dynamic linker.
 * CreatePackageObject reads the library's path, EntryOf loads the library and remembers its entry
 * point, and the class factory obtained there makes the object. PackageOfService can come first,
 * to find which package provides a service.
 */
#include "host/shell/package_loader.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/win/registry.h"

namespace kx::host {
namespace {

// Loaded package libraries stay loaded: their objects may be referenced until exit.
DllGetClassObjectFn EntryOf(const std::string& path) {
  static std::mutex mu;
  // Allocated and never deleted, so the map is still usable while static objects are destroyed at
  // exit.
  static auto* loaded = new std::map<std::string, DllGetClassObjectFn>;
  std::lock_guard lock(mu);
  if (auto it = loaded->find(path); it != loaded->end()) return it->second;
  // RTLD_NOW makes unresolved symbols fail here and not in a later call; RTLD_LOCAL keeps one
  // package's symbols from satisfying another's. The lock is held meanwhile, so a path is not
  // loaded by two threads at once.
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  auto get = reinterpret_cast<DllGetClassObjectFn>(::dlsym(lib, "DllGetClassObject"));
  // Only successes are remembered, so a failed path is tried again next time.
  if (get) loaded->emplace(path, get);
  return get;
}

}  // namespace

HRESULT CreatePackageObject(const std::string& registry_root, REFGUID guid, IVsPackage** package) {
  if (!package) return E_POINTER;
  *package = nullptr;
  std::optional<std::string> path;
  try {
    path = win::registry::GetString(win::Hive::LocalMachine,
                                    registry_root + "\\Packages\\" + kx::com::FormatGuid(guid) + "\\InprocServer32");
  } catch (const std::exception&) {
    return REGDB_E_READREGDB;
  }
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
  DllGetClassObjectFn get = EntryOf(*path);
  // Covers both a library that does not load and one without the entry point.
  if (!get) return CO_E_DLLNOTFOUND;
  kx::com::ComPtr<IClassFactory> factory;
  HRESULT hr = get(guid, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IVsPackage::iid, reinterpret_cast<void**>(package));
}

// *package is written only when the result is true; a missing entry, text that is not a GUID and a
// registry error all give false.
bool PackageOfService(const std::string& registry_root, REFGUID sid, GUID* package) {
  try {
    auto text = win::registry::GetString(win::Hive::LocalMachine,
                                         registry_root + "\\Services\\" + kx::com::FormatGuid(sid));
    if (!text) return false;
    auto g = kx::com::ParseGuid(*text);
    if (!g) return false;
    *package = *g;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kx::host
