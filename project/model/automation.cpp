/*
 * Serves a Python project to automation clients as project, item and collection objects, and
 * passes project and item events to registered sinks. AutomationProperty is the hub: it makes the
 * object of the root or of a file item on first request and keeps it in the project's slot, and
 * the collections and the event code reach it through ExtObjectOf. These objects hold the project
 * by reference but an item by bare pointer, so item calls check first that the item is live. The
 * sinks sit in one shared CAutomationEvents, found through g_events under EventsMutex.
 */
#include "project/model/automation.h"

#include <mutex>

#include "common/paths.h"
#include "common/text.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/enum_variant.h"
#include "project/model/browse_objects.h"
#include "project/model/project.h"

namespace kx::project {

namespace {

// The caller owns the new BSTR and must free it. A failed allocation leaves null in the out
// parameter and is reported as E_OUTOFMEMORY.
HRESULT PutText(BSTR* out, std::u16string_view s) {
  if (!out) return E_POINTER;
  *out = com::AllocBstr(s);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Succeeds with no object, for members that are offered but have nothing to give. NotImplNull also
// clears the pointer but reports the member as not offered.
template <class T>
HRESULT PutNull(T** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return S_OK;
}

// A null out pointer is accepted because the call fails either way; otherwise it is cleared, so a
// caller that ignores the result finds null and not a stale value.
template <class T>
HRESULT NotImplNull(T** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT GetDte(CPythonProject* project, DTE** dte) {
  if (!dte) return E_POINTER;
  *dte = nullptr;
  // A null project is treated like one that lacks the service: both end in E_FAIL. Detach below
  // passes the reference on to the caller, so no AddRef is needed.
  auto root = project ? project->Service<DTE>(SID_SDTE) : com::ComPtr<DTE>();
  if (!root) return E_FAIL;
  *dte = root.Detach();
  return S_OK;
}

// The first site any open project has: what the collection asks for services.
com::ComPtr<IServiceProvider> AnySite() {
  for (CPythonProject* p : OpenProjects())
    if (p->Site()) return com::ComPtr<IServiceProvider>(p->Site());
  return {};
}

// Shown children of the project item, in tree order.
std::vector<CHierItem*> ShownChildren(CPythonProject* project) {
  std::vector<CHierItem*> out;
  // A closed project yields an empty list, and its root is not touched. Hidden children take no
  // position: with children A, hidden B and C, position 2 is C.
  if (!project->IsOpen()) return out;
  for (CHierItem* c = project->Root()->FirstChild(); c; c = c->NextSibling())
    if (c->IsShown()) out.push_back(c);
  return out;
}

HRESULT GetPropertiesOf(CPythonProject* project, IUnknown* parent, IDispatch* object, Properties** props) {
  if (!props) return E_POINTER;
  *props = nullptr;
  // The collection is not built here: the environment's extensibility service makes it from the
  // parent and the object whose properties it is to hold.
  auto ext = project->Service<IVsExtensibility>(SID_SVsExtensibility);
  if (!ext) return E_FAIL;
  return ext->GetProperties(parent, object, props);
}

// Asks for the object through AutomationProperty, so callers share the one kept in the project's
// slot. The out pointer must not be null, and it is not written on failure; callers clear it
// beforehand.
HRESULT ExtObjectOf(CPythonProject* project, CHierItem* item, IDispatch** out) {
  com::Variant v;
  HRESULT hr = AutomationProperty(project, item, VSHPROPID_ExtObject, &v);
  if (FAILED(hr)) return hr;
  if (v.vt != VT_DISPATCH || !v.pdispVal) return E_NOINTERFACE;
  *out = v.pdispVal;
  // The variant gives up its own reference when it goes out of scope, so the caller needs one of
  // its own.
  v.pdispVal->AddRef();
  return S_OK;
}

// ---- collections ---------------------------------------------------------------

// Item, Count and _NewEnum of a collection of automation objects. Derived gives its
// Elements(), whether one has a name (Named) and its automation object (ObjectOf).
template <class Derived, class I, class Element>
class CAutomationCollection : public com::Object<com::Dual<I>> {
 public:
  // Counting, lookup and enumeration each ask Elements() afresh. Nothing is cached, so a position
  // found earlier may name another element once the tree has changed.
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(Self().Elements().size());
    return S_OK;
  }
  HRESULT _NewEnum(IUnknown** enumerator) override {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    // The enumerator works on a list of objects collected now, so later additions do not appear in
    // it. If one element has no automation object, the whole call fails and the enumerator stays
    // null.
    std::vector<com::Variant> items;
    for (Element* e : Self().Elements()) {
      com::ComPtr<IDispatch> d;
      HRESULT hr = Self().ObjectOf(e, d.Put());
      if (FAILED(hr)) return hr;
      items.emplace_back(d.Get());
    }
    *enumerator = com::MakeEnumVariant(std::move(items)).Detach();
    return S_OK;
  }

 protected:
  // The element an Item index names: the first with that name for a text, the one at
  // that position (from 1) for a number; null when none is. E_INVALIDARG for an
  // index that is neither.
  HRESULT Find(const VARIANT& index, Element** found) {
    *found = nullptr;
    auto list = Self().Elements();
    // A text is always taken as a name, even one made of digits: "2" looks for an element called
    // 2, not for the second one. Finding nothing is still S_OK, with a null element, and the Item
    // methods choose the error.
    if (index.vt == VT_BSTR) {
      for (Element* e : list)
        if (Self().Named(e, com::BstrView(index.bstrVal))) {
          *found = e;
          break;
        }
      return S_OK;
    }
    // Other index types are converted to a 32-bit number first, so a short works like a long. In a
    // list of three, 1 gives list[0], 3 gives list[2], and 0 or 4 give null.
    com::Variant n;
    if (FAILED(com::ConvertVariant(index, VT_I4, &n))) return E_INVALIDARG;
    // A number below 1 names nothing, like one past the end.
    if (n.lVal >= 1 && static_cast<std::size_t>(n.lVal) <= list.size()) *found = list[n.lVal - 1];
    return S_OK;
  }
  // The element's automation object as the interface Item answers with.
  template <class R>
  HRESULT Answer(Element* e, R** out) {
    // ObjectOf supplies a plain IDispatch; QueryInterface then adds the reference the caller
    // keeps, while d gives up its own on return.
    com::ComPtr<IDispatch> d;
    HRESULT hr = Self().ObjectOf(e, d.Put());
    if (FAILED(hr)) return hr;
    return d->QueryInterface(R::iid, reinterpret_cast<void**>(out));
  }
  // The members every collection has, at the same dispatch ids.
  static std::vector<com::TypedMember<I>> CollectionMembers() {
    // Ids 0 to 3 and DISPID_NEWENUM are taken here, so the members a derived collection adds to
    // its own table start at 4.
    return {com::Method("Item", 0, &I::Item), com::PropertyGet("Parent", 1, &I::get_Parent),
            com::PropertyGet("Count", 2, &I::get_Count), com::Method("_NewEnum", DISPID_NEWENUM, &I::_NewEnum),
            com::PropertyGet("DTE", 3, &I::get_DTE)};
  }

 private:
  // Valid only because Derived passes itself as the template argument and inherits from this
  // class; it reaches the derived functions without virtual calls.
  Derived& Self() { return static_cast<Derived&>(*this); }
};

// Holds the project by reference but its parent by bare pointer: the parent's items_ already
// counts a reference to this collection, and a counted pointer back would tie the two into a
// cycle.
class CProjectItemsCollection final
    : public CAutomationCollection<CProjectItemsCollection, ProjectItems, CHierItem> {
 public:
  CProjectItemsCollection(CPythonProject* project, Project* parent) : project_(project), parent_(parent) {}

  std::vector<CHierItem*> Elements() const { return ShownChildren(project_.Get()); }
  // Item names match without regard to case, unlike project names in CPythonProjects, which must
  // match exactly.
  bool Named(CHierItem* c, std::u16string_view name) const { return EqualsIgnoreCase(c->Caption(), name); }
  HRESULT ObjectOf(CHierItem* c, IDispatch** out) const { return ExtObjectOf(project_.Get(), c, out); }

  HRESULT Item(VARIANT index, ProjectItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // Without this check a closed project would look like an empty one, and the caller would get
    // E_FAIL, the answer for an index that names nothing, instead of E_UNEXPECTED.
    if (!project_->IsOpen()) return E_UNEXPECTED;
    CHierItem* found = nullptr;
    HRESULT hr = Find(index, &found);
    if (FAILED(hr)) return hr;
    if (!found) return E_FAIL;
    return Answer(found, item);
  }
  HRESULT get_Parent(IDispatch** parent) override {
    if (!parent) return E_POINTER;
    *parent = parent_;
    // The parent is kept uncounted, so the reference that goes to the caller has to be added here.
    parent_->AddRef();
    return S_OK;
  }
  HRESULT get_DTE(DTE** dte) override { return GetDte(project_.Get(), dte); }
  HRESULT get_Kind(BSTR* kind) override { return PutText(kind, kProjectItemsKind); }
  HRESULT AddFromFile(BSTR file, ProjectItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!project_->IsOpen()) return E_UNEXPECTED;
    // The path is normalised once and the same spelling is used both to add the file and to find
    // it again.
    std::u16string path = NormalizePath(com::BstrView(file));
    if (path.empty()) return E_INVALIDARG;
    HRESULT hr = project_->AddExistingFile(path);
    if (FAILED(hr)) return hr;
    // AddExistingFile reports only a result code, so the new item is looked up by its path before
    // its automation object can be returned.
    CHierItem* added = project_->FindByPath(path);
    if (!added) return E_FAIL;
    return Answer(added, item);
  }
  HRESULT AddFromDirectory(BSTR, ProjectItem** item) override { return NotImplNull(item); }
  HRESULT AddFromTemplate(BSTR, BSTR, ProjectItem** item) override { return NotImplNull(item); }
  HRESULT AddFolder(BSTR, BSTR, ProjectItem** item) override { return NotImplNull(item); }
  HRESULT AddFromFileCopy(BSTR, ProjectItem** item) override { return NotImplNull(item); }
  HRESULT get_ContainingProject(Project** project) override { return NotImplNull(project); }

 protected:
  const com::DispatchTable<ProjectItems>& DispatchMembers() const override {
    using I = ProjectItems;
    // Built on first use and shared by all instances; the shared members come first, then those
    // that only this interface has.
    static const com::DispatchTable<I> table(CollectionMembers(),
                                             {com::PropertyGet("Kind", 4, &I::get_Kind),
                                              com::Method("AddFromFile", 5, &I::AddFromFile),
                                              com::Method("AddFromDirectory", 6, &I::AddFromDirectory),
                                              com::Method("AddFromTemplate", 7, &I::AddFromTemplate),
                                              com::Method("AddFolder", 8, &I::AddFolder),
                                              com::Method("AddFromFileCopy", 9, &I::AddFromFileCopy),
                                              com::PropertyGet("ContainingProject", 10, &I::get_ContainingProject)});
    return table;
  }

 private:
  com::ComPtr<CPythonProject> project_;
  Project* parent_;  // owns this collection
};

// ---- project and project item --------------------------------------------------

// What the project and each of its items answer alike: the environment, the saved
// state (the project's) and the members this model does not offer.
template <class I>
class CProjectMember : public com::Object<com::Dual<I>> {
 public:
  HRESULT get_DTE(DTE** dte) override { return GetDte(project_.Get(), dte); }
  HRESULT get_Object(IDispatch** object) override { return PutNull(object); }
  // The saved state belongs to the project as a whole, so an item reports unsaved changes made
  // anywhere in its project.
  HRESULT get_Saved(VARIANT_BOOL* saved) override {
    if (!saved) return E_POINTER;
    *saved = project_->IsDirty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT put_Saved(VARIANT_BOOL saved) override {
    // Saved is the opposite of dirty: putting VARIANT_FALSE marks the project dirty, and any other
    // value clears the mark.
    project_->SetDirty(saved == VARIANT_FALSE);
    return S_OK;
  }
  HRESULT get_ConfigurationManager(IDispatch** m) override { return NotImplNull(m); }
  HRESULT Save(BSTR) override { return E_NOTIMPL; }
  HRESULT Delete() override { return E_NOTIMPL; }

 protected:
  explicit CProjectMember(CPythonProject* project) : project_(project) {}
  // The members both interfaces have at the same dispatch ids.
  static std::vector<com::TypedMember<I>> SharedMembers() {
    // Only members with equal ids in both interfaces belong here. Delete, for example, is 21 for a
    // project and 22 for an item, so each class lists it itself. VARIANT_BOOL is a short integer
    // in C++, hence the explicit VT_BOOL.
    return {com::PropertyGet("Saved", 15, &I::get_Saved, {VT_BOOL}),
            com::PropertyPut("Saved", 15, &I::put_Saved, {VT_BOOL}),
            com::PropertyGet("ConfigurationManager", 16, &I::get_ConfigurationManager),
            com::Method("Save", 18, &I::Save)};
  }

  com::ComPtr<CPythonProject> project_;
};

// The object AutomationProperty keeps in the root's slot. It answers from the project at the time
// of the call and stores nothing itself but the item collection, which it makes on demand.
class CProjectAutomation final : public CProjectMember<Project> {
 public:
  explicit CProjectAutomation(CPythonProject* project) : CProjectMember(project) {}

  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (!project_->IsOpen()) return E_UNEXPECTED;
    return PutText(name, project_->Root()->Caption());
  }
  HRESULT put_Name(BSTR name) override {
    // Renaming goes through the hierarchy's caption property of the root, so the project's own
    // handling decides whether the name is accepted, and its result is returned unchanged.
    com::Variant v(com::BstrView(name));
    return project_->SetProperty(VSITEMID_ROOT, VSHPROPID_Caption, v);
  }
  HRESULT get_FileName(BSTR* name) override {
    if (!name) return E_POINTER;
    return PutText(name, project_->Folder());
  }
  HRESULT get_IsDirty(VARIANT_BOOL* dirty) override {
    if (!dirty) return E_POINTER;
    *dirty = project_->IsDirty() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_IsDirty(VARIANT_BOOL dirty) override {
    project_->SetDirty(dirty != VARIANT_FALSE);
    return S_OK;
  }
  HRESULT get_Collection(Projects** projects) override { return GetProjectsCollection(projects); }
  HRESULT SaveAs(BSTR file) override {
    std::u16string name(com::BstrView(file));
    if (name.empty()) return E_INVALIDARG;
    // A bare name, one that equals its own file name part, is placed beside the current project
    // file: with the project in C:\work, "b.prj" becomes C:\work\b.prj. A name with a directory is
    // passed on as given.
    if (FileName(name) == name) name = JoinPath(DriveAndDirectory(project_->FileName()), name);
    return project_->Save(name.c_str(), TRUE, 0);
  }
  HRESULT get_Kind(BSTR* kind) override { return PutText(kind, kProjectKind); }
  HRESULT get_ProjectItems(ProjectItems** items) override {
    if (!items) return E_POINTER;
    // Made on the first request and reused, so clients see the same collection until Detach drops
    // it. The caller's reference is added separately below.
    if (!items_) items_ = com::Make<CProjectItemsCollection>(project_.Get(), this);
    *items = items_.Get();
    (*items)->AddRef();
    return S_OK;
  }
  HRESULT get_Properties(Properties** props) override {
    if (!props) return E_POINTER;
    // A new browse object is made for each call; it supplies the properties, while this automation
    // object is passed as their parent.
    auto browse = com::Make<CProjectBrowseObject>(project_.Get());
    return GetPropertiesOf(project_.Get(), static_cast<Project*>(this), browse.Get(), props);
  }
  HRESULT get_UniqueName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    auto refs = project_->Service<IVsSolutionReferences>(SID_SVsSolution);
    if (!refs) return E_FAIL;
    return refs->GetUniqueNameOfProject(static_cast<IVsHierarchy*>(project_.Get()), name);
  }
  HRESULT get_Extender(BSTR name, IDispatch** extender) override {
    if (!extender) return E_POINTER;
    *extender = nullptr;
    auto ext = project_->Service<ObjectExtenders>(SID_SObjectExtenders);
    if (!ext) return E_FAIL;
    // The category is that of the browse object, the same one get_ExtenderCATID answers, so
    // extenders are looked up under the id that clients are told.
    com::Bstr catid(AnsiToWide(com::FormatGuid(CATID_PythonProjectBrowseObject)));
    return ext->GetExtender(catid.Get(), name, static_cast<Project*>(this), extender);
  }
  HRESULT get_ExtenderNames(VARIANT* names) override {
    if (!names) return E_POINTER;
    // Initialised before the service is asked for, so the caller holds an empty variant if that
    // fails. Old contents are not freed.
    VariantInit(names);
    auto ext = project_->Service<ObjectExtenders>(SID_SObjectExtenders);
    if (!ext) return E_FAIL;
    com::Bstr catid(AnsiToWide(com::FormatGuid(CATID_PythonProjectBrowseObject)));
    return ext->GetExtenderNames(catid.Get(), static_cast<Project*>(this), names);
  }
  HRESULT get_ExtenderCATID(BSTR* catid) override {
    return PutText(catid, AnsiToWide(com::FormatGuid(CATID_PythonProjectBrowseObject)));
  }
  HRESULT get_FullName(BSTR* name) override { return get_FileName(name); }
  HRESULT get_Globals(IDispatch** g) override { return NotImplNull(g); }
  HRESULT get_ParentProjectItem(ProjectItem** item) override { return NotImplNull(item); }
  HRESULT get_CodeModel(IDispatch** model) override { return NotImplNull(model); }

