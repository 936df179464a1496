#pragma once
// The task list: the providers registered with it and, after each refresh a
// provider asks for, the items it enumerates. A front end hears of refreshes
// through its listener (on the thread that asked, the UI thread).
#include <functional>
#include <map>
#include <mutex>

#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/task_list.h"

namespace kx::host {

class TaskList final : public kx::com::Object<IVsTaskList> {
 public:
  static constexpr GUID kSid = SID_SVsTaskList;
  using Interface = IVsTaskList;
  using Listener = std::function<void(IVsTaskProvider*)>;

  HRESULT RegisterTaskProvider(IVsTaskProvider* pProvider, DWORD* pdwProviderCookie) override;
  HRESULT UnregisterTaskProvider(DWORD dwProviderCookie) override;
  HRESULT RefreshTasks(DWORD dwProviderCookie) override;

  // The items a provider enumerates now.
  static std::vector<kx::com::ComPtr<IVsTaskItem>> Items(IVsTaskProvider* provider);
  std::size_t providerCount() const;
  void SetListener(Listener listener);

 private:
  // Hands the provider to the listener, after taking it off the list when `remove`.
  HRESULT TellListener(DWORD cookie, bool remove);
  mutable std::mutex mu_;
  std::map<DWORD, kx::com::ComPtr<IVsTaskProvider>> providers_;
  DWORD next_ = 1;
  Listener listener_;
};

}  // namespace kx::host
