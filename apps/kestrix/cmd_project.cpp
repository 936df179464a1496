// `kestrix project`: create, inspect and change .pythonproj files through the
// contracts the IDE uses: the solution and the project factory, the hierarchy,
// IVsProject3, IPersistFileFormat, the configuration provider and the
// configurations' automation properties (set by name through IDispatch).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "apps/kestrix/command.h"
#include "apps/kestrix/install_prefix.h"
#include "common/paths.h"
#include "common/text.h"
#include "host/shell/environment.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/vsip/hierarchy.h"
#include "platform/vsip/persist_file.h"
#include "platform/vsip/project.h"
#include "platform/vsip/project_cfg.h"
#include "project/launch/config_props.h"
#include "project/model/project.h"
#include "project/model/project_type.h"

namespace {

namespace fs = std::filesystem;
using kx::com::ComPtr;
using nlohmann::json;

constexpr char kUsage[] =
    "Usage: kestrix project new PATH.pythonproj [--template NAME]\n"
    "       kestrix project show PATH [--json]\n"
    "       kestrix project add PATH FILE...\n"
    "       kestrix project remove PATH FILE...\n"
    "       kestrix project rename PATH OLD NEW\n"
    "       kestrix project config PATH list [--json]\n"
    "       kestrix project config PATH add NAME [--from OTHER]\n"
    "       kestrix project config PATH rename OLD NEW\n"
    "       kestrix project config PATH delete NAME\n"
    "       kestrix project get PATH [--config NAME] PROPERTY\n"
    "       kestrix project set PATH [--config NAME] PROPERTY=VALUE...\n"
    "\n"
    "Creates and changes Python projects (.pythonproj files) the way the IDE does.\n"
    "\n"
    "  new      make a project from a template (empty, console; default empty)\n"
    "  show     attributes, configurations and their settings, files (stored and\n"
    "           full paths) and startup services\n"
    "  add      add existing files; remove takes files out (they stay on disk)\n"
    "  rename   rename a file of the project, on disk too (NEW is a file name)\n"
    "  config   list, add (optionally cloned), rename or delete configurations\n"
    "  get/set  configuration settings by their automation names: CommandLine,\n"
    "           CommandLineArguments, ScriptArguments, RunInShell, DebugRemotely,\n"
    "           RemotePort, DontImplyImportSite, UnbufferedBinary, Verbose,\n"
    "           BuildArguments, Outputs, Use_CGI_Environment, AppType, LaunchOptions\n"
    "           (without --config: the first configuration)\n"
    "\n"
    "Relative FILE names are taken from the current directory. A command that fails\n"
    "says why, writes nothing and exits with status 1 (2 for a usage error).\n";

struct Failure {
  std::string message;
};

std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// The error information a failed call left, else its code.
std::string Why(HRESULT hr) {
  if (auto e = kx::com::TakeErrorText(); e && !e->description.empty()) {
    std::string text = kx::WideToAnsi(e->description);
    if (text.find("not registered") != std::string::npos) text += "; run `kestrix register`";
    return text;
  }
  switch (hr) {
    case E_FAIL: return "the operation failed (E_FAIL)";
    case E_INVALIDARG: return "invalid argument (E_INVALIDARG)";
    case E_UNEXPECTED: return "the project is not open (E_UNEXPECTED)";
    case REGDB_E_CLASSNOTREG: return "a component is not registered; run `kestrix register`";
    case DISP_E_UNKNOWNNAME: return "no such property";
    case DISP_E_TYPEMISMATCH: return "the value has the wrong type for this property";
    case DISP_E_OVERFLOW: return "the value is out of range for this property";
    case DISP_E_MEMBERNOTFOUND: return "the property cannot be set";
    default: return "failed with " + Hex(hr);
  }
}

void Check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw Failure{what + ": " + Why(hr)};
}

// For calls whose failure `what` already explains: the error information when the
// call left some, else nothing more.
void CheckExplained(HRESULT hr, const std::string& what) {
  if (!FAILED(hr)) return;
  auto e = kx::com::TakeErrorText();
  throw Failure{e && !e->description.empty() ? what + ": " + kx::WideToAnsi(e->description) : what};
}

