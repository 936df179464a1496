/*
 * Turns class ids and ProgIDs into live COM objects, taken either from class objects registered in
 * the process or from shared libraries named in the registry. CoCreateInstance gets a factory from
 * CoGetClassObject, which searches the registration table and then, for in-process contexts, loads
 * a library, caches it by path and calls its entry point. Registrations and loaded libraries sit
 * in two process-wide tables, each behind its own mutex, while the apartment count is per thread.
 * Strings handed out through a pointer come from the task allocator, so callers free them with
 * CoTaskMemFree.
 */
#include "platform/com/activation.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/win/codepage.h"
#include "platform/win/registry.h"

namespace {

using kx::com::ComPtr;

// ---- apartments ------------------------------------------------------------------

struct Apartment {
  int count = 0;
  // Meaningful only while count is above zero; the first CoInitializeEx after the count has
  // dropped to zero sets it anew.
  bool single_threaded = false;
};
thread_local Apartment t_apartment;

// ---- class objects registered by this process -------------------------------------

struct Registration {
  DWORD cookie;
  CLSID clsid;
  ComPtr<IUnknown> object;
  DWORD context;
  DWORD flags;
};

struct ClassTable {
  std::mutex mu;
  // Starts at 1 because CoRegisterClassObject stores 0 in the caller's cookie until the
  // registration exists.
  DWORD next_cookie = 1;
  std::vector<Registration> entries;
};

// The table is allocated once and not deleted, so it is still usable from destructors that run at
// process exit.
ClassTable& Classes() {
  static ClassTable* t = new ClassTable;
  return *t;
}

// ---- libraries loaded for InprocServer32 ------------------------------------------

struct Library {
  void* handle = nullptr;
  DllGetClassObjectFn get_class_object = nullptr;
  // Stays null when the library lacks the export, and CoFreeUnusedLibraries then keeps that
  // library loaded.
  DllCanUnloadNowFn can_unload_now = nullptr;
  int busy = 0;  // calls into the library in progress
};

struct LibraryTable {
  // Recursive because library code runs under this lock: dlopen runs constructors and
  // CoFreeUnusedLibraries calls can_unload_now while holding it, and either may call back into
  // this API on the same thread.
  std::recursive_mutex mu;
  std::map<std::string, Library> libs;
};

LibraryTable& Libraries() {
  static LibraryTable* t = new LibraryTable;
  return *t;
}

// Registry reads never throw out of the COM API: a damaged registry is an error code.
HRESULT ReadClassesString(const std::string& path, std::optional<std::string>* out) {
  try {
    *out = win::registry::GetString(win::Hive::ClassesRoot, path);
    return S_OK;
  } catch (const std::exception&) {
    return REGDB_E_READREGDB;
  }
}

std::string Narrow(LPCOLESTR s) { return win::Utf16ToUtf8(s ? std::u16string_view(s) : std::u16string_view()); }

LPOLESTR TaskString(std::u16string_view s) {
  // One unit more than the text for the terminator, so the 38 characters of a braced GUID take 39.
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(OLECHAR));
  p[s.size()] = 0;
  return p;
}

// A ProgID names one key below HKCR; anything that would reach elsewhere is no ProgID.
bool IsValidProgId(std::string_view p) {
  if (p.empty() || p.size() > 255) return false;
  for (unsigned char c : p)
    if (c == '\\' || c < 0x20) return false;
  return true;
}

// The pointer handed back stays valid while other entries come and go, since std::map nodes do not
// move. Only erasing this entry ends it, which a non-zero busy count prevents once the lock is
// dropped.
HRESULT LoadLibraryFor(const std::string& path, Library** lib) {
  LibraryTable& t = Libraries();
  // Caller holds t.mu.
  auto it = t.libs.find(path);
  if (it != t.libs.end()) {
    *lib = &it->second;
    return S_OK;
  }
  // RTLD_NOW makes an unresolved symbol fail here instead of in a later call, and RTLD_LOCAL keeps
  // the identically named exports of different libraries apart.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return CO_E_DLLNOTFOUND;
  auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
  if (!get) {
    dlclose(h);
    return CO_E_ERRORINDLL;
  }
  Library l;
  l.handle = h;
  l.get_class_object = get;
  l.can_unload_now = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
  *lib = &t.libs.emplace(path, l).first->second;
  return S_OK;
}

}  // namespace

