// The check before a run: the syntax-check object compiles the script's text and
// answers with an array of variants when it does not compile. Every failure on the
// way to an answer lets the launch go on; only a well-formed error answer stops it.
#include <fstream>
#include <iterator>

#include "common/text.h"
#include "platform/com/activation.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "project/launch/launch_context.h"

namespace kx::launch {

std::u16string SyntaxCheckText(std::string_view fileText) {
  std::u16string text = AnsiToWide(fileText);
  for (char16_t& ch : text)
    if (ch == u'\r') ch = u' ';
  if (text.empty() || text.back() != u'\n') text += u'\n';
  return text;
}

namespace {

// A check that could not be made lets the launch go on: the error information the
// failed step left is not the launch's to report.
bool Skipped() {
  SetErrorInfo(0, nullptr);
  return true;
}

}  // namespace

bool PythonConfig::CheckScript(const std::string& scriptPath, const LaunchServices& services) {
  // Text mode: carriage return and line feed pairs come in as line feeds.
  std::string raw;
  {
    std::ifstream in(scriptPath, std::ios::binary);
    if (in) raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string lf;
    lf.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
      if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) lf += raw[i];
    raw = std::move(lf);
  }
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(u"Kestrix.SyntaxCheck", &clsid))) return Skipped();
  com::ComPtr<IDispatch> check;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(check.Put()))) ||
      !check)
    return Skipped();
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(u"SyntaxCheck");
  if (FAILED(check->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id))) return Skipped();

  com::Variant arg(SyntaxCheckText(raw));
  DISPPARAMS params{&arg, nullptr, 1, 0};
  com::Variant result;
  if (FAILED(check->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr)))
    return Skipped();
  if (result.vt != (VT_ARRAY | VT_VARIANT)) return Skipped();

  // An error answer: its line and message are not shown here, the pane says why.
  LONG upper = 0;
  if (!result.parray || FAILED(SafeArrayGetUBound(result.parray, 1, &upper))) return false;
  for (LONG index : {0L, 2L}) {
    if (index > upper) continue;
    com::Variant element;
    SafeArrayGetElement(result.parray, &index, &element);
  }
  if (com::ComPtr<IVsOutputWindowPane> pane = LaunchOutputPane(services.site)) {
    pane->Activate();
    pane->Clear();
    pane->OutputString(
        u"Can't run due to syntax errors !\n----------------------------------------------\n");
  }
  return false;
}

}  // namespace kx::launch