  // Breaks the cycle through the item collection when the project closes.
  void Detach() { items_.Reset(); }

 protected:
  const com::DispatchTable<Project>& DispatchMembers() const override {
    using I = Project;
    static const com::DispatchTable<I> table(SharedMembers(),
                                             {com::PropertyGet("Name", 0, &I::get_Name),
                                              com::PropertyPut("Name", 0, &I::put_Name),
                                              com::PropertyGet("FileName", 1, &I::get_FileName),
                                              com::PropertyGet("IsDirty", 2, &I::get_IsDirty, {VT_BOOL}),
                                              com::PropertyPut("IsDirty", 2, &I::put_IsDirty, {VT_BOOL}),
                                              com::PropertyGet("Collection", 3, &I::get_Collection),
                                              com::Method("SaveAs", 4, &I::SaveAs),
                                              com::PropertyGet("DTE", 5, &I::get_DTE),
                                              com::PropertyGet("Kind", 6, &I::get_Kind),
                                              com::PropertyGet("ProjectItems", 7, &I::get_ProjectItems),
                                              com::PropertyGet("Properties", 8, &I::get_Properties),
                                              com::PropertyGet("UniqueName", 9, &I::get_UniqueName),
                                              com::PropertyGet("Object", 10, &I::get_Object),
                                              com::PropertyGet("Extender", 11, &I::get_Extender),
                                              com::PropertyGet("ExtenderNames", 12, &I::get_ExtenderNames),
                                              com::PropertyGet("ExtenderCATID", 13, &I::get_ExtenderCATID),
                                              com::PropertyGet("FullName", 14, &I::get_FullName),
                                              com::PropertyGet("Globals", 17, &I::get_Globals),
                                              com::PropertyGet("ParentProjectItem", 19, &I::get_ParentProjectItem),
                                              com::PropertyGet("CodeModel", 20, &I::get_CodeModel),
                                              com::Method("Delete", 21, &I::Delete)});
    return table;
  }

