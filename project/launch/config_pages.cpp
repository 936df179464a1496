/*
 * Keeps the values of a property page's controls in maps by control id and moves them to and from
 * configuration objects. The expected order is SetObjects, Show, the user's edits, then Apply.
 * TypeText and Click change just the maps and the dirty flag; the objects see nothing until Apply.
 * Since Show reads the first object alone, LaunchPage::Apply gives the other selected
 * configurations that object's values too, even for controls the user left alone.
 */
#include "project/launch/config_pages.h"

#include "common/text.h"
#include "platform/com/bstr.h"

namespace kx::launch {

namespace {

// Takes ownership: the string is copied and then freed, so the caller must not use b afterwards.
std::u16string Take(BSTR b) {
  std::u16string s(com::OleStrView(b));
  SysFreeString(b);
  return s;
}

// The result is null when the object is null or lacks the interface, so callers test it before
// use.
template <class I>
com::ComPtr<I> As(const com::ComPtr<IUnknown>& o) {
  com::ComPtr<I> out;
  if (o) o->QueryInterface(KX_IID_PPV_ARGS(out.Put()));
  return out;
}

// The port field as decimal, cut to 16 bits (signed) before it is stored.
LONG PortFromField(const std::u16string& text) {
  // Empty or non-numeric text reads as 0. "70000" keeps its low 16 bits and becomes 4464; "40000"
  // has the sign bit set and becomes -25536.
  long long v = std::strtoll(WideToAnsi(text).c_str(), nullptr, 10);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long long>(v) & 0xFFFFu));
}

}  // namespace

// The maps still hold the earlier values until Show is called.
void ConfigPage::SetObjects(std::vector<com::ComPtr<IUnknown>> objects) { objects_ = std::move(objects); }

void ConfigPage::TypeText(int control, std::u16string text) {
  // An id that isn't an edit control of this page is ignored and doesn't make the page dirty.
  if (!IsEdit(control)) return;
  texts_[control] = std::move(text);
  dirty_ = true;
}

void ConfigPage::Click(int control) {
  if (!IsCheck(control)) return;
  // A box with no entry yet is created as false, so its first click checks it.
  checks_[control] = !checks_[control];
  dirty_ = true;
}

std::u16string ConfigPage::Text(int control) const {
  // find() leaves the map alone; a control that was never filled reads as empty text.
  auto it = texts_.find(control);
  return it == texts_.end() ? std::u16string() : it->second;
}

bool ConfigPage::Checked(int control) const {
  auto it = checks_.find(control);
  return it != checks_.end() && it->second;
}

bool LaunchPage::IsEdit(int c) const {
  return c == IDC_STARTUP_SCRIPT || c == IDC_INTERPRETER_ARGS || c == IDC_SCRIPT_ARGS || c == IDC_LISTENER_PORT;
}
bool LaunchPage::IsCheck(int c) const { return c == IDC_RUN_IN_SHELL || c == IDC_DEBUG_REMOTELY; }

void LaunchPage::Show() {
  // Without objects the controls and the dirty flag stay as they are.
  if (objects_.empty()) return;
  auto py = As<IPythonConfigProps>(objects_.front());
  auto gen = As<IProjectConfigProps>(objects_.front());
  BSTR b = nullptr;
  VARIANT_BOOL f = VARIANT_FALSE;
  LONG port = 0;
  // Each value is taken only if its getter succeeds; otherwise the control keeps what it had. That
  // test also ensures b is a fresh string before Take frees it.
  if (py && SUCCEEDED(py->get_CommandLine(&b))) texts_[IDC_STARTUP_SCRIPT] = Take(b);
  if (py && SUCCEEDED(py->get_CommandLineArguments(&b))) texts_[IDC_INTERPRETER_ARGS] = Take(b);
  if (gen && SUCCEEDED(gen->get_ScriptArguments(&b))) texts_[IDC_SCRIPT_ARGS] = Take(b);
  // Only VARIANT_TRUE, which is -1, checks the box; a getter returning 1 would leave it unchecked.
  if (gen && SUCCEEDED(gen->get_RunInShell(&f))) checks_[IDC_RUN_IN_SHELL] = f == VARIANT_TRUE;
  if (py && SUCCEEDED(py->get_RemotePort(&port))) texts_[IDC_LISTENER_PORT] = AnsiToWide(std::to_string(port));
  if (py && SUCCEEDED(py->get_DebugRemotely(&f))) checks_[IDC_DEBUG_REMOTELY] = f == VARIANT_TRUE;
  dirty_ = false;
}

void LaunchPage::Apply() {
  // All six controls are read once, then put into every object in the same order.
  std::u16string script = Text(IDC_STARTUP_SCRIPT), args = Text(IDC_INTERPRETER_ARGS),
                 scriptArgs = Text(IDC_SCRIPT_ARGS);
  VARIANT_BOOL shell = Checked(IDC_RUN_IN_SHELL) ? VARIANT_TRUE : VARIANT_FALSE;
  VARIANT_BOOL remote = Checked(IDC_DEBUG_REMOTELY) ? VARIANT_TRUE : VARIANT_FALSE;
  LONG port = PortFromField(Text(IDC_LISTENER_PORT));
  for (const auto& o : objects_) {
    auto py = As<IPythonConfigProps>(o);
    auto gen = As<IProjectConfigProps>(o);
    // An object needs both interfaces; one that lacks either is skipped whole rather than half
    // written.
    if (!py || !gen) continue;
    BSTR b = com::AllocBstr(script);
    py->put_CommandLine(b);
    // By COM's rules an input BSTR stays the caller's, so it is freed after each put.
    SysFreeString(b);
    b = com::AllocBstr(args);
    py->put_CommandLineArguments(b);
    SysFreeString(b);
    b = com::AllocBstr(scriptArgs);
    gen->put_ScriptArguments(b);
    SysFreeString(b);
    gen->put_RunInShell(shell);
    py->put_DebugRemotely(remote);
    py->put_RemotePort(port);
  }
  dirty_ = false;
}

bool CustomPage::IsCheck(int c) const {
  return c == IDC_DONT_IMPLY_IMPORT_SITE || c == IDC_UNBUFFERED_BINARY || c == IDC_VERBOSE;
}

void CustomPage::Show() {
  if (objects_.empty()) return;
  auto py = As<IPythonConfigProps>(objects_.front());
  VARIANT_BOOL f = VARIANT_FALSE;
  if (py && SUCCEEDED(py->get_DontImplyImportSite(&f))) checks_[IDC_DONT_IMPLY_IMPORT_SITE] = f == VARIANT_TRUE;
  if (py && SUCCEEDED(py->get_UnbufferedBinary(&f))) checks_[IDC_UNBUFFERED_BINARY] = f == VARIANT_TRUE;
  if (py && SUCCEEDED(py->get_Verbose(&f))) checks_[IDC_VERBOSE] = f == VARIANT_TRUE;
  dirty_ = false;
}

void CustomPage::Apply() {
  // A first object without the Python interface is passed over, and the page still becomes clean.
  if (!objects_.empty()) {
    if (auto py = As<IPythonConfigProps>(objects_.front())) {
      auto flag = [&](int c) { return Checked(c) ? VARIANT_TRUE : VARIANT_FALSE; };
      py->put_DontImplyImportSite(flag(IDC_DONT_IMPLY_IMPORT_SITE));
      py->put_UnbufferedBinary(flag(IDC_UNBUFFERED_BINARY));
      py->put_Verbose(flag(IDC_VERBOSE));
    }
  }
  dirty_ = false;
}

}  // namespace kx::launch
