/*
 * Finds the object behind each service or command request, loading a package when nothing already
 * present can answer. Service queries go from the environment's own services to proffered ones and
 * then to the package registered for the service; commands go from added targets to a package
 * named by the group. One recursive mutex guards the shared tables, and proffered providers,
 * packages and command targets are copied out of them before being called. Close first marks the
 * environment as closing, which stops new services, proffers and loads, and then empties the
 * tables.
 */
#include "host/shell/environment.h"

#include <algorithm>
#include <atomic>

#include "host/shell/package_loader.h"
#include "host/shell/service_registry.h"
#include "platform/com/object.h"
#include "platform/vsip/shell.h"

namespace kx::host {
namespace {

// The environment constructed last wins, and a destructor clears this only while it still points
// to its own object.
std::atomic<Environment*> current{nullptr};

// The site every package gets.
class ServiceProvider final : public kx::com::Object<IServiceProvider, IProfferService> {
 public:
  explicit ServiceProvider(Environment* env) : env_(env) {}
  // A package may keep its reference to the site longer than the environment lives. After this the
  // site answers E_UNEXPECTED instead of following a dangling pointer.
  void Detach() { env_ = nullptr; }

  HRESULT QueryService(REFGUID sid, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!env_) return E_UNEXPECTED;
    // The site implements IProfferService itself, so this request must be caught here and not
    // passed on to the service tables.
    if (sid == SID_SProfferService) return QueryInterface(riid, ppv);
    return env_->QueryService(sid, riid, ppv);
  }
  HRESULT ProfferService(REFGUID sid, IServiceProvider* psp, DWORD* cookie) override {
    return env_ ? env_->ProfferService(sid, psp, cookie) : E_UNEXPECTED;
  }
  HRESULT RevokeService(DWORD cookie) override { return env_ ? env_->RevokeService(cookie) : E_UNEXPECTED; }

 private:
  Environment* env_;
};

}  // namespace

Environment::Environment() {
  win::EnsureMessageQueue();
  ui_thread_ = win::CurrentThreadId();
  registry_root_ = kx::vsip::EnvironmentRegistryRoot();
  site_ = kx::com::Make<ServiceProvider>(this);
  current.store(this);
}

Environment::~Environment() {
  Close();
  // The cast holds because the constructor is the one place that sets site_, and it puts a
  // ServiceProvider there.
  static_cast<ServiceProvider*>(site_.Get())->Detach();
  Environment* self = this;
  current.compare_exchange_strong(self, nullptr);
}

Environment* Environment::Current() { return current.load(); }

bool Environment::closing() const {
  std::lock_guard lock(mu_);
  return closing_;
}

// E_NOINTERFACE means "not found here, try the next source"; another result, failure or success,
// ends the search. An own service that lacks the requested interface therefore also lets a
// proffered one answer.
HRESULT Environment::QueryService(REFGUID sid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = QueryOwnService(sid, riid, ppv);
  if (hr != E_NOINTERFACE) return hr;
  hr = QueryProfferedService(sid, riid, ppv);
  if (hr != E_NOINTERFACE) return hr;
  // A service of a package not loaded yet: load it, it proffers in SetSite.
  GUID package;
  if (closing() || !PackageOfService(registry_root_, sid, &package)) return E_NOINTERFACE;
  kx::com::ComPtr<IVsPackage> p;
  if (FAILED(LoadPackage(package, p.Put()))) return E_NOINTERFACE;
  // Loading ran the package's SetSite, which may have added the proffer that the first look
  // missed.
  hr = QueryProfferedService(sid, riid, ppv);
  if (hr != E_NOINTERFACE) return hr;
  // A package may answer without proffering, through its own provider.
  if (auto sp = p.As<IServiceProvider>()) return sp->QueryService(sid, riid, ppv);
  return E_NOINTERFACE;
}

