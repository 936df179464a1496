/*
 * Keeps task providers under numeric cookies and hands a provider to the single listener when it
 * is refreshed or unregistered. One mutex guards the map, the cookie counter and the listener.
 * Items are not stored: each call of Items enumerates them from the provider again.
 */
#include "host/shell/task_list.h"

#include "host/shell/service_registry.h"

namespace kx::host {
namespace {

const ServiceRegistration registration{SID_SVsTaskList, [](Environment&) -> kx::com::ComPtr<IUnknown> {
  return kx::com::Make<TaskList>();
}};

}  // namespace

HRESULT TaskList::RegisterTaskProvider(IVsTaskProvider* pProvider, DWORD* pdwProviderCookie) {
  if (!pProvider || !pdwProviderCookie) return E_INVALIDARG;
  std::lock_guard lock(mu_);
  *pdwProviderCookie = next_++;
  providers_[*pdwProviderCookie] = pProvider;
  return S_OK;
}

HRESULT TaskList::UnregisterTaskProvider(DWORD dwProviderCookie) {
  // The provider's items are gone with it.
  return TellListener(dwProviderCookie, /*remove=*/true);
}

HRESULT TaskList::RefreshTasks(DWORD dwProviderCookie) {
  return TellListener(dwProviderCookie, /*remove=*/false);
}

HRESULT TaskList::TellListener(DWORD cookie, bool remove) {
  kx::com::ComPtr<IVsTaskProvider> provider;
  Listener listener;
  {
    std::lock_guard lock(mu_);
    auto it = providers_.find(cookie);
    if (it == providers_.end()) return E_INVALIDARG;
    // This reference keeps the provider alive for the listener even after the map entry is erased.
    provider = it->second;
    if (remove) providers_.erase(it);
    listener = listener_;
  }
  // Called outside the lock, so the listener may call back into the task list.
  if (listener) listener(provider.Get());
  return S_OK;
}

std::vector<kx::com::ComPtr<IVsTaskItem>> TaskList::Items(IVsTaskProvider* provider) {
  std::vector<kx::com::ComPtr<IVsTaskItem>> out;
  kx::com::ComPtr<IVsEnumTaskItems> items;
  if (!provider || FAILED(provider->EnumTaskItems(items.Put())) || !items) return out;
  // Start from the first item, even if the enumerator had already been moved on.
  items->Reset();
  for (;;) {
    IVsTaskItem* item = nullptr;
    ULONG n = 0;
    if (items->Next(1, &item, &n) != S_OK || n == 0) break;
    // Next hands over a reference with the item, so it is attached without another AddRef.
    out.emplace_back().Attach(item);
  }
  return out;
}

std::size_t TaskList::providerCount() const {
  std::lock_guard lock(mu_);
  return providers_.size();
}

void TaskList::SetListener(Listener listener) {
  std::lock_guard lock(mu_);
  listener_ = std::move(listener);
}

}  // namespace kx::host
