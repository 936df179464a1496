// The bridge library's COM entry points. Each Python automation class is registered
// with this library as its InprocServer32 and the module that serves it as the
// value "PythonModule"; creating one starts that module in a Python child.
#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <mutex>
#include <string>

#include "automation/bridge_child.h"
#include "automation/child_pool.h"
#include "automation/interpreter_cache.h"
#include "automation/remote_object.h"
#include "automation/settings.h"
#include "platform/com/activation.h"
#include "platform/com/classfactory.h"
#include "platform/com/errorinfo.h"
#include "platform/com/object.h"
#include "platform/win/module_file.h"
#include "platform/win/registrar.h"

namespace kx::automation {
namespace {

// A bridge class in the registry: the ProgID, the CLSID, this library, the module.
#define KX_PYTHON_CLASS(progid, clsid, title, module) \
  "  " progid " = s '" title "'\n"                    \
  "  {\n"                                             \
  "    CLSID = s '{" clsid "}'\n"                     \
  "  }\n"                                             \
  "  NoRemove CLSID\n"                                \
  "  {\n"                                             \
  "    ForceRemove {" clsid "} = s '" title "'\n"     \
  "    {\n"                                           \
  "      ProgID = s '" progid "'\n"                   \
  "      InprocServer32 = s '%MODULE%'\n"             \
  "      {\n"                                         \
  "        val ThreadingModel = s 'Both'\n"           \
  "      }\n"                                         \
  "      val PythonModule = s '" module "'\n"         \
  "    }\n"                                           \
  "  }\n"

constexpr char kRegistryScript[] =
    "HKCR\n{\n"
    KX_PYTHON_CLASS("Kestrix.SyntaxCheck", "17EEC5AE-68B7-4FB7-898A-65E350BFAB33", "Syntax Check",
                    "syntax_check.py")
    KX_PYTHON_CLASS("Kestrix.ParseBufferCtrl", "D8F7313D-A8F5-4653-8380-340A3D55D20E",
                    "Statement Completion", "parse_buffer.py")
    KX_PYTHON_CLASS("ReVorariDozadi.PyScriptSymbolInfo", "5EB9FD08-6910-4EAC-8C07-7364C70A1E3A",
                    "Script Symbol Info", "symbol_info.py")
    "}\n";

#undef KX_PYTHON_CLASS

win::registrar::Replacements ModuleReplacements() {
  return {{"MODULE", win::ModuleFileOf(reinterpret_cast<const void*>(&ModuleReplacements))}};
}

// Creates one object per CreateInstance, each served by a child of its own (a new
// one, or an idle healthy one given a fresh root), so that a child that hung or died
// is replaced by the next creation.
class CPythonClassFactory : public com::Object<IClassFactory> {
 public:
  explicit CPythonClassFactory(PythonClass cls) : class_(std::move(cls)) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ChildOptions options;
    const std::filesystem::path configured = Interpreter();
    options.interpreter = RememberedInterpreter(configured);
    options.module = class_.module;
    options.timeout = CallTimeout();
    ChildHello hello;
    HRESULT hr = S_OK;
    std::string why;
    auto child = AcquireChild(options, &hello, &hr, &why);
    if (!child && options.interpreter != configured) {
      // What was remembered no longer starts: back to the configured one.
      ForgetInterpreter(configured);
      options.interpreter = configured;
      child = AcquireChild(options, &hello, &hr, &why);
    }
    if (child && options.interpreter == configured) RememberInterpreter(configured, hello.executable);
    if (!child) {
      com::SetErrorTextUtf8(class_.prog_id, why);
      return hr;
    }
    com::ComPtr<IDispatch> root;
    hr = MakeRemoteObject(std::move(child), 0, hello.iid, class_.prog_id, root.Put());
    if (FAILED(hr)) return hr;
    return root->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock) com::ModuleLock::Lock();
    else com::ModuleLock::Unlock();
    return S_OK;
  }

 private:
  PythonClass class_;
};

// Children are watched by threads that outlive the objects (draining standard error,
// ending a child that lingers): once the first class object is handed out, the
// library stays loaded for the life of the process.
void PinLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string self = win::ModuleFileOf(reinterpret_cast<const void*>(&PinLibrary));
    if (!self.empty()) dlopen(self.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  });
}

}  // namespace
}  // namespace kx::automation

KX_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  kx::automation::PinLibrary();
  auto cls = kx::automation::FindPythonClass(rclsid);
  if (!cls) return CLASS_E_CLASSNOTAVAILABLE;
  return kx::com::MakeAndQuery<kx::automation::CPythonClassFactory>(riid, ppv, std::move(*cls));
}

KX_COM_EXPORT HRESULT DllCanUnloadNow() { return kx::com::ModuleLock::CanUnloadNow(); }

KX_COM_EXPORT HRESULT DllRegisterServer() {
  try {
    win::registrar::Register(kx::automation::kRegistryScript, kx::automation::ModuleReplacements());
    return S_OK;
  } catch (const std::exception&) {
    return SELFREG_E_CLASS;
  }
}

KX_COM_EXPORT HRESULT DllUnregisterServer() {
  try {
    win::registrar::Unregister(kx::automation::kRegistryScript, kx::automation::ModuleReplacements());
    return S_OK;
  } catch (const std::exception&) {
    return SELFREG_E_CLASS;
  }
}