std::u16string W(std::string_view s) { return kx::AnsiToWide(s); }
std::string U(std::u16string_view s) { return kx::WideToAnsi(s); }
std::string Take(BSTR b) {
  std::string s = kx::com::BstrToUtf8(b);
  SysFreeString(b);
  return s;
}

std::string Absolute(const std::string& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return kx::NormalizePath(ec ? p : a.string());
}

// One open project in a private environment; saved only when asked, closed at the end.
class OpenedProject {
 public:
  // Opens PATH, or (with a template) creates it first.
  OpenedProject(const std::string& path, const std::string* template_file) : path_(Absolute(path)) {
    ComPtr<IVsPackage> package;
    env_.LoadPackage(kx::project::GUID_PythonPackage, package.Put());  // registers the project type when installed
    Check(env_.QueryService(SID_SVsSolution, solution_.Put()), "the environment has no solution");
    std::u16string file = W(path_);
    std::u16string tmpl = template_file ? W(*template_file) : file;
    std::u16string location = kx::DriveAndDirectory(file), name = kx::FileName(file);
    DWORD flags = template_file ? CPF_CLONEFILE : CPF_OPENFILE;
    auto create = [&] {
      return solution_->CreateProject(kx::project::CLSID_PythonProject, tmpl.c_str(),
                                      template_file ? location.c_str() : nullptr,
                                      template_file ? name.c_str() : nullptr, flags, kx::com::IidOf<IVsHierarchy>(),
                                      reinterpret_cast<void**>(hierarchy_.Put()));
    };
    HRESULT hr = create();
    if (hr == REGDB_E_CLASSNOTREG) {
      // No project package installed in this environment: register the project
      // type the way the package does.
      DWORD cookie = 0;
      Check(kx::project::RegisterProjectType(env_.site(), &cookie), "cannot register the Python project type");
      hr = create();
    }
    Check(hr, path_);
  }
  ~OpenedProject() {
    if (hierarchy_) solution_->CloseSolutionElement(0, hierarchy_.Get(), 0);
    env_.Close();
  }

  const std::string& Path() const { return path_; }
  IVsHierarchy* Hierarchy() const { return hierarchy_.Get(); }
  template <class I>
  ComPtr<I> As() const {
    ComPtr<I> p;
    Check(hierarchy_->QueryInterface(KX_IID_PPV_ARGS(p.Put())), "the project does not answer a contract");
    return p;
  }
  ComPtr<IVsCfgProvider2> Provider() const {
    ComPtr<IVsCfgProvider> base;
    Check(As<IVsGetCfgProvider>()->GetCfgProvider(base.Put()), path_);
    ComPtr<IVsCfgProvider2> p;
    Check(base->QueryInterface(KX_IID_PPV_ARGS(p.Put())), path_);
    return p;
  }
  void Save() { Check(As<IPersistFileFormat>()->Save(nullptr, TRUE, 0), "cannot save " + path_); }

  std::vector<ComPtr<IVsCfg>> Configs() const {
    auto provider = Provider();
    ULONG n = 0;
    Check(provider->GetCfgs(0, nullptr, &n, nullptr), path_);
    std::vector<IVsCfg*> raw(n, nullptr);
    ULONG got = 0;
    if (n) Check(provider->GetCfgs(n, raw.data(), &got, nullptr), path_);
    std::vector<ComPtr<IVsCfg>> out;
    for (ULONG i = 0; i < got; ++i) out.push_back(kx::com::AttachPtr(raw[i]));
    return out;
  }
  ComPtr<IVsCfg> Config(const std::optional<std::string>& name) const {
    if (!name) {
      auto all = Configs();
      if (all.empty()) throw Failure{path_ + ": the project has no configuration"};
      return all.front();
    }
    ComPtr<IVsCfg> cfg;
    if (FAILED(Provider()->GetCfgOfName(W(*name).c_str(), u"", cfg.Put())))
      throw Failure{path_ + ": no configuration named '" + *name + "'"};
    return cfg;
  }

