/*
 * Holds the settings of one configuration and offers them to the environment, to automation and to
 * the project file. Property reads and writes come from macro tables and go through the Out and
 * Put helpers, which check pointers and mark the owner dirty on a change; the Read methods fill
 * the same settings_ without marking it. Launching is handed to a process-wide handler that has to
 * be set first. The owner supplies folder, file names and UI strings, and the methods that need it
 * handle its absence.
 */
#include "project/launch/python_config.h"

#include <mutex>

#include "common/fileurl.h"
#include "common/paths.h"
#include "common/text.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "project/launch/output_group.h"

namespace kx::launch {

namespace {

// The mutex and the handler are function statics, built on first use, so setting a handler during
// another file's static initialization works. Handler() must be used with this mutex held.
std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}
DebugLaunchHandler& Handler() {
  static DebugLaunchHandler h;
  return h;
}

HRESULT OutText(const std::u16string& s, BSTR* p) {
  if (!p) return E_POINTER;
  *p = com::AllocBstr(s);
  return *p ? S_OK : E_OUTOFMEMORY;
}
HRESULT OutFlag(bool b, VARIANT_BOOL* p) {
  if (!p) return E_POINTER;
  *p = b ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
template <class N>
HRESULT OutNumber(N n, N* p) {
  if (!p) return E_POINTER;
  *p = n;
  return S_OK;
}
// The property macros paste "Out" in front of a row's kind, so the names of these helpers are tied
// to the kinds in the tables.
HRESULT OutShort(std::int16_t n, SHORT* p) { return OutNumber(n, p); }
HRESULT OutLong(std::int32_t n, LONG* p) { return OutNumber(n, p); }
HRESULT OutBool(bool b, BOOL* p) {
  if (!p) return E_POINTER;
  *p = b ? 1 : 0;
  return S_OK;
}

// The text of a named attribute of an element; empty when it is missing.
std::u16string AttributeText(IXMLDOMNamedNodeMap* map, const char16_t* name) {
  com::ComPtr<IXMLDOMNode> attr;
  BSTR n = com::AllocBstr(name);
  HRESULT hr = map->getNamedItem(n, attr.Put());
  SysFreeString(n);
  // A missing attribute is reported as S_FALSE, a success code, so a FAILED test would let it
  // through.
  if (hr != S_OK || !attr) return {};
  BSTR text = nullptr;
  if (FAILED(attr->get_text(&text))) return {};
  std::u16string out(com::OleStrView(text));
  SysFreeString(text);
  return out;
}

constexpr GUID kPlatformGuid = com::Guid("707D11A0-91CA-11D0-8A3E-00A0C91E2ACD");

}  // namespace

// An empty handler is accepted and puts DebugLaunch back to returning E_NOTIMPL.
void SetDebugLaunchHandler(DebugLaunchHandler handler) {
  std::lock_guard lock(HandlerMutex());
  Handler() = std::move(handler);
}

namespace detail {

// The two members of a table row: get and put at the row's dispatch id.
#define KX_CONFIG_PROP_MEMBERS(name, id, kind, member, help)                  \
  com::PropertyGet(#name, id, &I::get_##name, KX_CONFIG_PROP_HINTS_##kind), \
      com::PropertyPut(#name, id, &I::put_##name, KX_CONFIG_PROP_HINTS_##kind),

const com::DispatchTable<IProjectConfigProps>& ProjectPropsDispatch::DispatchMembers() const {
  using I = IProjectConfigProps;
  // Built once, on the first call, and shared by all instances. Each table row expands to a getter
  // and a putter with the same id and ends in a comma, which is why LaunchOptions can follow
  // directly; it has a getter only, so automation cannot set it.
  static const com::DispatchTable<I> table{KX_PROJECT_CONFIG_PROPERTIES(KX_CONFIG_PROP_MEMBERS)
                                               com::PropertyGet("LaunchOptions", 6, &I::get_LaunchOptions)};
  return table;
}

const com::DispatchTable<IPythonConfigProps>& PythonPropsDispatch::DispatchMembers() const {
  using I = IPythonConfigProps;
  static const com::DispatchTable<I> table{KX_PYTHON_CONFIG_PROPERTIES(KX_CONFIG_PROP_MEMBERS)};
  return table;
}

#undef KX_CONFIG_PROP_MEMBERS

}  // namespace detail

// ---- ProjectConfig ---------------------------------------------------------------

ProjectConfig::ProjectConfig(ConfigOwner* owner, std::u16string name, std::u16string platform)
    : owner_(owner), name_(std::move(name)), platform_(std::move(platform)) {
  // "Debug" with platform "x86" gives "Debug|x86"; without a platform the bar is left out too.
  // SetName has to repeat this, because canonical_ is stored and not worked out on demand.
  canonical_ = platform_.empty() ? name_ : name_ + u"|" + platform_;
  settings_.runInShell = false;
  settings_.useCGIEnvironment = false;
}

// Does not mark the project dirty; that is left to the caller.
void ProjectConfig::SetName(std::u16string name) {
  name_ = std::move(name);
  canonical_ = platform_.empty() ? name_ : name_ + u"|" + platform_;
}

void ProjectConfig::MarkDirty() {
  if (owner_) owner_->SetConfigDirty();
}

// The new string is complete before it is moved into the field, so when memory runs out the old
// value stays and the project is not marked dirty. The exception is turned into a result because
// it must not cross a COM call.
HRESULT ProjectConfig::PutText(std::u16string& field, BSTR v) {
  try {
    field = std::u16string(com::OleStrView(v));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  MarkDirty();
  return S_OK;
}

HRESULT ProjectConfig::PutFlag(bool& field, VARIANT_BOOL v) {
  // Only VARIANT_TRUE, which is -1, counts as true: a caller that passes 1 stores false.
  field = v == VARIANT_TRUE;
  MarkDirty();
  return S_OK;
}

std::u16string ProjectConfig::FindStartupScript() {
  if (!owner_) return {};
  std::vector<std::u16string> names, paths;
  owner_->ShownFiles(&names, &paths);
  // The two lists run in parallel: the match is made on names, and its index picks the full path.
  auto found = launch::FindStartupScript(names, extensions_);
  return found ? paths[*found] : std::u16string();
}

// Replaces every setting it reads, even when the attribute is missing: a text becomes empty, a
// flag false and the port 0, not the default of 9000. An error return comes before the first
// assignment, so settings_ is then unchanged.
HRESULT ProjectConfig::ReadSettings(IXMLDOMNode* element) {
  if (!element) return E_INVALIDARG;
  com::ComPtr<IXMLDOMNamedNodeMap> map;
  HRESULT hr = element->get_attributes(map.Put());
  if (FAILED(hr)) return hr;
  if (!map) return E_FAIL;
  auto text = [&](const char16_t* name) { return AttributeText(map.Get(), name); };
  settings_.launchArgs = text(u"LaunchArgs");
  settings_.launchCmdLine = text(u"BuildCmdLine");
  settings_.buildOutputs = text(u"BuildOutputs");
  settings_.scriptArgs = text(u"ScriptArgs");
  settings_.runInShell = FlagFromText(text(u"RunInShell"));
  settings_.useCGIEnvironment = FlagFromText(text(u"UseCGIEnvironment"));
  settings_.dontImplyImportSite = FlagFromText(text(u"DontImplyImportSite"));
  settings_.unbufferedBinary = FlagFromText(text(u"UnbufferedBinary"));
  settings_.verbose = FlagFromText(text(u"Verbose"));
  settings_.debugRemotely = FlagFromText(text(u"DebugRemotely"));
  // Cut to 16 bits on the way in, while WriteSettings writes all 32: a port of 40000 set through
  // automation is saved as "40000" and comes back as -25536.
  settings_.listenerPort = PortFromText(text(u"ListenerPort"));
  settings_.launchCmdLine = text(u"LaunchCmdLine");  // wins over BuildCmdLine
  return S_OK;
}

HRESULT ProjectConfig::WriteSettings(IKxXmlWriter* w) const {
  if (!w) return E_INVALIDARG;
  const LaunchSettings& s = settings_;
  std::u16string port = AnsiToWide(std::to_string(s.listenerPort));
  w->Attribute(u"LaunchArgs", s.launchArgs.c_str());
  // The startup script is written under two names with the same value, here and as the last
  // attribute.
  w->Attribute(u"BuildCmdLine", s.launchCmdLine.c_str());
  w->Attribute(u"BuildOutputs", s.buildOutputs.c_str());
  w->Attribute(u"DebuggerName", s.debuggerName.c_str());
  w->Attribute(u"ScriptArgs", s.scriptArgs.c_str());
  w->Attribute(u"RunInShell", FlagText(s.runInShell));
  w->Attribute(u"UseCGIEnvironment", FlagText(s.useCGIEnvironment));
  w->Attribute(u"DontImplyImportSite", FlagText(s.dontImplyImportSite));
  w->Attribute(u"UnbufferedBinary", FlagText(s.unbufferedBinary));
  w->Attribute(u"Verbose", FlagText(s.verbose));
  w->Attribute(u"DebugRemotely", FlagText(s.debugRemotely));
  w->Attribute(u"ListenerPort", port.c_str());
  // The last attribute has its own call, so an attribute added later belongs above this line. Its
  // result is the one returned.
  return w->LastAttribute(u"LaunchCmdLine", s.launchCmdLine.c_str());
}

// Takes the settings entry by entry, so one that does not occur keeps its present value, unlike in
// ReadSettings. BuildCmdLine and LaunchCmdLine fill the same field, and whichever comes later in
// the section stays. A failing read returns at once, with the entries before it already applied.
HRESULT ProjectConfig::ReadLegacySettings(IVsSectionReader* section) {
  if (!section) return E_INVALIDARG;
  LaunchSettings& s = settings_;
  for (;;) {
    SectionEntryKind kind{};
    BSTR name = nullptr, value = nullptr;
    com::ComPtr<IVsSectionReader> nested;
    HRESULT hr = section->ReadNext(&kind, &name, &value, nullptr, nested.Put());
    if (FAILED(hr)) return hr;
    // S_FALSE marks the end of the section; being a success code, it passes the FAILED test above.
    if (hr == S_FALSE) break;
    std::u16string n(com::OleStrView(name)), v(com::OleStrView(value));
    // Both strings are freed before the kind is looked at, so that skipping an entry does not leak
    // them.
    SysFreeString(name);
    SysFreeString(value);
    if (kind != SECTION_ENTRY_TEXT) continue;
    if (n == u"LaunchArgs") s.launchArgs = v;
    else if (n == u"BuildCmdLine") s.launchCmdLine = v;
    else if (n == u"BuildOutputs") s.buildOutputs = v;
    else if (n == u"ScriptArgs") s.scriptArgs = v;
    else if (n == u"RunInShell") s.runInShell = FlagFromText(v);
    else if (n == u"UseCGIEnvironment") s.useCGIEnvironment = FlagFromText(v);
    else if (n == u"DontImplyImportSite") s.dontImplyImportSite = FlagFromText(v);
    else if (n == u"UnbufferedBinary") s.unbufferedBinary = FlagFromText(v);
    else if (n == u"Verbose") s.verbose = FlagFromText(v);
    else if (n == u"LaunchCmdLine") s.launchCmdLine = v;
  }
  return S_OK;
}

HRESULT ProjectConfig::get_DisplayName(BSTR* p) { return OutText(canonical_, p); }
HRESULT ProjectConfig::get_CanonicalName(BSTR* p) { return OutText(canonical_, p); }
HRESULT ProjectConfig::get_IsDebugOnly(BOOL* p) {
  // Compares with the owner's UI string, so the answer follows the displayed name: a renamed
  // configuration no longer matches. Without an owner it is false.
  return OutBool(owner_ && name_ == owner_->ConfigUiString(19), p);
}
HRESULT ProjectConfig::get_IsReleaseOnly(BOOL* p) {
  return OutBool(owner_ && name_ == owner_->ConfigUiString(20), p);
}
HRESULT ProjectConfig::get_ProjectCfgProvider(IVsProjectCfgProvider** p) {
  if (!p) return E_POINTER;
  *p = nullptr;
  if (!owner_) return E_UNEXPECTED;
  return owner_->ConfigProvider(p);
}
HRESULT ProjectConfig::get_BuildableProjectCfg(IUnknown** p) {
  if (p) *p = nullptr;
  return E_NOINTERFACE;  // nothing to build for Python
}
HRESULT ProjectConfig::OpenOutput(LPCOLESTR, IVsOutput2** p) {
  if (p) *p = nullptr;
  return E_NOTIMPL;
}
HRESULT ProjectConfig::get_Platform(GUID* p) {
  if (!p) return E_POINTER;
  *p = kPlatformGuid;
  return S_OK;
}
HRESULT ProjectConfig::get_IsPackaged(BOOL* p) { return OutBool(false, p); }
HRESULT ProjectConfig::get_IsSpecifyingOutputSupported(BOOL* p) { return OutBool(false, p); }
HRESULT ProjectConfig::get_TargetCodePage(UINT* p) {
  if (!p) return E_POINTER;
  *p = 0;
  return S_OK;
}
HRESULT ProjectConfig::get_UpdateSequenceNumber(ULONGLONG* p) {
  if (!p) return E_POINTER;
  *p = 1;
  return S_OK;
}
HRESULT ProjectConfig::get_RootURL(BSTR* p) {
  return OutText(PrefixFileUrl(owner_ ? owner_->ConfigProjectFolder() : std::u16string()), p);
}

// Serves type 1 only and yields at most one path, since the whole setting is taken as a single
// path and not split. A blank setting is a success with no paths. A relative value such as
// "out/app.py" is joined to the project folder, an absolute one stands as it is, and both are
// normalized.
HRESULT ProjectConfig::OutputPaths(DWORD type, std::vector<std::u16string>* paths) {
  paths->clear();
  if (type != 1) return E_FAIL;
  std::u16string value(TrimBlanks(settings_.buildOutputs));
  if (value.empty()) return S_OK;
  std::u16string folder = owner_ ? owner_->ConfigProjectFolder() : std::u16string();
  std::u16string path = IsRelativePath(value) ? JoinPath(folder, value) : value;
  paths->push_back(NormalizePath(path));
  return S_OK;
}

HRESULT ProjectConfig::OpenOutputGroup(DWORD type, IVsOutputGroup** p) {
  if (!p) return E_POINTER;
  *p = nullptr;
  if (type != 1 && type != 4) return E_FAIL;
  return MakeOutputGroup(this, type, p);
}

HRESULT ProjectConfig::DebugLaunch(DWORD flags) {
  DebugLaunchHandler h;
  {
    // The handler is copied under the lock and called after it is released. A launch can take
    // long, and a handler that called SetDebugLaunchHandler while the lock was held would deadlock
    // on this non-recursive mutex.
    std::lock_guard lock(HandlerMutex());
    h = Handler();
  }
  if (!h) return E_NOTIMPL;
  return h(*this, flags);
}

HRESULT ProjectConfig::QueryDebugLaunch(DWORD, BOOL* can) { return OutBool(true, can); }

HRESULT ProjectConfig::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  auto classes = PageClasses();
  // The array passes to the caller, who frees it with CoTaskMemFree, so it cannot come from new or
  // a vector.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(classes.size() * sizeof(GUID)));
  if (!pages->pElems) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->cElems = static_cast<ULONG>(classes.size());
  for (std::size_t i = 0; i < classes.size(); ++i) pages->pElems[i] = classes[i];
  return S_OK;
}

// A table row's get and put: the setting's value out, a new value in.
#define KX_CONFIG_PROP_DEFINITIONS(Class, name, kind, member)                                                    \
  HRESULT Class::get_##name(KX_CONFIG_PROP_TYPE_##kind* p) { return Out##kind(settings_.member, p); } \
  HRESULT Class::put_##name(KX_CONFIG_PROP_TYPE_##kind v) { return Put##kind(settings_.member, v); }
// Adapts a five-column table row to the shared definition macro: the id and the help text are
// dropped here, as the method bodies do not need them.
#define KX_PROJECT_CONFIG_DEFINITIONS(name, id, kind, member, help) \
  KX_CONFIG_PROP_DEFINITIONS(ProjectConfig, name, kind, member)
#define KX_PYTHON_CONFIG_DEFINITIONS(name, id, kind, member, help) \
  KX_CONFIG_PROP_DEFINITIONS(PythonConfig, name, kind, member)

// Expands to the get and put methods of each row. A row of kind Flag calls OutFlag and PutFlag, so
// a new kind needs both helpers as well as its type macro.
KX_PROJECT_CONFIG_PROPERTIES(KX_PROJECT_CONFIG_DEFINITIONS)
HRESULT ProjectConfig::get_LaunchOptions(BSTR* p) { return OutText(LaunchOptions(), p); }

// ---- PythonConfig ----------------------------------------------------------------

PythonConfig::PythonConfig(ConfigOwner* owner, std::u16string name, std::u16string platform)
    : ProjectConfig(owner, std::move(name), std::move(platform)) {
  settings_.dontImplyImportSite = settings_.unbufferedBinary = settings_.verbose = false;
  settings_.debugRemotely = false;
  settings_.launchArgs.clear();
  settings_.launchCmdLine.clear();
  // Reads the machine settings for each new configuration, so a changed registry value reaches
  // those created afterwards.
  settings_.listenerPort = DefaultListenerPort();
  // Compared as endings with the dot included, so "run.pyw" matches the second entry and not the
  // first.
  extensions_ = {u".py", u".pyw"};
}

void* PythonConfig::QueryOtherInterface(REFIID riid) {
  // IUnknown and IDispatch are turned away here although this interface derives from them: the
  // base class has to answer for them, since COM requires one and the same IUnknown pointer for an
  // object. The pointer is returned without taking a reference.
  if (com::ChainHasIid<IPythonConfigProps>(riid) && riid != IID_IUnknown && riid != IID_IDispatch)
    return static_cast<IPythonConfigProps*>(this);
  return nullptr;
}

// The same expansion for the Python rows; they work on the inherited settings_, so both interfaces
// read and change one set of values.
KX_PYTHON_CONFIG_PROPERTIES(KX_PYTHON_CONFIG_DEFINITIONS)

#undef KX_PROJECT_CONFIG_DEFINITIONS
#undef KX_PYTHON_CONFIG_DEFINITIONS
#undef KX_CONFIG_PROP_DEFINITIONS

}  // namespace kx::launch
