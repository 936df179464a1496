/*
 * Starts the macro's interpreter as a child process and serves its requests until the child closes
 * its end of the request pipe. RunMacro sets up the pipes and reads request lines, Answer turns
 * each parsed line into one operation on an automation object, and ToJson and FromJson translate
 * the values on the way out and in. Objects stay on this side in a Handles table that lives for
 * one run. Requests are handled strictly one at a time, each answered before the next is read.
 */
#include "host/shell/macro_host.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/com/bstr.h"
#include "platform/vsip/automation.h"

extern char** environ;

namespace kx::host {

namespace {

using nlohmann::json;

// Numbers start at 1, so 0, which Answer assumes when a request names no handle, finds nothing.
// Entries are not removed during a run: each holds a reference, so a number the child has seen
// stays usable, and an object added twice gets two numbers.
class Handles {
 public:
  long long Add(IDispatch* d) {
    objects_.emplace_back(d);
    return static_cast<long long>(objects_.size());
  }
  // The pointer is borrowed from the table. With three objects, 1 to 3 are found, while -1, 0 and
  // 4 give null.
  IDispatch* At(long long h) const {
    return h >= 1 && h <= static_cast<long long>(objects_.size()) ? objects_[h - 1].Get() : nullptr;
  }

 private:
  std::vector<kx::com::ComPtr<IDispatch>> objects_;
};

// Converting an object has a side effect: it is entered in the table, and only its number goes
// into the JSON.
json ToJson(const VARIANT& v, Handles* handles) {
  switch (v.vt) {
    case VT_EMPTY: case VT_NULL: return nullptr;
    case VT_BOOL: return v.boolVal != VARIANT_FALSE;
    case VT_BSTR: return kx::com::BstrToUtf8(v.bstrVal);
    case VT_R4: case VT_R8: case VT_DATE: {
      kx::com::Variant d;
      kx::com::ConvertVariant(v, VT_R8, &d);
      return d.dblVal;
    }
    // A null pointer, or an object that does not offer IDispatch, becomes JSON null, since the
    // child could not call anything on it.
    case VT_DISPATCH: case VT_UNKNOWN: {
      kx::com::ComPtr<IDispatch> d;
      if (!v.punkVal || FAILED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(d.Put()))))
        return nullptr;
      return json{{"handle", handles->Add(d.Get())}};
    }
    default: {
      // The remaining types are tried as 64-bit integers first, so a VT_I4 crosses as a number;
      // only what will not convert crosses as text.
      kx::com::Variant n;
      if (SUCCEEDED(kx::com::ConvertVariant(v, VT_I8, &n))) return n.llVal;
      return kx::com::BstrToUtf8(kx::com::Variant(kx::com::VariantToString(v)).bstrVal);
    }
  }
}

kx::com::Variant FromJson(const json& j, const Handles& handles) {
  if (j.is_boolean()) return kx::com::Variant(j.get<bool>());
  if (j.is_number_integer()) {
    long long n = j.get<long long>();
    // Values that fit become a 32-bit LONG, and wider ones a LONGLONG: 2147483647 is passed as
    // LONG, 2147483648 as LONGLONG.
    if (n >= INT32_MIN && n <= INT32_MAX) return kx::com::Variant(static_cast<LONG>(n));
    return kx::com::Variant(static_cast<LONGLONG>(n));
  }
  // Must follow the integer test, because is_number is true for integers too and they would arrive
  // as doubles.
  if (j.is_number()) return kx::com::Variant(j.get<double>());
  if (j.is_string()) return kx::com::Variant::FromUtf8(j.get<std::string>());
  // An unknown number yields a null object pointer and no error here. A handle that is not a
  // number throws, and RunMacro answers that as a malformed request.
  if (j.is_object() && j.contains("handle")) return kx::com::Variant(handles.At(j["handle"].get<long long>()));
  return kx::com::Variant();
}

json Failure(HRESULT hr, const kx::com::DispatchError& e, const std::string& name) {
  std::string text;
  if (!e.description.empty()) text = kx::com::BstrToUtf8(kx::com::Bstr(e.description).Get());
  // DISP_E_EXCEPTION only says that the callee raised an error; its scode, when set, says which.
  // With scode E_FAIL and no description, the text ends in "failed with 0x80004005".
  HRESULT code = hr == DISP_E_EXCEPTION && e.scode ? e.scode : hr;
  if (text.empty()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s failed with 0x%08X", name.c_str(), static_cast<unsigned>(code));
    text = buf;
    if (hr == DISP_E_UNKNOWNNAME) text = "no member named " + name;
  }
  return json{{"error", text}, {"hresult", static_cast<long long>(code)}};
}