  // The project's items, in child order below the project item.
  std::vector<VSITEMID> Items() const {
    std::vector<VSITEMID> ids;
    kx::com::Variant v;
    if (FAILED(hierarchy_->GetProperty(VSITEMID_ROOT, VSHPROPID_FirstChild, &v))) return ids;
    for (auto id = static_cast<VSITEMID>(v.lVal); id != VSITEMID_NIL;) {
      ids.push_back(id);
      kx::com::Variant next;
      if (FAILED(hierarchy_->GetProperty(id, VSHPROPID_NextSibling, &next))) break;
      id = static_cast<VSITEMID>(next.lVal);
    }
    return ids;
  }
  std::string FullPath(VSITEMID id) const {
    BSTR b = nullptr;
    Check(hierarchy_->GetCanonicalName(id, &b), path_);
    return Take(b);
  }
  std::optional<VSITEMID> Find(const std::string& file) const {
    BOOL found = FALSE;
    VSDOCINPROJECT prio = 0;
    VSITEMID id = VSITEMID_NIL;
    std::u16string p = W(file);
    As<IVsProject3>()->IsDocumentInProject(p.c_str(), &found, &prio, &id);
    if (!found || id == VSITEMID_ROOT) return std::nullopt;
    return id;
  }

 private:
  std::string path_;
  kx::host::Environment env_;
  ComPtr<IVsSolution> solution_;
  ComPtr<IVsHierarchy> hierarchy_;
};

// The dispatch interface of a configuration that knows the property, and its id.
struct Member {
  ComPtr<IDispatch> dispatch;
  DISPID id = 0;
};
std::optional<Member> FindMember(IVsCfg* cfg, const std::string& property) {
  std::u16string name = W(property);
  for (const GUID& iid : {kx::com::IidOf<IPythonConfigProps>(), kx::com::IidOf<IProjectConfigProps>()}) {
    ComPtr<IDispatch> d;
    if (FAILED(cfg->QueryInterface(iid, reinterpret_cast<void**>(d.Put()))) || !d) continue;
    DISPID id = 0;
    if (SUCCEEDED(kx::com::GetDispId(d.Get(), name, &id))) return Member{d, id};
  }
  return std::nullopt;
}

const char* const kShownProperties[] = {
    "CommandLine", "CommandLineArguments", "ScriptArguments", "RunInShell",        "DebugRemotely",
    "RemotePort",  "DontImplyImportSite",  "UnbufferedBinary", "Verbose",          "Outputs",
    "Use_CGI_Environment", "LaunchOptions"};

std::string CfgName(IVsCfg* cfg) {
  BSTR b = nullptr;
  cfg->get_DisplayName(&b);
  return Take(b);
}

json Value(const VARIANT& v) {
  switch (v.vt) {
    case VT_BOOL: return v.boolVal == VARIANT_TRUE;
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_BSTR: return kx::com::BstrToUtf8(v.bstrVal);
    default: return U(kx::com::VariantToString(v));
  }
}

std::string ValueText(const VARIANT& v) {
  json j = Value(v);
  return j.is_string() ? j.get<std::string>() : j.dump();
}

json ConfigSettings(IVsCfg* cfg) {
  json settings = json::object();
  for (const char* p : kShownProperties) {
    auto m = FindMember(cfg, p);
    if (!m) continue;
    kx::com::Variant v;
    if (SUCCEEDED(kx::com::InvokeById(m->dispatch.Get(), m->id, DISPATCH_PROPERTYGET, {}, &v))) settings[p] = Value(v);
  }
  return settings;
}

// Project attributes are read from the file as the XML DOM reader sees it.
json Attributes(const std::string& path) {
  json a = json::object();
  ComPtr<IXMLDOMDocument2> doc;
  if (FAILED(CoCreateInstance(CLSID_XMLDOMDocument, nullptr, CLSCTX_INPROC_SERVER, KX_IID_PPV_ARGS(doc.Put()))))
    return a;
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (doc->load(kx::com::Variant::FromUtf8(path), &ok) != S_OK || ok != VARIANT_TRUE) return a;
  ComPtr<IXMLDOMNode> node;
  BSTR q = kx::com::AllocBstr(u"VisualStudioProject/pythonproj");
  doc->selectSingleNode(q, node.Put());
  SysFreeString(q);
  ComPtr<IXMLDOMNamedNodeMap> map;
  if (!node || FAILED(node->get_attributes(map.Put())) || !map) return a;
  for (const char16_t* n : {u"Version", u"SccProjectName", u"SccLocalPath", u"SccAuxPath", u"SccProvider"}) {
    ComPtr<IXMLDOMNode> attr;
    BSTR bn = kx::com::AllocBstr(n);
    HRESULT hr = map->getNamedItem(bn, attr.Put());
    SysFreeString(bn);
    BSTR text = nullptr;
    a[U(n)] = hr == S_OK && attr && SUCCEEDED(attr->get_text(&text)) ? Take(text) : std::string();
  }
  return a;
}