// The factory runs with the mutex held, so two threads cannot both make the service. The mutex is
// recursive, which lets a factory query other services on the same thread.
HRESULT Environment::QueryOwnService(REFGUID sid, REFIID riid, void** ppv) {
  const std::string key = kx::com::FormatGuid(sid);
  std::lock_guard lock(mu_);
  auto it = services_.find(key);
  if (it == services_.end()) {
    // While closing, services already made still answer until Close takes them out of the map, but
    // no new one is made.
    if (closing_) return E_NOINTERFACE;
    for (const auto& entry : RegisteredServices()) {
      if (entry.sid != sid) continue;
      auto object = entry.make(*this);
      if (!object) return E_OUTOFMEMORY;
      it = services_.emplace(key, std::move(object)).first;
      break;
    }
    if (it == services_.end()) return E_NOINTERFACE;
  }
  HRESULT hr = it->second->QueryInterface(riid, ppv);
  return hr == E_NOINTERFACE ? E_NOINTERFACE : hr;
}

HRESULT Environment::QueryProfferedService(REFGUID sid, REFIID riid, void** ppv) {
  kx::com::ComPtr<IServiceProvider> provider;
  {
    std::lock_guard lock(mu_);
    // Searched from the newest, so a later proffer of the same SID hides an earlier one until it
    // is revoked.
    for (auto it = proffered_.rbegin(); it != proffered_.rend(); ++it)
      if (it->sid == sid) {
        provider = it->provider;
        break;
      }
  }
  if (!provider) return E_NOINTERFACE;
  // Called without the lock; the copied pointer keeps the provider alive even if its cookie is
  // revoked meanwhile.
  return provider->QueryService(sid, riid, ppv);
}

HRESULT Environment::ProfferService(REFGUID sid, IServiceProvider* provider, DWORD* cookie) {
  if (!provider || !cookie) return E_INVALIDARG;
  std::lock_guard lock(mu_);
  if (closing_) return E_UNEXPECTED;
  *cookie = next_cookie_++;
  proffered_.push_back({sid, kx::com::ComPtr<IServiceProvider>(provider), *cookie});
  return S_OK;
}

HRESULT Environment::RevokeService(DWORD cookie) {
  // Declared before the lock so that it is destroyed after it: a last release of the provider then
  // runs with this lock already given up.
  kx::com::ComPtr<IServiceProvider> released;
  std::lock_guard lock(mu_);
  auto it = std::find_if(proffered_.begin(), proffered_.end(), [&](const Proffered& p) { return p.cookie == cookie; });
  if (it == proffered_.end()) return E_INVALIDARG;
  released = std::move(it->provider);
  proffered_.erase(it);
  return S_OK;
}

// May hand out a package whose SetSite is still running, since LoadPackage lists it beforehand.
HRESULT Environment::FindPackage(REFGUID guid, IVsPackage** package) const {
  if (!package) return E_POINTER;
  *package = nullptr;
  std::lock_guard lock(mu_);
  for (const auto& p : packages_)
    if (p.guid == guid) return p.object.CopyTo(package);
  return E_FAIL;
}

HRESULT Environment::LoadPackage(REFGUID guid, IVsPackage** package) {
  if (!package) return E_POINTER;
  *package = nullptr;
  if (SUCCEEDED(FindPackage(guid, package))) return S_OK;
  if (closing()) return E_UNEXPECTED;
  kx::com::ComPtr<IVsPackage> p;
  HRESULT hr = CreatePackageObject(registry_root_, guid, p.Put());
  if (FAILED(hr)) return hr;
  // Listed before SetSite, so that a service the package asks for while siting
  // that leads back to it does not load it twice.
  {
    std::lock_guard lock(mu_);
    packages_.push_back({guid, p});
  }
  hr = p->SetSite(site_.Get());
  if (FAILED(hr)) {
    std::lock_guard lock(mu_);
    // A package that failed to site must not stay listed, or the next request would get it as
    // loaded instead of trying again.
    packages_.erase(std::remove_if(packages_.begin(), packages_.end(), [&](const Package& x) { return x.guid == guid; }),
                    packages_.end());
    return hr;
  }
  return p.CopyTo(package);
}

void Environment::AddCommandTarget(const GUID& group, IOleCommandTarget* target) {
  std::lock_guard lock(mu_);
  command_targets_.emplace_back(group, kx::com::ComPtr<IOleCommandTarget>(target));
}