// ---- apartments --------------------------------------------------------------------

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  bool sta = dwCoInit & COINIT_APARTMENTTHREADED;
  Apartment& a = t_apartment;
  if (a.count == 0) {
    a.count = 1;
    a.single_threaded = sta;
    return S_OK;
  }
  // The count is left alone here, so a caller that gets this error must not balance it with
  // CoUninitialize. For example, CoInitialize followed by CoInitializeEx with COINIT_MULTITHREADED
  // ends here with the count still 1.
  if (a.single_threaded != sta) return RPC_E_CHANGED_MODE;
  ++a.count;
  return S_FALSE;
}

void CoUninitialize() {
  if (t_apartment.count > 0) --t_apartment.count;
}

// ---- class objects -----------------------------------------------------------------

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                              DWORD* lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = 0;
  ClassTable& t = Classes();
  std::lock_guard lock(t.mu);
  DWORD cookie = t.next_cookie++;
  t.entries.push_back(Registration{cookie, rclsid, ComPtr<IUnknown>(pUnk), dwClsContext, flags});
  *lpdwRegister = cookie;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  // Declared before the lock guard and therefore destroyed after it: the last Release may run a
  // destructor that calls back into this table, which would deadlock on the non-recursive mutex.
  ComPtr<IUnknown> released;  // released outside the lock
  ClassTable& t = Classes();
  std::lock_guard lock(t.mu);
  for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
    if (it->cookie == dwRegister) {
      released = std::move(it->object);
      t.entries.erase(it);
      return S_OK;
    }
  }
  return CO_E_OBJNOTREG;
}