int Show(OpenedProject& p, bool as_json) {
  json out;
  out["file"] = p.Path();
  out["attributes"] = Attributes(p.Path());
  kx::com::Variant dir;
  p.Hierarchy()->GetProperty(VSITEMID_ROOT, VSHPROPID_ProjectDir, &dir);
  std::u16string folder = dir.vt == VT_BSTR ? std::u16string(kx::com::BstrView(dir.bstrVal)) : u"";
  out["folder"] = U(folder);
  json configs = json::array();
  for (auto& c : p.Configs()) configs.push_back({{"name", CfgName(c.Get())}, {"settings", ConfigSettings(c.Get())}});
  out["configurations"] = configs;
  json files = json::array();
  for (VSITEMID id : p.Items()) {
    std::string full = p.FullPath(id);
    files.push_back({{"stored", U(kx::StoredItemPath(folder, W(full)))}, {"full", full}});
  }
  out["files"] = files;
  json services = json::array();
  auto startup = p.As<IVsProjectStartupServices>();
  ULONG n = 0;
  startup->GetStartupServices(0, nullptr, &n);
  std::vector<GUID> guids(n);
  if (n) startup->GetStartupServices(n, guids.data(), &n);
  for (ULONG i = 0; i < n; ++i) services.push_back(kx::com::FormatGuid(guids[i]));
  out["startupServices"] = services;
  if (as_json) {
    std::cout << out.dump(2) << "\n";
    return kestrix::kExitOk;
  }
  std::cout << "Project " << p.Path() << "\n";
  for (auto& [k, v] : out["attributes"].items()) std::cout << "  " << k << ": " << v.get<std::string>() << "\n";
  std::cout << "Configurations:\n";
  for (auto& c : out["configurations"]) {
    std::cout << "  " << c["name"].get<std::string>() << "\n";
    for (auto& [k, v] : c["settings"].items())
      std::cout << "    " << k << " = " << (v.is_string() ? v.get<std::string>() : v.dump()) << "\n";
  }
  std::cout << "Files:\n";
  for (auto& f : out["files"])
    std::cout << "  " << f["stored"].get<std::string>() << "  (" << f["full"].get<std::string>() << ")\n";
  std::cout << "Startup services:\n";
  for (auto& s : out["startupServices"]) std::cout << "  " << s.get<std::string>() << "\n";
  return kestrix::kExitOk;
}

fs::path TemplateFolder() { return kestrix::InstallPrefix() / "share" / "kestrix" / "templates"; }

int New(const std::string& path, const std::string& template_name) {
  fs::path tdir = TemplateFolder() / template_name;
  fs::path tfile = tdir / (template_name + ".pythonproj");
  if (!fs::exists(tfile)) throw Failure{"no template named '" + template_name + "' in " + TemplateFolder().string()};
  if (fs::exists(path)) throw Failure{path + " already exists"};
  if (kx::FileExtension(path) != ".pythonproj") throw Failure{path + ": a project file ends in .pythonproj"};
  const std::string full = Absolute(path);
  fs::path folder = fs::path(full).parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The files the template lists come along; existing files are kept.
  std::vector<fs::path> copied;
  for (const auto& e : fs::directory_iterator(tdir)) {
    if (e.path() == tfile || !e.is_regular_file()) continue;
    fs::path to = folder / e.path().filename();
    if (fs::copy_file(e.path(), to, fs::copy_options::skip_existing, ec) && !ec) copied.push_back(to);
  }
  try {
    std::string tf = tfile.string();
    OpenedProject p(full, &tf);
    p.Save();
  } catch (...) {
    for (auto& c : copied) fs::remove(c, ec);
    fs::remove(full, ec);
    throw;
  }
  std::cout << "Created " << full << "\n";
  return kestrix::kExitOk;
}

