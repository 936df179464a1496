// `kestrix project props | copy | cut | paste | drop`: a project's browse objects as
// the property grid shows them, and its items through the clipboard and the drop
// target, as the solution explorer drives them. The clipboard is the environment's
// ($KESTRIX_HOME/clipboard), so a copy here and a paste in a later command meet.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <set>

#include "apps/kestrix/command.h"
#include "apps/kestrix/project_workspace.h"
#include "common/text.h"
#include "platform/com/bstr.h"
#include "platform/com/data_object.h"
#include "platform/com/dispatch.h"
#include "platform/vsip/clipboard.h"
#include "platform/vsip/command_target.h"
#include "project/model/type_library.h"

namespace {

using kestrix::ProjectWorkspace;
using kestrix::WorkspaceError;
using kx::com::ComPtr;

// Drives an open project through its COM interfaces, as the shell would, and prints the outcome.
// Each subcommand opens its own ProjectWorkspace; failing HRESULTs become a WorkspaceError in
// Check, which Guarded turns into a message and kExitFailure. Copy and cut set the shell's
// selection and then send the standard command through the project's IOleCommandTarget. Paste uses
// the same command target, while drop hands a file list to the project's drop target. Both take
// the file list before and after to report what was added, then save the workspace.
void Check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw WorkspaceError(what + ": " + kestrix::Why(hr));
}

// Works in whole days with March as the first month, so the leap day falls at the end of a year.
// For example 25569.5 gives z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, and so
// 1970-01-01 12:00:00.
std::string DateText(double date) {
  // Days since 1899-12-30 back to a civil date.
  long days = static_cast<long>(std::floor(date));
  // Rounded, not truncated, because a double holds a time of day only approximately and could fall
  // just short of the second.
  long secs = std::lround((date - days) * 86400.0);
  long z = days - 25569 + 719468;  // days since 1970-01-01, shifted to 0000-03-01
  // Division truncates towards zero, so a negative z is shifted first to round down: -1 gives era
  // -1 and doe 146096, keeping doe within 0 to 146096.
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March: 0 to 9 become 3 to 12, while 10 and 11 become January and
  // February. Those two belong to the next calendar year, hence the y + (m <= 2) below.
  long mp = (5 * doy + 2) / 153, d = doy - (153 * mp + 2) / 5 + 1, m = mp + (mp < 10 ? 3 : -9);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld", y + (m <= 2), m, d, secs / 3600,
                secs / 60 % 60, secs % 60);
  return buf;
}

// Booleans, dates and objects get their own text here; other types rely on the general string
// conversion.
std::string ValueText(const kx::com::Variant& v) {
  switch (v.vt) {
    case VT_BOOL: return v.boolVal ? "True" : "False";
    case VT_DATE: return DateText(v.date);
    case VT_DISPATCH: case VT_UNKNOWN: return "(object)";
    default: return kx::WideToAnsi(kx::com::VariantToString(v));
  }
}

int Props(const kestrix::Args& args) {
  if (args.empty() || args.size() > 2) throw WorkspaceError("props: give PROJECT and at most one FILE");
  ProjectWorkspace ws;
  IVsHierarchy* project = ws.Open(args[0]);
  // Without a FILE the root item stands for the project itself.
  VSITEMID item = VSITEMID_ROOT;
  if (args.size() == 2) {
    item = ws.Find(project, args[1]);
    if (item == VSITEMID_NIL) throw WorkspaceError(args[1] + ": not a file of " + args[0]);
  }
  kx::com::Variant browse;
  Check(project->GetProperty(item, VSHPROPID_BrowseObject, &browse), "no browse object");
  ComPtr<IDispatch> object;
  if (browse.vt != VT_DISPATCH || !browse.pdispVal) throw WorkspaceError("the browse object is not an automation object");
  object = ComPtr<IDispatch>(browse.pdispVal);
  // The type library decides which members are listed and in what order; the object only supplies
  // their values. The interface must match the item, since members are looked up by name.
  const auto* iface = kx::project::FindTypeLibInterface(item == VSITEMID_ROOT ? "PythonProject" : "File");
  std::size_t width = 0;
  for (const auto& m : iface->members) width = std::max(width, m.name.size());
  std::cout << iface->name << "\n";
  for (const auto& m : iface->members) {
    kx::com::Variant value;
    // A property that cannot be read shows its reason in parentheses and the listing goes on.
    HRESULT hr = kx::com::GetProperty(object.Get(), kx::AnsiToWide(m.name), &value);
    std::string text = SUCCEEDED(hr) ? ValueText(value) : "(" + kestrix::Why(hr) + ")";
    std::string name(m.name);
    name.resize(width, ' ');
    // The help string goes on a second line, padded so that it starts under the value.
    std::cout << "  " << name << "  " << text << (m.settable ? "" : "  [read-only]") << "\n"
              << "  " << std::string(width, ' ') << "  " << m.help << "\n";
  }
  return kestrix::kExitOk;
}