namespace {

// The newest target added for the group wins. Otherwise the group's GUID is taken as a package
// GUID, and null tells the callers that the group is unknown.
kx::com::ComPtr<IOleCommandTarget> TargetFor(Environment& env, const GUID& group,
                                             const std::vector<std::pair<GUID, kx::com::ComPtr<IOleCommandTarget>>>& targets) {
  for (auto it = targets.rbegin(); it != targets.rend(); ++it)
    if (it->first == group) return it->second;
  kx::com::ComPtr<IVsPackage> package;
  if (FAILED(env.LoadPackage(group, package.Put()))) return nullptr;
  return package.As<IOleCommandTarget>();
}

}  // namespace

HRESULT Environment::ExecCommand(const GUID& group, DWORD id, DWORD options, VARIANT* in, VARIANT* out) {
  std::vector<std::pair<GUID, kx::com::ComPtr<IOleCommandTarget>>> targets;
  {
    std::lock_guard lock(mu_);
    // Works on a copy because finding the target may load a package, and that package may add
    // targets to the original list.
    targets = command_targets_;
  }
  auto target = TargetFor(*this, group, targets);
  if (!target) return OLECMDERR_E_UNKNOWNGROUP;
  return target->Exec(&group, id, options, in, out);
}

HRESULT Environment::QueryCommandStatus(const GUID& group, DWORD id, DWORD* flags) {
  if (!flags) return E_POINTER;
  *flags = 0;
  std::vector<std::pair<GUID, kx::com::ComPtr<IOleCommandTarget>>> targets;
  {
    std::lock_guard lock(mu_);
    targets = command_targets_;
  }
  auto target = TargetFor(*this, group, targets);
  if (!target) return OLECMDERR_E_UNKNOWNGROUP;
  OLECMD cmd{id, 0};
  // Whatever the target put in cmdf is passed on, also when QueryStatus failed.
  HRESULT hr = target->QueryStatus(&group, 1, &cmd, nullptr);
  *flags = cmd.cmdf;
  return hr;
}

bool Environment::Post(std::function<void()> call) { return win::PostCall(ui_thread_, std::move(call)); }

// The deadline is looked at only when the queue is empty, so waiting messages are handled first.
// With a timeout of zero they still run before the answer is false.
bool Environment::RunUntil(const std::function<bool()>& done, win::Millis timeout) {
  auto deadline = win::DeadlineAfter(timeout);
  while (!done()) {
    win::Message msg;
    if (win::PeekMessage(msg)) {
      if (msg.message == win::WM_QUIT) return false;
      win::DispatchMessage(msg);
      continue;
    }
    // PeekMessage may have run calls sent to this thread: look again before waiting.
    if (done()) return true;
    win::Millis left = win::kInfinite;
    if (timeout != win::kInfinite) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      // The cast cuts off fractions, so one is added: with 0.4 ms left the wait is 0 + 1 = 1 ms. A
      // wait of 0 would spin until the deadline.
      left = static_cast<win::Millis>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
    }
    win::MsgWaitForMultiple({}, left);
  }
  return true;
}

void Environment::RunPending() {
  win::Message msg;
  while (win::PeekMessage(msg)) {
    if (msg.message == win::WM_QUIT) {
      // Posted again with its exit code, so that the loop around this call still sees the request
      // to quit.
      win::PostQuitMessage(static_cast<int>(msg.wparam));
      return;
    }
    win::DispatchMessage(msg);
  }
}

void Environment::Close() {
  std::vector<Package> packages;
  {
    std::lock_guard lock(mu_);
    if (closing_) return;
    closing_ = true;
    // The packages are called from a copy, without the lock, and stay listed meanwhile, so they
    // can still find each other and use services as they close.
    packages = packages_;
  }
  for (auto it = packages.rbegin(); it != packages.rend(); ++it) {
    BOOL can_close = TRUE;
    // The answer is not looked at: the package is closed either way.
    it->object->QueryClose(&can_close);
    it->object->Close();
  }
  std::map<std::string, kx::com::ComPtr<IUnknown>> services;
  std::vector<Proffered> proffered;
  std::vector<std::pair<GUID, kx::com::ComPtr<IOleCommandTarget>>> targets;
  {
    std::lock_guard lock(mu_);
    // The local copy still holds the packages. Locals are destroyed in reverse order, so targets,
    // proffers and services are released before the packages' last references here.
    packages_.clear();
    services.swap(services_);
    proffered.swap(proffered_);
    targets.swap(command_targets_);
  }
  // Released outside the lock: a service's destructor may call back.
}

}  // namespace kx::host