int Add(OpenedProject& p, const std::vector<std::string>& files) {
  std::vector<std::u16string> paths;
  for (const auto& f : files) {
    const std::string& a = f;
    if (!fs::is_regular_file(a)) throw Failure{f + ": no such file"};
    paths.push_back(W(a));
  }
  std::vector<LPCOLESTR> list;
  for (auto& s : paths) list.push_back(s.c_str());
  VSADDRESULT result = ADDRESULT_Failure;
  HRESULT hr = p.As<IVsProject3>()->AddItem(VSITEMID_ROOT, VSADDITEMOP_OPENFILE, nullptr,
                                            static_cast<ULONG>(list.size()), list.data(), nullptr, &result);
  Check(hr, p.Path());
  p.Save();
  return kestrix::kExitOk;
}

int Remove(OpenedProject& p, const std::vector<std::string>& files) {
  auto project = p.As<IVsProject3>();
  std::vector<VSITEMID> ids;
  for (const auto& f : files) {
    auto id = p.Find(f);
    if (!id) throw Failure{p.Path() + ": " + f + " is not in the project"};
    ids.push_back(*id);
  }
  for (VSITEMID id : ids) {
    BOOL done = FALSE;
    Check(project->RemoveItem(0, id, &done), p.Path());
  }
  p.Save();
  return kestrix::kExitOk;
}

int Rename(OpenedProject& p, const std::string& old_file, const std::string& new_name) {
  auto id = p.Find(old_file);
  if (!id) throw Failure{p.Path() + ": " + old_file + " is not in the project"};
  Check(p.Hierarchy()->SetProperty(*id, VSHPROPID_EditLabel, kx::com::Variant::FromUtf8(new_name)),
        p.Path() + ": cannot rename " + old_file);
  p.Save();
  return kestrix::kExitOk;
}

int Config(OpenedProject& p, const std::vector<std::string>& a) {
  if (a.empty()) throw Failure{"config: name an action (list, add, rename, delete)"};
  auto provider = p.Provider();
  const std::string& action = a[0];
  if (action == "list") {
    bool as_json = a.size() > 1 && a[1] == "--json";
    json list = json::array();
    for (auto& c : p.Configs()) list.push_back(CfgName(c.Get()));
    if (as_json) std::cout << list.dump(2) << "\n";
    else
      for (auto& n : list) std::cout << n.get<std::string>() << "\n";
    return kestrix::kExitOk;
  }
  if (action == "add" && (a.size() == 2 || (a.size() == 4 && a[2] == "--from"))) {
    std::u16string name = W(a[1]), from = a.size() == 4 ? W(a[3]) : u"";
    CheckExplained(provider->AddCfgsOfCfgName(name.c_str(), a.size() == 4 ? from.c_str() : nullptr, FALSE),
          p.Path() + ": cannot add configuration '" + a[1] + "' (it may exist already, or '--from' names none)");
  } else if (action == "rename" && a.size() == 3) {
    CheckExplained(provider->RenameCfgsOfCfgName(W(a[1]).c_str(), W(a[2]).c_str()),
          p.Path() + ": cannot rename configuration '" + a[1] + "' to '" + a[2] +
              "' (the first must exist and the second must not)");
  } else if (action == "delete" && a.size() == 2) {
    CheckExplained(provider->DeleteCfgsOfCfgName(W(a[1]).c_str()), p.Path() + ": no configuration named '" + a[1] + "'");
  } else {
    throw Failure{"config: unknown action or wrong arguments; see `kestrix project --help`"};
  }
  p.Save();
  return kestrix::kExitOk;
}

int Get(OpenedProject& p, const std::optional<std::string>& config, const std::string& property) {
  auto cfg = p.Config(config);
  auto m = FindMember(cfg.Get(), property);
  if (!m) throw Failure{p.Path() + ": " + property + ": no such property"};
  kx::com::Variant v;
  Check(kx::com::InvokeById(m->dispatch.Get(), m->id, DISPATCH_PROPERTYGET, {}, &v), p.Path() + ": " + property);
  std::cout << ValueText(v) << "\n";
  return kestrix::kExitOk;
}

