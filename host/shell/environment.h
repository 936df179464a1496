#pragma once
// The environment: the process-wide host that packages live in. It owns the UI
// thread (the thread that opened it), the service provider handed to every
// package as its site, the services (the environment's own, made on first
// request, and those packages proffer), and the packages it loaded from its
// registry root. Front ends open one, drive packages through it and run its
// message loop on the same thread.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/vsip/command_target.h"
#include "platform/vsip/package.h"
#include "platform/vsip/service_provider.h"
#include "platform/win/message_queue.h"
#include "platform/win/timeout.h"

namespace kx::host {

class Environment {
 public:
  // Opens the environment on the calling thread, which becomes its UI thread.
  Environment();
  // Closes it (Close) if that has not happened yet.
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // The environment open in this process, or null.
  static Environment* Current();

  win::ThreadId ui_thread() const { return ui_thread_; }
  // "Software\Microsoft\VisualStudio\7.1" with the root suffix, as read at opening.
  const std::string& registry_root() const { return registry_root_; }
  // True from the start of Close on.
  bool closing() const;

  // The site given to packages: IServiceProvider, also answering IProfferService.
  IServiceProvider* site() const { return site_.Get(); }
  HRESULT QueryService(REFGUID sid, REFIID riid, void** ppv);
  template <class T>
  HRESULT QueryService(REFGUID sid, T** out) {
    return QueryService(sid, kx::com::IidOf<T>(), reinterpret_cast<void**>(out));
  }
  // An environment service's own object (one whose class names its SID and
  // interface as kSid and Interface), for the front end's direct use.
  template <class T>
  T* Builtin() {
    kx::com::ComPtr<typename T::Interface> p;
    if (FAILED(QueryService(T::kSid, p.Put()))) return nullptr;
    return static_cast<T*>(p.Get());  // kept alive by the environment
  }

  // Packages: the one loaded with that GUID, or loads it from
  // <root>\Packages\{guid} (InprocServer32) and sites it. Must run on the UI thread.
  HRESULT LoadPackage(REFGUID guid, IVsPackage** package);
  HRESULT FindPackage(REFGUID guid, IVsPackage** package) const;

  // Commands: Exec on the target of the command set (a registered target, else
  // the package whose GUID the set is, loading it when registered).
  HRESULT ExecCommand(const GUID& group, DWORD id, DWORD options = 0, VARIANT* in = nullptr,
                      VARIANT* out = nullptr);
  HRESULT QueryCommandStatus(const GUID& group, DWORD id, DWORD* flags);
  void AddCommandTarget(const GUID& group, IOleCommandTarget* target);

  // The UI thread's loop. Post queues a call for the loop (from any thread).
  bool Post(std::function<void()> call);
  // Runs the loop until `done` answers true (checked after every message) or
  // the time runs out; false on timeout or a quit request.
  bool RunUntil(const std::function<bool()>& done, win::Millis timeout = win::kInfinite);
  // Runs what is queued now, without waiting.
  void RunPending();

  // Closes every package (QueryClose, then Close, newest first), revokes their
  // services and releases the environment's own.
  void Close();

  // Used by the service provider object.
  HRESULT ProfferService(REFGUID sid, IServiceProvider* provider, DWORD* cookie);
  HRESULT RevokeService(DWORD cookie);

 private:
  struct Proffered {
    GUID sid;
    kx::com::ComPtr<IServiceProvider> provider;
    DWORD cookie;
  };
  struct Package {
    GUID guid;
    kx::com::ComPtr<IVsPackage> object;
  };

  HRESULT QueryOwnService(REFGUID sid, REFIID riid, void** ppv);
  HRESULT QueryProfferedService(REFGUID sid, REFIID riid, void** ppv);

  win::ThreadId ui_thread_ = 0;
  std::string registry_root_;
  kx::com::ComPtr<IServiceProvider> site_;

  mutable std::recursive_mutex mu_;
  bool closing_ = false;
  std::map<std::string, kx::com::ComPtr<IUnknown>> services_;  // by SID text
  std::vector<Proffered> proffered_;
  DWORD next_cookie_ = 1;
  std::vector<Package> packages_;
  std::vector<std::pair<GUID, kx::com::ComPtr<IOleCommandTarget>>> command_targets_;
};

}  // namespace kx::host