// The handle is looked up before the operation is examined, so a bad handle is reported first.
// Fields of the wrong JSON type throw out of here and are caught in RunMacro.
json Answer(const json& request, Handles* handles) {
  IDispatch* object = handles->At(request.value("handle", 0LL));
  if (!object) return json{{"error", "no such object"}, {"hresult", static_cast<long long>(E_INVALIDARG)}};
  std::string op = request.value("op", "");
  std::string name = request.value("name", "");
  kx::com::Bstr bname = kx::com::Bstr::FromUtf8(name);
  std::u16string wname(kx::com::BstrView(bname.Get()));
  std::vector<kx::com::Variant> args;
  if (request.contains("args") && request["args"].is_array())
    for (const auto& a : request["args"]) args.push_back(FromJson(a, *handles));
  kx::com::Variant result;
  kx::com::DispatchError error;
  HRESULT hr = S_OK;
  if (op == "get") {
    hr = kx::com::InvokeByName(object, wname, DISPATCH_PROPERTYGET, {}, &result, &error);
    // These codes are taken to mean that the member exists but needs a call, so the child is told
    // it is a method instead of getting an error.
    if (hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_MEMBERNOTFOUND) return json{{"value", {{"method", true}}}};
  } else if (op == "put") {
    if (args.size() != 1) return json{{"error", "put takes one value"}, {"hresult", static_cast<long long>(E_INVALIDARG)}};
    hr = kx::com::InvokeByName(object, wname, DISPATCH_PROPERTYPUT, std::move(args), nullptr, &error);
  } else if (op == "call") {
    // A call may name a method or a property with arguments (FileNames(1)).
    hr = kx::com::InvokeByName(object, wname, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args), &result, &error);
  } else if (op == "enum") {
    // Asks by the standard enumerator id, so the request's name and arguments play no part.
    hr = kx::com::InvokeById(object, DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result, &error);
    if (FAILED(hr)) return Failure(hr, error, "_NewEnum");
    kx::com::ComPtr<IEnumVARIANT> e;
    if ((result.vt != VT_UNKNOWN && result.vt != VT_DISPATCH) || !result.punkVal ||
        FAILED(result.punkVal->QueryInterface(IEnumVARIANT::iid, reinterpret_cast<void**>(e.Put()))))
      return json{{"error", "the object cannot be enumerated"}, {"hresult", static_cast<long long>(E_NOINTERFACE)}};
    json items = json::array();
    VARIANT v;
    ULONG got = 0;
    // The whole sequence is read at once, and each object in it takes a handle. Clearing the item
    // afterwards is fine because ToJson has copied the value or the table has taken its own
    // reference.
    while (e->Next(1, &v, &got) == S_OK && got == 1) {
      items.push_back(ToJson(v, handles));
      VariantClear(&v);
    }
    return json{{"value", items}};
  } else {
    return json{{"error", "unknown request " + op}, {"hresult", static_cast<long long>(E_INVALIDARG)}};
  }
  if (FAILED(hr)) return Failure(hr, error, name);
  return json{{"value", ToJson(result, handles)}};
}

}  // namespace

int RunMacro(const MacroRun& run, IDispatch* root, std::string* error) {
  int requests[2], replies[2];
  // Close-on-exec keeps the original descriptors out of the child; the copies made by dup2 do not
  // inherit the flag. Otherwise the child would hold the write end of its own reply pipe and never
  // see it end.
  if (pipe2(requests, O_CLOEXEC) != 0) {
    *error = "cannot make a pipe";
    return -1;
  }
  if (pipe2(replies, O_CLOEXEC) != 0) {
    close(requests[0]);
    close(requests[1]);
    *error = "cannot make a pipe";
    return -1;
  }
  Handles handles;
  long long root_handle = handles.Add(root);
  // The child's ends become its descriptors 3 (requests) and 4 (replies).
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, requests[1], 3);
  posix_spawn_file_actions_adddup2(&fa, replies[0], 4);
  std::vector<std::string> argv_s = {run.interpreter.string(), run.runtime.string(), "3", "4",
                                     std::to_string(root_handle), run.script.string()};
  argv_s.insert(argv_s.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of argv_s, which must not be changed or destroyed before
  // the spawn.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Searches PATH when the interpreter's name has no slash. The error comes back as the result,
  // not in errno.
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to drop its copies of the child's ends: while it held the request pipe's write
  // end, the read loop would never reach end of file.
  close(requests[1]);
  close(replies[0]);
  if (rc != 0) {
    close(requests[0]);
    close(replies[1]);
    *error = "cannot start " + run.interpreter.string();
    return -1;
  }
  FILE* in = fdopen(requests[0], "r");
  std::string line;
  for (int c; in && (c = std::fgetc(in)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      if (line.size() > (1u << 24)) break;  // a runaway request ends the macro's link
      continue;
    }
    json reply;
    try {
      // Bad JSON gets an error reply and the loop goes on, so one faulty line does not end the
      // macro.
      reply = Answer(json::parse(line), &handles);
    } catch (const json::exception& e) {
      reply = json{{"error", std::string("malformed request: ") + e.what()}, {"hresult", static_cast<long long>(E_INVALIDARG)}};
    }
    line.clear();
    // dump without an indent escapes line breaks inside strings, so the newline added here is the
    // only one and marks the end of the reply.
    std::string out = reply.dump() + "\n";
    for (std::size_t done = 0; done < out.size();) {
      // A pipe may accept only part of a long reply, so writing resumes at the first byte not yet
      // taken.
      ssize_t n = write(replies[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  // Both pipes are closed before the wait, so that a child still waiting for a reply sees the end
  // of it; otherwise each process could wait for the other.
  if (in) fclose(in);
  close(replies[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal is reported as shells do it: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kx::host