int Set(OpenedProject& p, const std::optional<std::string>& config, const std::vector<std::string>& assignments) {
  auto cfg = p.Config(config);
  for (const auto& a : assignments) {
    auto eq = a.find('=');
    if (eq == std::string::npos || eq == 0) throw Failure{"set: '" + a + "' is not PROPERTY=VALUE"};
    std::string property = a.substr(0, eq), value = a.substr(eq + 1);
    auto m = FindMember(cfg.Get(), property);
    if (!m) throw Failure{p.Path() + ": " + property + ": no such property"};
    std::vector<kx::com::Variant> args;
    args.push_back(kx::com::Variant::FromUtf8(value));
    kx::com::DispatchError error;
    HRESULT hr = kx::com::InvokeById(m->dispatch.Get(), m->id, DISPATCH_PROPERTYPUT, std::move(args), nullptr, &error);
    if (FAILED(hr)) throw Failure{p.Path() + ": " + property + "=" + value + ": " + Why(hr)};
  }
  p.Save();
  return kestrix::kExitOk;
}

int Run(const kestrix::Args& args) {
  if (args.empty()) {
    std::cerr << kUsage;
    return kestrix::kExitUsage;
  }
  const std::string& sub = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  auto usage = [](const std::string& why) {
    std::cerr << "kestrix project: " << why << "\n";
    return kestrix::kExitUsage;
  };
  try {
    if (sub == "new") {
      std::string path, tmpl = "empty";
      for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--template" && i + 1 < rest.size()) tmpl = rest[++i];
        else if (path.empty() && !rest[i].empty() && rest[i][0] != '-') path = rest[i];
        else return usage("new: unexpected argument '" + rest[i] + "'");
      }
      if (path.empty()) return usage("new: name the project file");
      return New(path, tmpl);
    }
    static const std::map<std::string, int> known = {{"show", 1}, {"add", 1},  {"remove", 1}, {"rename", 1},
                                                      {"config", 1}, {"get", 1}, {"set", 1}};
    if (!known.count(sub)) return usage("unknown subcommand '" + sub + "'; see `kestrix project --help`");
    if (rest.empty()) return usage(sub + ": name the project file");
    std::string path = rest[0];
    rest.erase(rest.begin());
    std::optional<std::string> config;
    if ((sub == "get" || sub == "set") && rest.size() >= 2 && rest[0] == "--config") {
      config = rest[1];
      rest.erase(rest.begin(), rest.begin() + 2);
    }
    bool as_json = false;
    if (sub == "show") {
      for (auto& r : rest) {
        if (r == "--json") as_json = true;
        else return usage("show: unexpected argument '" + r + "'");
      }
    }
    if ((sub == "add" || sub == "remove" || sub == "set") && rest.empty()) return usage(sub + ": nothing to do");
    if (sub == "rename" && rest.size() != 2) return usage("rename: give OLD and NEW");
    if (sub == "get" && rest.size() != 1) return usage("get: give one PROPERTY");
    if (!fs::exists(path)) throw Failure{path + ": no such project file"};
    // Opening a project makes its folder the current directory: names given
    // relative to where the command runs are resolved first.
    if (sub == "add" || sub == "remove" || (sub == "rename" && !rest.empty()))
      for (std::size_t i = 0; i < rest.size(); ++i)
        if (sub != "rename" || i == 0) rest[i] = Absolute(rest[i]);
    OpenedProject p(path, nullptr);
    if (sub == "show") return Show(p, as_json);
    if (sub == "add") return Add(p, rest);
    if (sub == "remove") return Remove(p, rest);
    if (sub == "rename") return Rename(p, rest[0], rest[1]);
    if (sub == "config") return Config(p, rest);
    if (sub == "get") return Get(p, config, rest[0]);
    return Set(p, config, rest);
  } catch (const Failure& f) {
    std::cerr << "kestrix project: " << f.message << "\n";
    return kestrix::kExitFailure;
  }
}

const kestrix::CommandRegistration registration{
    {"project", "Create, show and change Python projects (.pythonproj).", kUsage, &Run}};

}  // namespace