ComPtr<IOleCommandTarget> Commands(IVsHierarchy* project) {
  ComPtr<IOleCommandTarget> commands;
  Check(project->QueryInterface(IOleCommandTarget::iid, reinterpret_cast<void**>(commands.Put())),
        "the project takes no commands");
  return commands;
}

int CopyOrCut(const kestrix::Args& args, bool cut) {
  const char* verb = cut ? "cut" : "copy";
  if (args.size() < 2) throw WorkspaceError(std::string(verb) + ": give PROJECT and FILE...");
  ProjectWorkspace ws;
  IVsHierarchy* project = ws.Open(args[0]);
  // Parallel arrays: hiers[i] is the hierarchy that owns items[i]. Here it is the same project
  // each time.
  std::vector<IVsHierarchy*> hiers;
  std::vector<VSITEMID> items;
  for (std::size_t i = 1; i < args.size(); ++i) {
    VSITEMID id = ws.Find(project, args[i]);
    // All names are resolved before the selection or the command is touched, so one unknown file
    // stops the whole copy or cut.
    if (id == VSITEMID_NIL) throw WorkspaceError(args[i] + ": not a file of " + args[0]);
    hiers.push_back(project);
    items.push_back(id);
  }
  ComPtr<IVsMonitorSelection> selection;
  Check(ws.Env().QueryService(SID_SVsShellMonitorSelection, selection.Put()), "no selection");
  // Must come before Exec: the command carries no item list, so the selection is what says which
  // files are meant.
  selection->SetCurrentSelection(static_cast<ULONG>(items.size()), hiers.data(), items.data());
  Check(Commands(project)->Exec(&guidVSStd97, cut ? cmdidCut : cmdidCopy, 0, nullptr, nullptr), verb);
  std::cout << (cut ? "Cut " : "Copied ") << items.size() << " item(s) of " << args[0]
            << (cut ? "; they leave the project when pasted.\n" : ".\n");
  return kestrix::kExitOk;
}

// The files of every open project, to say what a command changed.
std::set<std::string> Files(ProjectWorkspace& ws, IVsHierarchy* project) {
  std::set<std::string> out;
  kx::com::Variant v;
  // Only the direct children of this project's root are walked, along the sibling chain. A project
  // that gives no first child yields an empty set.
  if (FAILED(project->GetProperty(VSITEMID_ROOT, VSHPROPID_FirstChild, &v))) return out;
  for (auto id = static_cast<VSITEMID>(v.lVal); id != VSITEMID_NIL;) {
    kx::com::Bstr name;
    // An item without a canonical name is left out, but the walk continues past it.
    if (SUCCEEDED(project->GetCanonicalName(id, name.Put()))) out.insert(kx::com::BstrToUtf8(name.Get()));
    kx::com::Variant next;
    if (FAILED(project->GetProperty(id, VSHPROPID_NextSibling, &next))) break;
    id = static_cast<VSITEMID>(next.lVal);
  }
  (void)ws;
  return out;
}

// Prints the names found only in the second set, in sorted order. Files that disappeared are not
// mentioned.
void ReportAdded(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::size_t n = 0;
  for (const auto& f : after)
    if (!before.count(f)) {
      std::cout << "Added " << f << "\n";
      ++n;
    }
  if (!n) std::cout << "Nothing was added.\n";
}

int Paste(const kestrix::Args& args) {
  if (args.size() != 1) throw WorkspaceError("paste: give PROJECT");
  ProjectWorkspace ws;
  IVsHierarchy* project = ws.Open(args[0]);
  // Taken before the command runs, as the comparison afterwards needs the old state.
  auto before = Files(ws, project);
  auto commands = Commands(project);
  // The flags start at 0, so a query that fails without filling them in counts as paste being
  // disabled.
  OLECMD status{cmdidPaste, 0};
  commands->QueryStatus(&guidVSStd97, 1, &status, nullptr);
  if (!(status.cmdf & OLECMDF_ENABLED)) throw WorkspaceError("paste: the clipboard holds no files or project items");
  // A failure throws here, before the report and the save; Drop orders these steps differently.
  Check(commands->Exec(&guidVSStd97, cmdidPaste, 0, nullptr, nullptr), "paste");
  ReportAdded(before, Files(ws, project));
  ws.SaveChanged();
  return kestrix::kExitOk;
}