 private:
  com::ComPtr<CProjectItemsCollection> items_;
};

// The object for one file item. Clients may keep it after the item is gone, so the members that
// use the item get it through Live() and answer E_UNEXPECTED when that gives null.
class CProjectItemAutomation final : public CProjectMember<ProjectItem> {
 public:
  CProjectItemAutomation(CPythonProject* project, CHierItem* item) : CProjectMember(project), item_(item) {}

  // The stored pointer is not dereferenced here: IsLiveItem is asked about it first, and only when
  // the project is open.
  CHierItem* Live() const { return project_->IsOpen() && IsLiveItem(item_) ? item_ : nullptr; }

  // Lets get_Saved fill the value and then inverts it: for a dirty project get_Saved writes
  // VARIANT_FALSE and Flip turns it into VARIANT_TRUE. A null pointer is the only way get_Saved
  // fails, hence E_POINTER.
  HRESULT get_IsDirty(VARIANT_BOOL* dirty) override { return get_Saved(dirty) == S_OK ? Flip(dirty) : E_POINTER; }
  HRESULT put_IsDirty(VARIANT_BOOL dirty) override { return put_Saved(dirty == VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE); }
  HRESULT get_FileNames(SHORT index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    // File names count from 1 and an item has exactly one, in line with get_FileCount.
    if (index != 1) return E_INVALIDARG;
    CHierItem* item = Live();
    if (!item) return E_UNEXPECTED;
    return PutText(name, item->FullPath());
  }
  HRESULT SaveAs(BSTR, VARIANT_BOOL* saved) override {
    if (saved) *saved = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  HRESULT get_FileCount(SHORT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    CHierItem* item = Live();
    if (!item) return E_UNEXPECTED;
    return PutText(name, item->Caption());
  }
  HRESULT put_Name(BSTR name) override {
    CHierItem* item = Live();
    if (!item) return E_UNEXPECTED;
    com::Variant v(com::BstrView(name));
    return project_->SetProperty(item->Id(), VSHPROPID_Caption, v);
  }
  HRESULT get_Collection(IDispatch** collection) override {
    if (!collection) return E_POINTER;
    *collection = nullptr;
    CHierItem* item = Live();
    if (!item) return E_UNEXPECTED;
    return ExtObjectOf(project_.Get(), project_->Root(), collection);
  }
  HRESULT get_Properties(Properties** props) override { return PutNull(props); }
  HRESULT get_Kind(BSTR* kind) override { return PutText(kind, kProjectItemKind); }
  HRESULT get_ProjectItems(ProjectItems** items) override { return PutNull(items); }
  HRESULT get_IsOpen(BSTR, VARIANT_BOOL* open) override {
    if (open) *open = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  HRESULT Open(BSTR view, IDispatch** window) override {
    if (!window) return E_POINTER;
    *window = nullptr;
    CHierItem* item = Live();
    if (!item) return E_UNEXPECTED;
    // The view comes as GUID text. A null or empty text leaves GUID_NULL as the logical view,
    // while a text that does not parse is refused before anything is opened.
    GUID logical = GUID_NULL;
    if (view && *view && FAILED(IIDFromString(view, &logical))) return E_INVALIDARG;
    com::ComPtr<IUnknown> frame;
    HRESULT hr = project_->OpenItem(item->Id(), logical, nullptr, frame.Put());
    if (FAILED(hr)) return hr;
    // The file is open by now, so a frame without IDispatch is no failure: the caller gets S_OK
    // with a null window.
    if (frame) frame->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(window));
    return S_OK;
  }
  HRESULT Remove() override {
    CHierItem* item = Live();
    if (!item) return E_UNEXPECTED;
    auto ext = project_->Service<IVsExtensibility>(SID_SVsExtensibility);
    // Enter and exit must stay paired, so there is no return between them. The service is
    // optional; without it the removal still goes ahead.
    if (ext) ext->EnterAutomationFunction();
    // Sinks are told before the removal because they receive the item's automation object, which
    // can only be made and queried while the item exists. They therefore hear of the removal even
    // if it then fails.
    CAutomationEvents::FireItem(kEventRemoved, project_.Get(), item);
    HRESULT hr = project_->RemoveItemFromProject(item->Id(), false);
    if (SUCCEEDED(hr)) project_->SetDirty(true);
    if (ext) ext->ExitAutomationFunction();
    return hr;
  }
  HRESULT ExpandView() override { return Live() ? S_OK : E_UNEXPECTED; }
  HRESULT get_FileCodeModel(IDispatch** m) override { return NotImplNull(m); }
  HRESULT get_Document(IDispatch** d) override { return NotImplNull(d); }
  HRESULT get_SubProject(Project** p) override { return NotImplNull(p); }
  HRESULT get_ContainingProject(Project** p) override { return NotImplNull(p); }

 protected:
  const com::DispatchTable<ProjectItem>& DispatchMembers() const override {
    using I = ProjectItem;
    static const com::DispatchTable<I> table(SharedMembers(),
                                             {com::PropertyGet("IsDirty", 1, &I::get_IsDirty, {VT_BOOL}),
                                              com::PropertyPut("IsDirty", 1, &I::put_IsDirty, {VT_BOOL}),
                                              com::PropertyGet("FileNames", 2, &I::get_FileNames),
                                              com::Method("SaveAs", 3, &I::SaveAs, {VT_BSTR, VT_BOOL}),
                                              com::PropertyGet("FileCount", 4, &I::get_FileCount),
                                              com::PropertyGet("Name", 0, &I::get_Name),
                                              com::PropertyPut("Name", 0, &I::put_Name),
                                              com::PropertyGet("Collection", 5, &I::get_Collection),
                                              com::PropertyGet("Properties", 6, &I::get_Properties),
                                              com::PropertyGet("DTE", 7, &I::get_DTE),
                                              com::PropertyGet("Kind", 8, &I::get_Kind),
                                              com::PropertyGet("ProjectItems", 9, &I::get_ProjectItems),
                                              com::PropertyGet("IsOpen", 10, &I::get_IsOpen, {VT_BSTR, VT_BOOL}),
                                              com::Method("Open", 11, &I::Open),
                                              com::Method("Remove", 12, &I::Remove),
                                              com::Method("ExpandView", 13, &I::ExpandView),
                                              com::PropertyGet("Object", 14, &I::get_Object),
                                              com::PropertyGet("FileCodeModel", 17, &I::get_FileCodeModel),
                                              com::PropertyGet("Document", 19, &I::get_Document),
                                              com::PropertyGet("SubProject", 20, &I::get_SubProject),
                                              com::PropertyGet("ContainingProject", 21, &I::get_ContainingProject),
                                              com::Method("Delete", 22, &I::Delete)});
    return table;
  }

 private:
  static HRESULT Flip(VARIANT_BOOL* v) {
    *v = *v == VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  CHierItem* item_;
};

// ---- collection of all open projects -------------------------------------------

class CPythonProjects final : public CAutomationCollection<CPythonProjects, Projects, CPythonProject> {
 public:
  std::vector<CPythonProject*> Elements() const { return OpenProjects(); }
  bool Named(CPythonProject* p, std::u16string_view name) const {
    return p->IsOpen() && p->Root()->Caption() == name;
  }
  HRESULT ObjectOf(CPythonProject* p, IDispatch** out) const {
    // Whatever the cause, a closed project or a failed request, the caller sees the single code
    // E_NOINTERFACE.
    if (!p->IsOpen() || FAILED(ExtObjectOf(p, p->Root(), out))) return E_NOINTERFACE;
    return S_OK;
  }

  HRESULT Item(VARIANT index, Project** project) override {
    if (!project) return E_POINTER;
    *project = nullptr;
    CPythonProject* found = nullptr;
    HRESULT hr = Find(index, &found);
    if (FAILED(hr)) return hr;
    // The code tells the two kinds of index apart: an unknown name gives E_NOTIMPL, a position
    // outside the list E_INVALIDARG.
    if (!found) return index.vt == VT_BSTR ? E_NOTIMPL : E_INVALIDARG;
    return Answer(found, project);
  }
  HRESULT get_Parent(DTE** parent) override { return get_DTE(parent); }
  HRESULT get_DTE(DTE** dte) override {
    if (!dte) return E_POINTER;
    *dte = nullptr;
    // The collection belongs to no single project, so it borrows the site of an open one. With no
    // sited project open there is no environment to ask, and the call fails.
    com::ComPtr<IServiceProvider> site = AnySite();
    if (!site) return E_FAIL;
    return vsip::QueryService(site.Get(), SID_SDTE, dte);
  }
  HRESULT get_Properties(Properties** props) override { return NotImplNull(props); }
  HRESULT get_Kind(BSTR* kind) override { return PutText(kind, kProjectsKind); }

 protected:
  const com::DispatchTable<Projects>& DispatchMembers() const override {
    using I = Projects;
    static const com::DispatchTable<I> table(CollectionMembers(), {com::PropertyGet("Properties", 4, &I::get_Properties),
                                                                    com::PropertyGet("Kind", 5, &I::get_Kind)});
    return table;
  }
};

// A static inside the function is constructed on first use, so the mutex is ready whatever order
// static objects are initialised in. It is not recursive: code that holds it must not call
// something that locks it again.
std::mutex& EventsMutex() {
  static std::mutex m;
  return m;
}
// Not counted, and read or changed only under EventsMutex. It is set by Get and cleared by the
// destructor.
CAutomationEvents* g_events = nullptr;

}  // namespace

// Answers two properties, the browse object and the automation object, for the root and for file
// items; other items and properties give DISP_E_MEMBERNOTFOUND.
HRESULT AutomationProperty(CPythonProject* project, CHierItem* item, VSHPROPID prop, VARIANT* out) {
  if (!out) return E_POINTER;
  // Initialised, not cleared: the caller must pass a variant that owns nothing. It stays empty on
  // the failures that follow.
  VariantInit(out);
  bool is_root = item == project->Root();
  if (!is_root && !item->IsFile()) return DISP_E_MEMBERNOTFOUND;
  if (prop == VSHPROPID_BrowseObject) {
    // Browse objects are made anew for each request and are not kept, unlike the automation
    // objects below.
    com::ComPtr<IDispatch> browse;
    if (is_root) browse = com::Make<CProjectBrowseObject>(project);
    else browse = com::Make<ProjectPackageHierItemProps>(project, item);
    com::Variant(browse.Get()).Detach(out);
    return S_OK;
  }
  if (prop != VSHPROPID_ExtObject) return DISP_E_MEMBERNOTFOUND;
  // This is a reference to the project's own slot, so filling it stores the object there. Later
  // requests for the same item then get the same object, and clients can compare identities.
  com::ComPtr<IUnknown>& slot = project->AutomationSlot(item);
  if (!slot) {
    if (is_root) slot = com::ComPtr<IUnknown>(com::Make<CProjectAutomation>(project)->GetUnknown());
    else slot = com::ComPtr<IUnknown>(com::Make<CProjectItemAutomation>(project, item)->GetUnknown());
  }
  com::ComPtr<IDispatch> d;
  HRESULT hr = slot->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(d.Put()));
  if (FAILED(hr)) return hr;
  com::Variant(d.Get()).Detach(out);
  return S_OK;
}

// Drops only the item collection, which holds a reference to the project. A slot that was never
// filled is left alone, so no object is made just to be released.
void ReleaseAutomationObjects(CPythonProject* project) {
  com::ComPtr<IUnknown>& slot = project->AutomationSlot(project->Root());
  if (slot) {
    // AutomationProperty fills the root's slot with a CProjectAutomation, and that is what makes
    // the downcast below valid; another class in that slot would break it.
    com::ComPtr<Project> p;
    if (SUCCEEDED(slot->QueryInterface(Project::iid, reinterpret_cast<void**>(p.Put()))))
      static_cast<CProjectAutomation*>(p.Get())->Detach();
  }
}

HRESULT GetProjectsCollection(Projects** projects) {
  if (!projects) return E_POINTER;
  // Nothing deletes this holder, so its reference keeps the one collection alive until the process
  // ends and no release runs during static destruction.
  static com::ComPtr<CPythonProjects>* collection = new com::ComPtr<CPythonProjects>(com::Make<CPythonProjects>());
  *projects = collection->Get();
  (*projects)->AddRef();
  return S_OK;
}

// ---- events --------------------------------------------------------------------

HRESULT CEventSinkList::Advise(IUnknown* sink, LONG* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  // The sink must offer the event interface, otherwise nothing is registered and the cookie stays
  // 0. The items_ flag then decides whether it hears item events or project events.
  com::ComPtr<IKxAutomationEventSink> s;
  if (!sink || FAILED(sink->QueryInterface(IKxAutomationEventSink::iid, reinterpret_cast<void**>(s.Put()))))
    return E_INVALIDARG;
  *cookie = static_cast<LONG>(items_ ? owner_->AdviseItemEvents(s.Get()) : owner_->AdviseProjectEvents(s.Get()));
  return S_OK;
}

HRESULT CEventSinkList::Unadvise(LONG cookie) {
  // The result is S_OK even for an unknown cookie, which simply matches no entry.
  owner_->Unadvise(static_cast<DWORD>(cookie));
  return S_OK;
}

const com::DispatchTable<IKxAutomationEvents>& CEventSinkList::DispatchMembers() const {
  using I = IKxAutomationEvents;
  static const com::DispatchTable<I> table{com::Method("Advise", 1, &I::Advise),
                                           com::Method("Unadvise", 2, &I::Unadvise)};
  return table;
}

HRESULT CAutomationEvents::GetSinkList(bool items, IDispatch** list) {
  if (!list) return E_POINTER;
  // Gets the shared event object, or makes it if there is none, so that both kinds of list
  // register their sinks in the same place.
  auto events = Get();
  *list = com::Make<CEventSinkList>(events.Get(), items).Detach();
  return S_OK;
}

HRESULT GetPackageAutomationObject(std::u16string_view name, IDispatch** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Names are compared exactly, case included. An unknown name leaves the object null and gives
  // E_INVALIDARG.
  if (name == u"Projects") {
    com::ComPtr<Projects> projects;
    HRESULT hr = GetProjectsCollection(projects.Put());
    if (SUCCEEDED(hr)) *object = projects.Detach();
    return hr;
  }
  if (name == u"ExtProjectsEvents") return CAutomationEvents::GetSinkList(false, object);
  if (name == u"ExtProjectItemsEvents") return CAutomationEvents::GetSinkList(true, object);
  return E_INVALIDARG;
}

CAutomationEvents::~CAutomationEvents() {
  // Clearing the pointer under the lock lets the next Get make a new object. The last reference
  // must not be released by code that holds EventsMutex, since this would lock it a second time.
  std::lock_guard lock(EventsMutex());
  if (g_events == this) g_events = nullptr;
}

// Returns a counted pointer although g_events is uncounted, so the object lives only as long as
// someone holds it. Once it is gone its sinks are gone too, and the next call starts with empty
// lists.
com::ComPtr<CAutomationEvents> CAutomationEvents::Get() {
  std::lock_guard lock(EventsMutex());
  if (g_events) return com::ComPtr<CAutomationEvents>(g_events);
  auto made = com::Make<CAutomationEvents>();
  g_events = made.Get();
  return made;
}

DWORD CAutomationEvents::Advise(Sinks* list, IKxAutomationEventSink* sink) {
  if (!sink) return 0;
  std::lock_guard lock(EventsMutex());
  // Project and item sinks draw from one counter, so a cookie tells an entry apart across both
  // lists. A null sink uses up no number and gets 0.
  DWORD cookie = next_cookie_++;
  list->emplace_back(cookie, com::ComPtr<IKxAutomationEventSink>(sink));
  return cookie;
}

void CAutomationEvents::Unadvise(DWORD cookie) {
  std::lock_guard lock(EventsMutex());
  // The caller does not say which list the cookie came from, so both are searched.
  for (Sinks* list : {&project_sinks_, &item_sinks_})
    std::erase_if(*list, [cookie](const auto& e) { return e.first == cookie; });
}

// Calls the sinks in the order they registered, without holding the lock. Their results are
// ignored, so one that fails does not keep the event from the next, and all get the same old-name
// string, valid during the call.
void CAutomationEvents::Fire(const Sinks& sinks, LONG code, IDispatch* object, std::u16string_view old_name) {
  com::Bstr old(old_name);
  for (const auto& [cookie, sink] : sinks) sink->OnEvent(code, object, old.Get());
}

void CAutomationEvents::FireProject(LONG code, CPythonProject* project, std::u16string_view old_name) {
  // The list is copied under the lock and called after it is released, so a sink may advise or
  // unadvise from its handler without a deadlock. The copy holds references, so a sink removed
  // meanwhile may still get this event.
  Sinks sinks;
  {
    std::lock_guard lock(EventsMutex());
    if (!g_events) return;
    sinks = g_events->project_sinks_;
  }
  // With no listeners the automation object is not even created; a project without a root has none
  // to pass on.
  if (sinks.empty() || !project->Root()) return;
  com::ComPtr<IDispatch> d;
  if (FAILED(ExtObjectOf(project, project->Root(), d.Put()))) return;
  Fire(sinks, code, d.Get(), old_name);
}

void CAutomationEvents::FireItem(LONG code, CPythonProject* project, CHierItem* item, std::u16string_view old_name) {
  Sinks sinks;
  {
    std::lock_guard lock(EventsMutex());
    if (!g_events) return;
    sinks = g_events->item_sinks_;
  }
  if (sinks.empty()) return;
  com::ComPtr<IDispatch> d;
  // The item must still be in place, because its automation object is looked up, or made, at this
  // point. If that fails the event is dropped silently, as the caller gets no result.
  if (FAILED(ExtObjectOf(project, item, d.Put()))) return;
  Fire(sinks, code, d.Get(), old_name);
}

}  // namespace kx::project
