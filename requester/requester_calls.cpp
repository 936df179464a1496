#include "requester/requester_calls.h"

#include <cstdarg>
#include <cstdlib>

#include "requester/wide_text.h"

namespace kx::requester {
namespace {

// Before Connect the cookie is a fixed placeholder.
constexpr char16_t kNoCookie[] = u"-";

constexpr const char kPropertyFormat[] = "{s:{s:w,s:w,*},s:w,s:w,s:b,*}";
constexpr const char kFrameFormat[] = "{s:w,s:i,s:w,*}";

// The wide strings xmlrpc_decompose_value hands out are the caller's to free.
struct WideOut {
  const wchar_t* p = nullptr;
  WideOut() = default;
  WideOut(const WideOut&) = delete;
  ~WideOut() { std::free(const_cast<wchar_t*>(p)); }
  std::u16string Text() const { return FromWide(p); }
};

class Env {
 public:
  Env() { xmlrpc_env_init(&env_); }
  ~Env() { xmlrpc_env_clean(&env_); }
  xmlrpc_env* operator&() { return &env_; }
  const xmlrpc_env& get() const { return env_; }

 private:
  xmlrpc_env env_;
};

// Looks up a member of a result struct; true with *member null when it is absent.
bool FindMember(WireClient& wire, xmlrpc_value* s, const char* name, Value* member) {
  Env env;
  xmlrpc_value* v = nullptr;
  xmlrpc_struct_find_value(&env, s, name, &v);
  member->reset(v);
  return wire.Take(env.get());
}

bool RequireMember(WireClient& wire, xmlrpc_value* s, const char* name, Value* member) {
  if (!FindMember(wire, s, name, member)) return false;
  if (*member) return true;
  wire.Fail(XMLRPC_TYPE_ERROR, std::string("Result has no member '") + name + "'");
  return false;
}

bool ReadProperty(WireClient& wire, xmlrpc_value* v, PropertyRecord* out) {
  Env env;
  WideOut name, fullName, value, type;
  xmlrpc_bool hasChildren = 0;
  xmlrpc_decompose_value(&env, v, kPropertyFormat, "name", "name", &name.p, "fullName",
                         &fullName.p, "value", &value.p, "type", &type.p, "hasChildren",
                         &hasChildren);
  if (!wire.Take(env.get())) {
    // The library has released whatever it decoded before failing.
    name.p = fullName.p = value.p = type.p = nullptr;
    return false;
  }
  *out = {name.Text(), fullName.Text(), value.Text(), type.Text(), hasChildren != 0};
  return true;
}

bool ReadFrameShape(WireClient& wire, xmlrpc_value* v, SubFrameRecord* out) {
  Env env;
  WideOut file, where;
  xmlrpc_int32 lineno = 0;
  xmlrpc_decompose_value(&env, v, kFrameFormat, "file", &file.p, "lineno", &lineno, "where",
                         &where.p);
  if (!wire.Take(env.get())) {
    file.p = where.p = nullptr;
    return false;
  }
  *out = {file.Text(), lineno, where.Text()};
  return true;
}

bool ReadFrame(WireClient& wire, xmlrpc_value* v, FrameRecord* out) {
  SubFrameRecord top;
  if (!ReadFrameShape(wire, v, &top)) return false;
  Value data;
  if (!FindMember(wire, v, "data", &data)) return false;
  SubFrameRecord sub;
  if (data && !ReadFrameShape(wire, data.get(), &sub)) return false;
  *out = {std::move(top.file), top.lineno, std::move(top.where), std::move(sub)};
  return true;
}

// A string member read with "{s:w,*}"; *present false when the member is absent.
bool ReadOptionalText(WireClient& wire, xmlrpc_value* result, const char* name,
                      std::u16string* text, bool* present) {
  Value member;
  if (!FindMember(wire, result, name, &member)) return false;
  *present = member != nullptr;
  if (!member) return true;
  Env env;
  WideOut w;
  xmlrpc_decompose_value(&env, result, "{s:w,*}", name, &w.p);
  if (!wire.Take(env.get())) {
    w.p = nullptr;
    return false;
  }
  *text = w.Text();
  return true;
}

// An int member read with "{s:i,*}"; -1 when absent.
bool ReadIntOrMinusOne(WireClient& wire, xmlrpc_value* result, const char* name,
                       std::int32_t* out) {
  Value member;
  if (!FindMember(wire, result, name, &member)) return false;
  if (!member) {
    *out = -1;
    return true;
  }
  Env env;
  xmlrpc_int32 n = 0;
  xmlrpc_decompose_value(&env, result, "{s:i,*}", name, &n);
  if (!wire.Take(env.get())) return false;
  *out = n;
  return true;
}

}  // namespace

RequesterCalls::RequesterCalls() : cookie_(kNoCookie) {}

void RequesterCalls::Connect(const std::string& machine, const std::string& port,
                             std::u16string cookie) {
  wire_.SetUrl("http://" + machine + ":" + port + "/RPC2");
  cookie_ = std::move(cookie);
}

Value RequesterCalls::Call(const char* method, const char* format, ...) {
  wire_.ClearError();
  Env env;
  xmlrpc_value* params = nullptr;
  const char* tail = nullptr;
  va_list args;
  va_start(args, format);
  xmlrpc_build_value_va(&env, format, args, &params, &tail);
  va_end(args);
  if (!wire_.Take(env.get())) return nullptr;
  Value owned(params);
  return wire_.Call(method, params);
}

bool RequesterCalls::Hello(bool* alive) {
  Value r = Call("Requester.hello", "({s:w})", "cookie", ToWide(cookie_).c_str());
  if (!r) return false;
  std::u16string status;
  bool present = false;
  if (!ReadOptionalText(wire_, r.get(), "status", &status, &present)) return false;
  *alive = present && status == u"hello";
  return true;
}

bool RequesterCalls::GetContextNamesAsString(std::int32_t frameIndex, std::u16string* names) {
  Value r = Call("Requester.getContextNamesAsString", "({s:w,s:i})", "cookie",
                 ToWide(cookie_).c_str(), "frame_index", frameIndex);
  if (!r) return false;
  Env env;
  WideOut w;
  xmlrpc_decompose_value(&env, r.get(), "{s:w,*}", "names", &w.p);
  if (!wire_.Take(env.get())) {
    w.p = nullptr;
    return false;
  }
  *names = w.Text();
  return true;
}

bool RequesterCalls::ReadPropertyList(Value result, std::vector<PropertyRecord>* out) {
  if (!result) return false;
  Value list;
  if (!RequireMember(wire_, result.get(), "propertyInfo", &list)) return false;
  Env env;
  int n = xmlrpc_array_size(&env, list.get());
  if (!wire_.Take(env.get())) return false;
  std::vector<PropertyRecord> props(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    xmlrpc_value* item = nullptr;
    xmlrpc_array_read_item(&env, list.get(), i, &item);
    if (!wire_.Take(env.get())) return false;
    Value owned(item);
    if (!ReadProperty(wire_, item, &props[static_cast<std::size_t>(i)])) return false;
  }
  *out = std::move(props);
  return true;
}

bool RequesterCalls::GetContext(const std::u16string& context, std::int32_t frameIndex,
                                std::int32_t radix, std::vector<PropertyRecord>* out) {
  return ReadPropertyList(Call("Requester.getContext", "({s:w,s:w,s:i,s:i})", "cookie",
                               ToWide(cookie_).c_str(), "context", ToWide(context).c_str(),
                               "frame_index", frameIndex, "radix", radix),
                          out);
}

bool RequesterCalls::GetChildrenInfos(std::int32_t frameIndex, const std::u16string& parentExpr,
                                      std::int32_t radix, std::vector<PropertyRecord>* out) {
  return ReadPropertyList(
      Call("Requester.getChildrenInfos", "({s:w,s:i,s:w,s:i})", "cookie",
           ToWide(cookie_).c_str(), "frame_index", frameIndex, "parent_expr",
           ToWide(parentExpr).c_str(), "radix", radix),
      out);
}

bool RequesterCalls::GetDebugPropertyInfo(std::int32_t frameIndex, const std::u16string& expr,
                                          std::int32_t radix, PropertyRecord* out) {
  Value r = Call("Requester.getDebugPropertyInfo", "({s:w,s:i,s:w,s:i})", "cookie",
                 ToWide(cookie_).c_str(), "frame_index", frameIndex, "expr",
                 ToWide(expr).c_str(), "radix", radix);
  if (!r) return false;
  Value info;
  if (!RequireMember(wire_, r.get(), "propertyInfo", &info)) return false;
  return ReadProperty(wire_, info.get(), out);
}

bool RequesterCalls::SetDebugProperty(std::int32_t frameIndex, const std::u16string& lhs,
                                      const std::u16string& rhs, std::int32_t radix) {
  return Call("Requester.setDebugProperty", "({s:w,s:i,s:w,s:w,s:i})", "cookie",
              ToWide(cookie_).c_str(), "frame_index", frameIndex, "lhs", ToWide(lhs).c_str(),
              "rhs", ToWide(rhs).c_str(), "radix", radix) != nullptr;
}

bool RequesterCalls::GetNumFrames(std::int32_t* numFrames) {
  Value r = Call("Requester.getNumFrames", "({s:w})", "cookie", ToWide(cookie_).c_str());
  return r && ReadIntOrMinusOne(wire_, r.get(), "numFrames", numFrames);
}

bool RequesterCalls::GetFrames(std::vector<FrameRecord>* out) {
  Value r = Call("Requester.getFrames", "({s:w})", "cookie", ToWide(cookie_).c_str());
  if (!r) return false;
  Value list;
  if (!RequireMember(wire_, r.get(), "frames", &list)) return false;
  Env env;
  int n = xmlrpc_array_size(&env, list.get());
  if (!wire_.Take(env.get())) return false;
  std::vector<FrameRecord> frames(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    xmlrpc_value* item = nullptr;
    xmlrpc_array_read_item(&env, list.get(), i, &item);
    if (!wire_.Take(env.get())) return false;
    Value owned(item);
    if (!ReadFrame(wire_, item, &frames[static_cast<std::size_t>(i)])) return false;
  }
  *out = std::move(frames);
  return true;
}

bool RequesterCalls::ResumeExecution(std::int32_t request) {
  return Ignored("Requester.resumeExecution", "request", request);
}

bool RequesterCalls::AddBreakpoint(const std::u16string& file, std::int32_t lineno,
                                   bool temporary, const std::u16string& cond,
                                   std::int32_t* breakpointNumber) {
  Value r = Call("Requester.addBreakpoint", "({s:w,s:w,s:i,s:b,s:w})", "cookie",
                 ToWide(cookie_).c_str(), "file", ToWide(file).c_str(), "lineno", lineno,
                 "temporary", static_cast<xmlrpc_bool>(temporary), "cond",
                 ToWide(cond).c_str());
  return r && ReadIntOrMinusOne(wire_, r.get(), "breakpointNumber", breakpointNumber);
}

bool RequesterCalls::RemoveBreakpoint(std::int32_t breakpointNumber) {
  return Ignored("Requester.removeBreakpoint", "breakpointNumber", breakpointNumber);
}

bool RequesterCalls::RedirectStderr(std::int32_t port) {
  return Ignored("Requester.redirectStderr", "port", port);
}
bool RequesterCalls::RedirectStdout(std::int32_t port) {
  return Ignored("Requester.redirectStdout", "port", port);
}
bool RequesterCalls::RedirectStdin(std::int32_t port) {
  return Ignored("Requester.redirectStdin", "port", port);
}

bool RequesterCalls::Ignored(const char* method, const char* member, std::int32_t n) {
  return Call(method, "({s:w,s:i})", "cookie", ToWide(cookie_).c_str(), member, n) != nullptr;
}

bool RequesterCalls::GetSourceCode(const std::u16string& filename, std::u16string* source) {
  Value r = Call("Requester.getSourceCode", "({s:w,s:w})", "cookie", ToWide(cookie_).c_str(),
                 "filename", ToWide(filename).c_str());
  if (!r) return false;
  std::u16string text;
  bool present = false;
  if (!ReadOptionalText(wire_, r.get(), "source", &text, &present)) return false;
  *source = std::move(text);
  return true;
}

}  // namespace kx::requester