int Drop(const kestrix::Args& args) {
  if (args.size() < 2) throw WorkspaceError("drop: give PROJECT and PATH...");
  ProjectWorkspace ws;
  IVsHierarchy* project = ws.Open(args[0]);
  std::vector<std::string> paths;
  // Made absolute so that the drop block does not depend on the current directory.
  for (std::size_t i = 1; i < args.size(); ++i) paths.push_back(kestrix::AbsolutePath(args[i]));
  auto data = kx::com::Make<kx::com::DataObject>();
  data->Put(CF_HDROP, kx::com::DropFilesBlock(paths));
  ComPtr<IVsHierarchyDropDataTarget> target;
  Check(project->QueryInterface(IVsHierarchyDropDataTarget::iid, reinterpret_cast<void**>(target.Put())),
        "the project takes no drops");
  // In and out: a move is offered, and the target writes back the effect it accepts.
  DWORD effect = DROPEFFECT_MOVE;
  Check(target->DragEnter(data.Get(), 0, VSITEMID_ROOT, &effect), "drop");
  if (effect == DROPEFFECT_NONE) {
    // Ends the drag that DragEnter began, since no Drop will follow.
    target->DragLeave();
    throw WorkspaceError("drop: the project refuses the drop");
  }
  auto before = Files(ws, project);
  // The result is kept and checked only after the report and the save, so files added before an
  // error are still listed and stored.
  HRESULT hr = target->Drop(data.Get(), 0, VSITEMID_ROOT, &effect);
  ReportAdded(before, Files(ws, project));
  ws.SaveChanged();  // what was added before a failure stays added, as in the IDE
  Check(hr, "drop");
  return kestrix::kExitOk;
}

// The handler is a template argument, so each instantiation is a plain function whose address fits
// the registration. Only WorkspaceError is caught; other exceptions pass through.
template <int (*F)(const kestrix::Args&)>
int Guarded(const kestrix::Args& args) {
  try {
    return F(args);
  } catch (const WorkspaceError& e) {
    std::cerr << "kestrix project: " << e.what() << "\n";
    return kestrix::kExitFailure;
  }
}

// Guarded takes a function of the arguments alone, so the cut flag is fixed in these two wrappers.
int Copy(const kestrix::Args& a) { return CopyOrCut(a, false); }
int Cut(const kestrix::Args& a) { return CopyOrCut(a, true); }

// A subcommand of `project`, its workspace errors reported as the command's.
template <int (*F)(const kestrix::Args&)>
kestrix::SubcommandRegistration ProjectSubcommand(const char* name, const char* usage) {
  return kestrix::SubcommandRegistration({"project", name, usage, &Guarded<F>});
}

// Constructing these objects at program start is what registers the subcommands; nothing here
// calls them by name.
const kestrix::SubcommandRegistration registrations[] = {
    ProjectSubcommand<Props>("props",
                             "Usage: kestrix project props PATH [FILE]\n"
                             "  the browse object's properties (of the project, or of one of its files) with\n"
                             "  their help strings, as the property grid shows them\n"),
    ProjectSubcommand<Copy>("copy",
                            "Usage: kestrix project copy PATH FILE...\n"
                            "  puts references to the project's FILEs on the clipboard ($KESTRIX_HOME/clipboard)\n"),
    ProjectSubcommand<Cut>("cut",
                           "Usage: kestrix project cut PATH FILE...\n"
                           "  like copy; the FILEs leave PATH (staying on disk) once they are pasted\n"),
    ProjectSubcommand<Paste>("paste",
                             "Usage: kestrix project paste PATH\n"
                             "  adds the files on the clipboard to the project and saves what changed\n"),
    ProjectSubcommand<Drop>("drop",
                            "Usage: kestrix project drop PATH FILE...\n"
                            "  drops files from the file system on the project: every existing file is added;\n"
                            "  directories are skipped; a file already in the project stops the drop\n"),
};

}  // namespace