HRESULT CoResumeClassObjects() {
  ClassTable& t = Classes();
  std::lock_guard lock(t.mu);
  for (auto& e : t.entries) e.flags &= ~DWORD(REGCLS_SUSPENDED);
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO*, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // The process's own class objects come first, whatever context was asked for.
  ComPtr<IUnknown> registered;
  {
    ClassTable& t = Classes();
    std::lock_guard lock(t.mu);
    // Searched from the newest entry back, so when a class is registered twice the later
    // registration wins, unless it is suspended.
    for (auto it = t.entries.rbegin(); it != t.entries.rend(); ++it) {
      if (it->clsid == rclsid && !(it->flags & REGCLS_SUSPENDED)) {
        registered = it->object;
        break;
      }
    }
  }
  // Runs after the lock is gone, because QueryInterface is the object's own code and may register
  // or revoke classes. The reference held here keeps the object alive if another thread revokes it
  // meanwhile.
  if (registered) return registered->QueryInterface(riid, ppv);

  if (!(dwClsContext & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
  std::optional<std::string> path;
  HRESULT hr = ReadClassesString("CLSID\\" + kx::com::FormatGuid(rclsid) + "\\InprocServer32", &path);
  if (FAILED(hr)) return hr;
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;

  LibraryTable& t = Libraries();
  DllGetClassObjectFn get = nullptr;
  Library* lib = nullptr;
  {
    std::lock_guard lock(t.mu);
    hr = LoadLibraryFor(*path, &lib);
    if (FAILED(hr)) return hr;
    ++lib->busy;  // keeps CoFreeUnusedLibraries away while we call in
    get = lib->get_class_object;
  }
  // Called without the table lock, so a slow factory does not hold up other threads and the
  // library may itself activate classes. The busy count, not the lock, keeps the code mapped
  // during the call.
  hr = get(rclsid, riid, ppv);
  {
    std::lock_guard lock(t.mu);
    --lib->busy;
  }
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

void CoFreeUnusedLibraries() {
  LibraryTable& t = Libraries();
  std::lock_guard lock(t.mu);
  for (auto it = t.libs.begin(); it != t.libs.end();) {
    Library& l = it->second;
    // The order matters: busy is tested first, so a library that is still inside DllGetClassObject
    // is neither asked nor unloaded.
    if (l.busy == 0 && l.can_unload_now && l.can_unload_now() == S_OK) {
      dlclose(l.handle);
      it = t.libs.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- task memory -----------------------------------------------------------------

LPVOID CoTaskMemAlloc(std::size_t cb) { return std::malloc(cb ? cb : 1); }
// A size of zero becomes one byte, so the result is still a block to free, where realloc with zero
// might release it. On failure the old block stays valid and still belongs to the caller.
LPVOID CoTaskMemRealloc(LPVOID pv, std::size_t cb) { return std::realloc(pv, cb ? cb : 1); }
void CoTaskMemFree(LPVOID pv) { std::free(pv); }

// ---- CLSID and ProgID text -----------------------------------------------------------

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  std::string s = kx::com::FormatGuid(rguid);
  // A buffer of 38 characters is refused and one of 39 is just enough; nothing is written on
  // refusal.
  if (!lpsz || cchMax < static_cast<int>(s.size()) + 1) return 0;
  for (std::size_t i = 0; i < s.size(); ++i) lpsz[i] = static_cast<OLECHAR>(s[i]);
  lpsz[s.size()] = 0;
  return static_cast<int>(s.size()) + 1;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  std::string s = kx::com::FormatGuid(rclsid);
  *lplpsz = TaskString(std::u16string(s.begin(), s.end()));
  return *lplpsz ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromIID(REFIID riid, LPOLESTR* lplpsz) { return StringFromCLSID(riid, lplpsz); }

HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) {
  if (!lpiid) return E_INVALIDARG;
  if (!lpsz) {
    *lpiid = GUID_NULL;
    return S_OK;
  }
  std::string s = Narrow(lpsz);
  // The brace is demanded before parsing because, unlike CLSIDFromString, this function has no
  // ProgID fallback.
  if (s.empty() || s.front() != '{') return E_INVALIDARG;
  auto g = kx::com::ParseGuid(s);
  if (!g) return E_INVALIDARG;
  *lpiid = *g;
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) {
  if (!pclsid) return E_INVALIDARG;
  if (!lpsz) {
    *pclsid = GUID_NULL;
    return S_OK;
  }
  std::string s = Narrow(lpsz);
  if (!s.empty() && s.front() == '{') {
    auto g = kx::com::ParseGuid(s);
    if (!g) return CO_E_CLASSSTRING;
    *pclsid = *g;
    return S_OK;
  }
  HRESULT hr = kx::com::ClsidFromProgId(s, pclsid);
  // Every failure is folded into one code, even an unreadable registry; CLSIDFromProgID passes the
  // detailed code through instead.
  return FAILED(hr) ? CO_E_CLASSSTRING : hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  return kx::com::ClsidFromProgId(Narrow(lpszProgID), lpclsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (!lplpszProgID) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::optional<std::string> progId;
  HRESULT hr = ReadClassesString("CLSID\\" + kx::com::FormatGuid(clsid) + "\\ProgID", &progId);
  if (FAILED(hr)) return hr;
  if (!progId || progId->empty()) return REGDB_E_CLASSNOTREG;
  *lplpszProgID = TaskString(win::Utf8ToUtf16(*progId));
  return *lplpszProgID ? S_OK : E_OUTOFMEMORY;
}

namespace kx::com {

HRESULT ClsidFromProgId(std::string_view progIdIn, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  std::string progId(progIdIn);
  // Follow CurVer from a version-independent ProgID; a few hops at most, so that a
  // loop in the registry cannot hang us.
  for (int hop = 0; hop < 8; ++hop) {
    // Checked on each pass, not just the first, because after a hop the name is text read from the
    // registry and is about to become part of a key path.
    if (!IsValidProgId(progId)) return CO_E_CLASSSTRING;
    std::optional<std::string> text;
    HRESULT hr = ReadClassesString(progId + "\\CLSID", &text);
    if (FAILED(hr)) return hr;
    if (text) {
      auto g = ParseGuid(*text);
      // A malformed CLSID ends the search; CurVer is consulted only when the CLSID value is
      // absent.
      if (!g) return CO_E_CLASSSTRING;
      *clsid = *g;
      return S_OK;
    }
    std::optional<std::string> curVer;
    hr = ReadClassesString(progId + "\\CurVer", &curVer);
    if (FAILED(hr)) return hr;
    if (!curVer || curVer->empty()) return CO_E_CLASSSTRING;
    // If A.B has no CLSID but its CurVer says A.B.2, the second pass reads A.B.2\CLSID. Two names
    // pointing at each other use up the eight passes and end in CO_E_CLASSSTRING.
    progId = *curVer;
  }
  return CO_E_CLASSSTRING;
}

}  // namespace kx::com
