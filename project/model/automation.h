#pragma once
// The automation object model of a Python project: the project (class
// ProjectPackageHierProps), its item collection, its items, the collection of all
// open projects and the event sources that automation clients listen to.
#include <vector>

#include "platform/com/object.h"
#include "platform/vsip/automation.h"
#include "project/model/item.h"

namespace kx::project {

class CPythonProject;

inline constexpr char16_t kProjectKind[] = u"{0B1F3FC9-716D-418d-B871-4EF44B2E8A35}";
inline constexpr char16_t kProjectItemsKind[] = u"{136B9BA6-1002-47be-BA3C-647A75488E44}";
inline constexpr char16_t kProjectItemKind[] = u"{0B48100A-473E-433C-AB8F-66B9739AB620}";
inline constexpr char16_t kProjectsKind[] = u"{06E1B7C6-7569-4d92-9ECC-9919726F66B2}";

// The answers to the project's hierarchy properties -2018 (browse object) and
// -2027 (automation object) for one item; DISP_E_MEMBERNOTFOUND for other items.
HRESULT AutomationProperty(CPythonProject* project, CHierItem* item, VSHPROPID prop, VARIANT* out);

// The package's collection of all open projects (one per process).
HRESULT GetProjectsCollection(Projects** projects);
// Drops what the project's automation objects hold of each other (at its close).
void ReleaseAutomationObjects(CPythonProject* project);

// Automation events: code 1 added, 2 removed, 3 renamed.
inline constexpr LONG kEventAdded = 1;
inline constexpr LONG kEventRemoved = 2;
inline constexpr LONG kEventRenamed = 3;

// The process's event sources, one list for project events and one for item
// events; they exist while a client listens.
class CAutomationEvents;

// One of the two sink lists as an automation client reaches it.
class CEventSinkList final : public com::Object<com::Dual<IKxAutomationEvents>> {
 public:
  CEventSinkList(CAutomationEvents* owner, bool items) : owner_(owner), items_(items) {}
  HRESULT Advise(IUnknown* sink, LONG* cookie) override;
  HRESULT Unadvise(LONG cookie) override;

 protected:
  const com::DispatchTable<IKxAutomationEvents>& DispatchMembers() const override;

 private:
  com::ComPtr<CAutomationEvents> owner_;
  bool items_;
};

class CAutomationEvents final : public com::Object<IUnknown> {
 public:
  ~CAutomationEvents() override;
  // Made on the first call, kept while a client holds it or one of its lists.
  static com::ComPtr<CAutomationEvents> Get();
  // "ExtProjectsEvents" (project events) or "ExtProjectItemsEvents" (item events).
  static HRESULT GetSinkList(bool items, IDispatch** list);
  DWORD AdviseProjectEvents(IKxAutomationEventSink* sink) { return Advise(&project_sinks_, sink); }
  DWORD AdviseItemEvents(IKxAutomationEventSink* sink) { return Advise(&item_sinks_, sink); }
  void Unadvise(DWORD cookie);

  // Fired by the project model; nothing happens while nobody listens.
  static void FireProject(LONG code, CPythonProject* project, std::u16string_view old_name = {});
  static void FireItem(LONG code, CPythonProject* project, CHierItem* item, std::u16string_view old_name = {});

 private:
  using Sinks = std::vector<std::pair<DWORD, com::ComPtr<IKxAutomationEventSink>>>;
  DWORD Advise(Sinks* list, IKxAutomationEventSink* sink);
  static void Fire(const Sinks& sinks, LONG code, IDispatch* object, std::u16string_view old_name);

  Sinks project_sinks_, item_sinks_;
  DWORD next_cookie_ = 1;
};

// The package's automation objects by name: "Projects", "ExtProjectsEvents",
// "ExtProjectItemsEvents"; E_INVALIDARG for other names.
HRESULT GetPackageAutomationObject(std::u16string_view name, IDispatch** object);

}  // namespace kx::project
