/*
 * Speaks the Requester service's XML-RPC protocol: a call packs its arguments and the cookie into
 * one struct, sends it, and unpacks the answer into plain records. TextValue makes text fit for
 * the wire, Call sends, and the Find, Require and Read helpers check types before they convert.
 * All report through the shared wire_, so a false return goes with an error recorded there.
 * Connect must come first, since it sets the URL and the cookie that later calls use. Lists are
 * gathered in locals, so a failed read does not leave half a list with the caller.
 */
#include "requester/requester_calls.h"

#include <cstdarg>
#include <cstdlib>

#include "common/text.h"
#include "requester/property_rows.h"
#include "requester/wide_text.h"

namespace kx::requester {
namespace {

// Before Connect the cookie is a fixed placeholder.
constexpr char16_t kNoCookie[] = u"-";


// The wide strings xmlrpc_decompose_value hands out are the caller's to free.
struct WideOut {
  const wchar_t* p = nullptr;
  WideOut() = default;
  WideOut(const WideOut&) = delete;
  ~WideOut() { std::free(const_cast<wchar_t*>(p)); }
  std::u16string Text() const { return FromWide(p); }
};

// Pairs xmlrpc_env_init with xmlrpc_env_clean, so a fault string is released on every return path.
// The overloaded & hands the library its own struct, which lets &env be written as with a bare
// xmlrpc_env. Keep it local and uncopied: a copy would clean the same fault string again.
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
  // An absent member gives a null v without a fault, while an s that is no struct is a fault;
  // callers that skip IsStruct rely on the latter. The reference returned here passes to member.
  xmlrpc_struct_find_value(&env, s, name, &v);
  member->reset(v);
  return wire.Take(env.get());
}

// The strict counterpart of FindMember: absence becomes a failure of the call, with the missing
// member named. Success therefore means that *member is not null.
bool RequireMember(WireClient& wire, xmlrpc_value* s, const char* name, Value* member) {
  if (!FindMember(wire, s, name, member)) return false;
  if (*member) return true;
  wire.Fail(XMLRPC_TYPE_ERROR, std::string("Result has no member '") + name + "'");
  return false;
}

// A text value: a string, or the base64 of its UTF-8 bytes for text that XML-RPC
// strings cannot carry (see TextValue). Any other type fails the call.
bool ReadTextValue(WireClient& wire, xmlrpc_value* v, const char* name, std::u16string* out) {
  Env env;
  switch (xmlrpc_value_type(v)) {
    case XMLRPC_TYPE_STRING: {
      WideOut w;
      std::size_t length = 0;
      xmlrpc_read_string_w_lp(&env, v, &length, &w.p);
      if (!wire.Take(env.get())) {
        // After a failed read the pointer is not ours to free, so it is cleared before the
        // destructor runs.
        w.p = nullptr;
        return false;
      }
      *out = w.Text();
      return true;
    }
    case XMLRPC_TYPE_BASE64: {
      std::size_t length = 0;
      const unsigned char* bytes = nullptr;
      xmlrpc_read_base64(&env, v, &length, &bytes);
      if (!wire.Take(env.get())) return false;
      *out = kx::AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes), length));
      std::free(const_cast<unsigned char*>(bytes));
      return true;
    }
    default:
      wire.Fail(XMLRPC_TYPE_ERROR, std::string("Member '") + name + "' is not a string");
      return false;
  }
}

bool RequireText(WireClient& wire, xmlrpc_value* s, const char* name, std::u16string* out) {
  Value member;
  return RequireMember(wire, s, name, &member) && ReadTextValue(wire, member.get(), name, out);
}

// xmlrpc_read_int faults on other types, so a string "5" is refused, not converted. *out is
// written only on success.
bool RequireInt(WireClient& wire, xmlrpc_value* s, const char* name, std::int32_t* out) {
  Value member;
  if (!RequireMember(wire, s, name, &member)) return false;
  Env env;
  xmlrpc_int32 n = 0;
  xmlrpc_read_int(&env, member.get(), &n);
  if (!wire.Take(env.get())) return false;
  *out = n;
  return true;
}

bool RequireBool(WireClient& wire, xmlrpc_value* s, const char* name, bool* out) {
  Value member;
  if (!RequireMember(wire, s, name, &member)) return false;
  Env env;
  xmlrpc_bool b = 0;
  xmlrpc_read_bool(&env, member.get(), &b);
  if (!wire.Take(env.get())) return false;
  *out = b != 0;
  return true;
}

bool IsStruct(WireClient& wire, xmlrpc_value* v) {
  if (xmlrpc_value_type(v) == XMLRPC_TYPE_STRUCT) return true;
  wire.Fail(XMLRPC_TYPE_ERROR, "Expected a struct");
  return false;
}

// The member called name is itself a struct holding name and fullName; value, type and hasChildren
// sit beside it. childCount and indexed are optional: each is first looked for and then read, and
// when absent the record keeps its default. A present member of the wrong type still fails the
// whole property.
bool ReadProperty(WireClient& wire, xmlrpc_value* v, PropertyRecord* out) {
  if (!IsStruct(wire, v)) return false;
  Value names;
  if (!RequireMember(wire, v, "name", &names) || !IsStruct(wire, names.get())) return false;
  PropertyRecord p;
  if (!RequireText(wire, names.get(), "name", &p.name) ||
      !RequireText(wire, names.get(), "fullName", &p.fullName) ||
      !RequireText(wire, v, "value", &p.value) || !RequireText(wire, v, "type", &p.type) ||
      !RequireBool(wire, v, "hasChildren", &p.hasChildren))
    return false;
  Value member;
  if (!FindMember(wire, v, "childCount", &member)) return false;
  if (member && !RequireInt(wire, v, "childCount", &p.childCount)) return false;
  if (!FindMember(wire, v, "indexed", &member)) return false;
  if (member && !RequireBool(wire, v, "indexed", &p.indexed)) return false;
  *out = std::move(p);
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
  // The star accepts the members that are not named here. An answered -1 and an absent member look
  // the same to the caller.
  xmlrpc_decompose_value(&env, result, "{s:i,*}", name, &n);
  if (!wire.Take(env.get())) return false;
  *out = n;
  return true;
}

bool ReadFrameShape(WireClient& wire, xmlrpc_value* v, SubFrameRecord* out) {
  if (!IsStruct(wire, v)) return false;
  SubFrameRecord f;
  if (!RequireText(wire, v, "file", &f.file) || !RequireInt(wire, v, "lineno", &f.lineno) ||
      !RequireText(wire, v, "where", &f.where))
    return false;
  *out = std::move(f);
  return true;
}

// A frame has the three members of a sub-frame, an optional data of that same shape and an
// optional index. Without data the sub-frame keeps its defaults; without index the frame gets -1.
// Data that is present but malformed fails the frame.
bool ReadFrame(WireClient& wire, xmlrpc_value* v, FrameRecord* out) {
  SubFrameRecord top;
  if (!ReadFrameShape(wire, v, &top)) return false;
  Value data;
  if (!FindMember(wire, v, "data", &data)) return false;
  SubFrameRecord sub;
  if (data && !ReadFrameShape(wire, data.get(), &sub)) return false;
  std::int32_t index = -1;
  if (!ReadIntOrMinusOne(wire, v, "index", &index)) return false;
  *out = {std::move(top.file), top.lineno, std::move(top.where), std::move(sub), index};
  return true;
}

// Reads each item of an XML-RPC array with `read`; false (the failure taken) at the
// first item that cannot be read.
template <typename Read>
bool ReadEach(WireClient& wire, xmlrpc_value* list, Read read) {
  Env env;
  const int n = xmlrpc_array_size(&env, list);
  if (!wire.Take(env.get())) return false;
  for (int i = 0; i < n; ++i) {
    xmlrpc_value* item = nullptr;
    xmlrpc_array_read_item(&env, list, i, &item);
    if (!wire.Take(env.get())) return false;
    // xmlrpc_array_read_item returns a new reference, so it is owned before read can return early.
    // The callback borrows the item for the length of its call and must not keep the pointer.
    Value owned(item);
    if (!read(item)) return false;
  }
  return true;
}

// An array of frames, each as getFrames answers it.
bool ReadFrames(WireClient& wire, xmlrpc_value* list, std::vector<FrameRecord>* out) {
  std::vector<FrameRecord> frames;
  if (!ReadEach(wire, list, [&](xmlrpc_value* item) {
        FrameRecord f;
        if (!ReadFrame(wire, item, &f)) return false;
        frames.push_back(std::move(f));
        return true;
      }))
    return false;
  *out = std::move(frames);
  return true;
}

// A string member read with "{s:w,*}"; *present false when the member is absent.
bool ReadOptionalText(WireClient& wire, xmlrpc_value* result, const char* name,
                      std::u16string* text, bool* present) {
  Value member;
  if (!FindMember(wire, result, name, &member)) return false;
  *present = member != nullptr;
  if (!member) return true;
  return ReadTextValue(wire, member.get(), name, text);
}

// Text for a call: a string when XML-RPC can carry it (the library refuses code
// points beyond U+FFFF, XML the control characters, and its parser turns a carriage
// return into a line feed); otherwise the base64 of its UTF-8 bytes, which the
// service reads back as the same text.
Value TextValue(WireClient& wire, const std::u16string& text) {
  // One unfit character sends the whole text as base64: "a\tb" stays a string, while a text with a
  // carriage return or U+FFFF does not. Code points beyond U+FFFF appear here as two surrogates,
  // so the surrogate test covers them.
  bool plain = true;
  for (char16_t c : text)
    if ((c < 0x20 && c != u'\t' && c != u'\n') || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE)
      plain = false;
  Env env;
  xmlrpc_value* v = nullptr;
  if (plain) {
    v = xmlrpc_string_w_new(&env, ToWide(text).c_str());
  } else {
    const std::string utf8 = kx::WideToAnsi(text);
    v = xmlrpc_base64_new(&env, utf8.size(), reinterpret_cast<const unsigned char*>(utf8.data()));
  }
  // With a null result the error is already recorded. Callers must test for it before Call, whose
  // first step clears that error.
  if (!wire.Take(env.get())) return nullptr;
  return Value(v);
}

}  // namespace

RequesterCalls::RequesterCalls() : cookie_(kNoCookie) {}

// Later calls go to this address with this cookie. Nothing here tells the caller whether a service
// listens there; Hello does.
void RequesterCalls::Connect(const std::string& machine, const std::string& port,
                             std::u16string cookie) {
  wire_.SetUrl("http://" + machine + ":" + port + "/RPC2");
  cookie_ = std::move(cookie);
}

// Builds the parameters from an xmlrpc-c format and sends them. The compiler does not match
// arguments to the format: i needs an int32, b an xmlrpc_bool, w a wide string and V an
// xmlrpc_value, each behind its member name. The round brackets make the parameter array, the
// braces its one struct. V takes a reference of its own, so the caller's Value keeps its own, and
// a temporary such as ToWide(cookie_).c_str() lives until the call has returned.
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

// The return value tells whether a readable answer came, *alive whether it was the expected
// greeting. An answer without status is thus a successful call with *alive false.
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
  return r && IsStruct(wire_, r.get()) && RequireText(wire_, r.get(), "names", names);
}

// Takes the answer of Call directly, so a null one, whose error is already set, passes through as
// false. Items collect in a local vector: if the third of five cannot be read, *out stays as it
// was.
bool RequesterCalls::ReadPropertyList(Value result, std::vector<PropertyRecord>* out) {
  if (!result) return false;
  Value list;
  if (!RequireMember(wire_, result.get(), "propertyInfo", &list)) return false;
  std::vector<PropertyRecord> props;
  if (!ReadEach(wire_, list.get(), [&](xmlrpc_value* item) {
        PropertyRecord p;
        if (!ReadProperty(wire_, item, &p)) return false;
        props.push_back(std::move(p));
        return true;
      }))
    return false;
  *out = std::move(props);
  return true;
}

bool RequesterCalls::GetContext(const std::u16string& context, std::int32_t frameIndex,
                                std::int32_t radix, std::vector<PropertyRecord>* out) {
  Value text = TextValue(wire_, context);
  if (!text) return false;
  return ReadPropertyList(Call("Requester.getContext", "({s:w,s:V,s:i,s:i})", "cookie",
                               ToWide(cookie_).c_str(), "context", text.get(), "frame_index",
                               frameIndex, "radix", radix),
                          out);
}

bool RequesterCalls::GetChildrenInfos(std::int32_t frameIndex, const std::u16string& parentExpr,
                                      std::int32_t radix, std::vector<PropertyRecord>* out) {
  Value text = TextValue(wire_, parentExpr);
  if (!text) return false;
  return ReadPropertyList(Call("Requester.getChildrenInfos", "({s:w,s:i,s:V,s:i})", "cookie",
                               ToWide(cookie_).c_str(), "frame_index", frameIndex, "parent_expr",
                               text.get(), "radix", radix),
                          out);
}

// The answer's propertyInfo is a single struct here, not the list that getContext gives under the
// same name.
bool RequesterCalls::GetDebugPropertyInfo(std::int32_t frameIndex, const std::u16string& expr,
                                          std::int32_t radix, PropertyRecord* out,
                                          bool statements) {
  Value text = TextValue(wire_, expr);
  if (!text) return false;
  // The member is sent only when it is asked for: the base call stays as it was.
  Value r = statements
                ? Call("Requester.getDebugPropertyInfo", "({s:w,s:i,s:V,s:i,s:b})", "cookie",
                       ToWide(cookie_).c_str(), "frame_index", frameIndex, "expr", text.get(),
                       "radix", radix, "statement", static_cast<xmlrpc_bool>(true))
                : Call("Requester.getDebugPropertyInfo", "({s:w,s:i,s:V,s:i})", "cookie",
                       ToWide(cookie_).c_str(), "frame_index", frameIndex, "expr", text.get(),
                       "radix", radix);
  if (!r) return false;
  Value info;
  if (!RequireMember(wire_, r.get(), "propertyInfo", &info)) return false;
  return ReadProperty(wire_, info.get(), out);
}

// The second text is built only when the first one was, so testing right covers both and the first
// error is not followed by another. The answer's content is not read: true means that the service
// answered.
bool RequesterCalls::SetDebugProperty(std::int32_t frameIndex, const std::u16string& lhs,
                                      const std::u16string& rhs, std::int32_t radix) {
  Value left = TextValue(wire_, lhs);
  Value right = left ? TextValue(wire_, rhs) : nullptr;
  if (!right) return false;
  return Call("Requester.setDebugProperty", "({s:w,s:i,s:V,s:V,s:i})", "cookie",
              ToWide(cookie_).c_str(), "frame_index", frameIndex, "lhs", left.get(), "rhs",
              right.get(), "radix", radix) != nullptr;
}

bool RequesterCalls::GetNumFrames(std::int32_t* numFrames) {
  Value r = Call("Requester.getNumFrames", "({s:w})", "cookie", ToWide(cookie_).c_str());
  return r && ReadIntOrMinusOne(wire_, r.get(), "numFrames", numFrames);
}

bool RequesterCalls::GetFrames(std::vector<FrameRecord>* out) {
  return ReadFrameList(Call("Requester.getFrames", "({s:w})", "cookie", ToWide(cookie_).c_str()),
                       out);
}

bool RequesterCalls::GetThreadFrames(std::int32_t threadId, std::vector<FrameRecord>* out) {
  return ReadFrameList(Call("Requester.getThreadFrames", "({s:w,s:i})", "cookie",
                            ToWide(cookie_).c_str(), "threadId", threadId),
                       out);
}

// Shared by getFrames and getThreadFrames, whose answers are read in the same shape. frames is
// required: its absence is an error, not an empty stack.
bool RequesterCalls::ReadFrameList(Value r, std::vector<FrameRecord>* out) {
  if (!r) return false;
  Value list;
  if (!RequireMember(wire_, r.get(), "frames", &list)) return false;
  return ReadFrames(wire_, list.get(), out);
}

bool RequesterCalls::ResumeExecution(std::int32_t request) {
  return Ignored("Requester.resumeExecution", "request", request);
}

// Chains its texts as SetDebugProperty does: a failed path skips the condition. An answer without
// a number still returns true and sets *breakpointNumber to -1, so callers need to test both.
bool RequesterCalls::AddBreakpoint(const std::u16string& file, std::int32_t lineno,
                                   bool temporary, const std::u16string& cond,
                                   std::int32_t* breakpointNumber) {
  Value path = TextValue(wire_, file);
  Value condition = path ? TextValue(wire_, cond) : nullptr;
  if (!condition) return false;
  Value r = Call("Requester.addBreakpoint", "({s:w,s:V,s:i,s:b,s:V})", "cookie",
                 ToWide(cookie_).c_str(), "file", path.get(), "lineno", lineno, "temporary",
                 static_cast<xmlrpc_bool>(temporary), "cond", condition.get());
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

// For calls that send a single int beside the cookie and whose answer is not looked at; member is
// the name the int travels under. A null answer is the only failure.
bool RequesterCalls::Ignored(const char* method, const char* member, std::int32_t n) {
  return Call(method, "({s:w,s:i})", "cookie", ToWide(cookie_).c_str(), member, n) != nullptr;
}

bool RequesterCalls::GetSourceCode(const std::u16string& filename, std::u16string* source) {
  Value name = TextValue(wire_, filename);
  if (!name) return false;
  Value r = Call("Requester.getSourceCode", "({s:w,s:V})", "cookie", ToWide(cookie_).c_str(),
                 "filename", name.get());
  if (!r) return false;
  std::u16string text;
  bool present = false;
  // An answer without source leaves text empty and still succeeds, so *source is then replaced by
  // an empty text.
  if (!ReadOptionalText(wire_, r.get(), "source", &text, &present)) return false;
  *source = std::move(text);
  return true;
}

// ---- beyond the base protocol ------------------------------------------------------

bool RequesterCalls::GetStopInfo(StopInfoRecord* out) {
  return ReadStopInfo(Call("Requester.getStopInfo", "({s:w})", "cookie", ToWide(cookie_).c_str()),
                      out);
}

// Has three outcomes. False: the call failed or its stop information could not be read. True with
// an empty reason: the service answered but told nothing about a stop. True with a reason: the
// record is filled, and hasFrames and hasLocals mark the parts that came along. With nothing asked
// ahead, the request has the same members as ResumeExecution's.
bool RequesterCalls::ResumeExecutionWithInfo(std::int32_t request, unsigned ahead,
                                             StopInfoRecord* out) {
  Value r = ahead == kAheadNothing
                ? Call("Requester.resumeExecution", "({s:w,s:i})", "cookie",
                       ToWide(cookie_).c_str(), "request", request)
                : Call("Requester.resumeExecution", "({s:w,s:i,s:b,s:b})", "cookie",
                       ToWide(cookie_).c_str(), "request", request, "withFrames",
                       static_cast<xmlrpc_bool>((ahead & kAheadFrames) != 0), "withLocals",
                       static_cast<xmlrpc_bool>((ahead & kAheadLocals) != 0));
  if (!r) return false;
  // A service of the base protocol answers anything: no reason, no information.
  Value reason;
  if (xmlrpc_value_type(r.get()) != XMLRPC_TYPE_STRUCT || !FindMember(wire_, r.get(), "reason", &reason) ||
      !reason) {
    // Only reason is reset; the other fields keep what the caller had in them, so reason has to be
    // tested first. An error from the lookup is cleared because the resume itself was answered.
    out->reason.clear();
    wire_.ClearError();
    return true;
  }
  // Must run before ReadAhead: it replaces the whole record and would wipe frames and locals
  // stored earlier.
  if (!ReadStopInfo(r, out)) return false;
  if (!ReadAhead(r.get(), out)) {
    // The resume itself succeeded: a part ahead that cannot be read is fetched by
    // its own call instead.
    out->hasFrames = out->hasLocals = false;
    out->frames.clear();
    out->numFrames = -1;
    out->locals.clear();
    wire_.ClearError();
  }
  return true;
}

// Writes straight into *out, so a failure in locals can leave the frames part set;
// ResumeExecutionWithInfo then resets both parts.
bool RequesterCalls::ReadAhead(xmlrpc_value* r, StopInfoRecord* out) {
  // Each part is read as its own call's answer would be; one that is absent is
  // fetched by its call later.
  Value member;
  if (!FindMember(wire_, r, "frames", &member)) return false;
  if (member) {
    std::vector<FrameRecord> frames;
    if (!ReadFrames(wire_, member.get(), &frames)) return false;
    if (!ReadIntOrMinusOne(wire_, r, "numFrames", &out->numFrames)) return false;
    // Stored only after numFrames has been dealt with, so hasFrames is not set for a list whose
    // count could not be read.
    out->frames = std::move(frames);
    out->hasFrames = true;
  }
  if (!FindMember(wire_, r, "locals", &member)) return false;
  if (member) {
    if (!ReadRows(member.get(), &out->locals, "locals")) return false;
    out->hasLocals = true;
  }
  return true;
}

// r is borrowed, since the resume path still reads the parts ahead from it. Only reason is
// required; other members keep the record's defaults when absent, but one of the wrong type fails
// the whole read. present is filled for each text and then ignored, because an absent text simply
// stays as it was.
bool RequesterCalls::ReadStopInfo(const Value& r, StopInfoRecord* out) {
  if (!r || !IsStruct(wire_, r.get())) return false;
  StopInfoRecord info;
  if (!RequireText(wire_, r.get(), "reason", &info.reason)) return false;
  bool present = false;
  if (!ReadOptionalText(wire_, r.get(), "threadName", &info.threadName, &present) ||
      !ReadOptionalText(wire_, r.get(), "exceptionType", &info.exceptionType, &present) ||
      !ReadOptionalText(wire_, r.get(), "exceptionMessage", &info.exceptionMessage, &present) ||
      !ReadOptionalText(wire_, r.get(), "conditionError", &info.conditionError, &present))
    return false;
  Value member;
  if (!FindMember(wire_, r.get(), "threadId", &member)) return false;
  if (member && !RequireInt(wire_, r.get(), "threadId", &info.threadId)) return false;
  if (!FindMember(wire_, r.get(), "allThreadsHeld", &member)) return false;
  if (member && !RequireBool(wire_, r.get(), "allThreadsHeld", &info.allThreadsHeld)) return false;
  if (!FindMember(wire_, r.get(), "exitCode", &member)) return false;
  // A separate flag, because 0 is an ordinary exit code and cannot stand for absence.
  info.hasExitCode = member != nullptr;
  if (member && !RequireInt(wire_, r.get(), "exitCode", &info.exitCode)) return false;
  if (!FindMember(wire_, r.get(), "breakpointNumbers", &member)) return false;
  if (member && !ReadEach(wire_, member.get(), [&](xmlrpc_value* item) {
        Env env;
        xmlrpc_int32 number = 0;
        xmlrpc_read_int(&env, item, &number);
        if (!wire_.Take(env.get())) return false;
        info.breakpointNumbers.push_back(number);
        return true;
      }))
    return false;
  *out = std::move(info);
  return true;
}

// The four texts are built in a chain, each only when the one before succeeded, so testing the
// last covers all. A breakpoint set here is sent as not temporary.
bool RequesterCalls::AddBreakpointWithOptions(const std::u16string& file, std::int32_t lineno,
                                              const std::u16string& cond,
                                              const std::u16string& hitCondition,
                                              const std::u16string& logMessage,
                                              PlacementRecord* out) {
  Value path = TextValue(wire_, file);
  Value condition = path ? TextValue(wire_, cond) : nullptr;
  Value hits = condition ? TextValue(wire_, hitCondition) : nullptr;
  Value log = hits ? TextValue(wire_, logMessage) : nullptr;
  if (!log) return false;
  Value r = Call("Requester.addBreakpoint", "({s:w,s:V,s:i,s:b,s:V,s:V,s:V})", "cookie",
                 ToWide(cookie_).c_str(), "file", path.get(), "lineno", lineno, "temporary",
                 static_cast<xmlrpc_bool>(false), "cond", condition.get(), "hitCondition",
                 hits.get(), "logMessage", log.get());
  if (!r || !IsStruct(wire_, r.get())) return false;
  PlacementRecord p;
  // Preset for an answer without line: when 12 was asked for, an answered 14 gives 14 and an
  // absent line gives 12.
  p.line = lineno;
  if (!ReadIntOrMinusOne(wire_, r.get(), "breakpointNumber", &p.number)) return false;
  // A service of the base protocol answers only the number: the line as asked.
  Value member;
  if (!FindMember(wire_, r.get(), "line", &member)) return false;
  if (member && !RequireInt(wire_, r.get(), "line", &p.line)) return false;
  if (!FindMember(wire_, r.get(), "verified", &member)) return false;
  if (member && !RequireBool(wire_, r.get(), "verified", &p.verified)) return false;
  bool present = false;
  if (!ReadOptionalText(wire_, r.get(), "message", &p.message, &present)) return false;
  *out = std::move(p);
  return true;
}

// True means that the request was answered, not that the program has stopped; the stop is told by
// the resume that is still waiting.
bool RequesterCalls::Pause() {
  return Call("Requester.pause", "({s:w})", "cookie", ToWide(cookie_).c_str()) != nullptr;
}

bool RequesterCalls::GetThreads(std::vector<ThreadRecord>* out) {
  Value r = Call("Requester.getThreads", "({s:w})", "cookie", ToWide(cookie_).c_str());
  if (!r || !IsStruct(wire_, r.get())) return false;
  Value list;
  if (!RequireMember(wire_, r.get(), "threads", &list)) return false;
  std::vector<ThreadRecord> threads;
  if (!ReadEach(wire_, list.get(), [&](xmlrpc_value* item) {
        ThreadRecord t;
        if (!IsStruct(wire_, item) || !RequireInt(wire_, item, "id", &t.id) ||
            !RequireText(wire_, item, "name", &t.name))
          return false;
        threads.push_back(std::move(t));
        return true;
      }))
    return false;
  *out = std::move(threads);
  return true;
}

// Sends start and count as they are given, negative or not; GetChildrenRows is the one that treats
// a negative count as the whole list.
bool RequesterCalls::GetChildrenPage(std::int32_t frameIndex, const std::u16string& parentExpr,
                                     std::int32_t radix, std::int32_t start, std::int32_t count,
                                     std::vector<PropertyRecord>* out) {
  Value text = TextValue(wire_, parentExpr);
  if (!text) return false;
  return ReadPropertyList(Call("Requester.getChildrenInfos", "({s:w,s:i,s:V,s:i,s:i,s:i})",
                               "cookie", ToWide(cookie_).c_str(), "frame_index", frameIndex,
                               "parent_expr", text.get(), "radix", radix, "start", start,
                               "count", count),
                          out);
}

bool RequesterCalls::SetExceptionStops(bool uncaught, bool raised) {
  return Call("Requester.setExceptionStops", "({s:w,s:b,s:b})", "cookie",
              ToWide(cookie_).c_str(), "uncaught", static_cast<xmlrpc_bool>(uncaught), "raised",
              static_cast<xmlrpc_bool>(raised)) != nullptr;
}

// Serves services that know the rows member and those that ignore it: an answer with rows is
// decoded from its text, one without is read as propertyInfo structs.
bool RequesterCalls::ReadRowsOrList(Value result, std::vector<PropertyRecord>* out) {
  if (!result || !IsStruct(wire_, result.get())) return false;
  Value rows;
  if (!FindMember(wire_, result.get(), "rows", &rows)) return false;
  if (!rows) return ReadPropertyList(std::move(result), out);
  return ReadRows(rows.get(), out, "rows");
}

// member is used in error texts only, since the same format arrives both as rows and as locals. A
// string and a base64 value both end up as bytes with a length, so the decoder need not know which
// it was.
bool RequesterCalls::ReadRows(xmlrpc_value* rows, std::vector<PropertyRecord>* out,
                              const char* member) {
  Env env;
  // The library's own copy of the text is read in place and freed.
  std::size_t length = 0;
  const void* bytes = nullptr;
  switch (xmlrpc_value_type(rows)) {
    case XMLRPC_TYPE_STRING: {
      const char* text = nullptr;
      xmlrpc_read_string_lp(&env, rows, &length, &text);
      bytes = text;
      break;
    }
    case XMLRPC_TYPE_BASE64: {
      const unsigned char* data = nullptr;
      xmlrpc_read_base64(&env, rows, &length, &data);
      bytes = data;
      break;
    }
    default:
      wire_.Fail(XMLRPC_TYPE_ERROR, std::string("Member '") + member + "' is not a string");
      return false;
  }
  // Tested before the bytes are touched: after a fault there is no text to decode or to free.
  if (!wire_.Take(env.get())) return false;
  std::string why;
  const bool ok = DecodePropertyRows(std::string_view(static_cast<const char*>(bytes), length), out, &why);
  // The decoder copies what it keeps, so the bytes can go once it has returned, whether or not it
  // succeeded.
  std::free(const_cast<void*>(bytes));
  if (!ok) {
    wire_.Fail(XMLRPC_PARSE_ERROR, std::string("Member '") + member + "' is malformed: " + why);
    return false;
  }
  return true;
}

bool RequesterCalls::GetContextRows(const std::u16string& context, std::int32_t frameIndex,
                                    std::int32_t radix, std::vector<PropertyRecord>* out) {
  Value text = TextValue(wire_, context);
  if (!text) return false;
  return ReadRowsOrList(Call("Requester.getContext", "({s:w,s:V,s:i,s:i,s:b})", "cookie",
                             ToWide(cookie_).c_str(), "context", text.get(), "frame_index",
                             frameIndex, "radix", radix, "rows", static_cast<xmlrpc_bool>(true)),
                        out);
}

bool RequesterCalls::GetChildrenRows(std::int32_t frameIndex, const std::u16string& parentExpr,
                                     std::int32_t radix, std::int32_t start, std::int32_t count,
                                     std::vector<PropertyRecord>* out) {
  Value text = TextValue(wire_, parentExpr);
  if (!text) return false;
  // start and count are left out for a negative count, which asks for the children without a page.
  // With start 200 and count 100 the page covers children 200 to 299; a count of 0 is still sent
  // as a page.
  if (count < 0)
    return ReadRowsOrList(Call("Requester.getChildrenInfos", "({s:w,s:i,s:V,s:i,s:b})", "cookie",
                               ToWide(cookie_).c_str(), "frame_index", frameIndex, "parent_expr",
                               text.get(), "radix", radix, "rows",
                               static_cast<xmlrpc_bool>(true)),
                          out);
  return ReadRowsOrList(Call("Requester.getChildrenInfos", "({s:w,s:i,s:V,s:i,s:i,s:i,s:b})",
                             "cookie", ToWide(cookie_).c_str(), "frame_index", frameIndex,
                             "parent_expr", text.get(), "radix", radix, "start", start, "count",
                             count, "rows", static_cast<xmlrpc_bool>(true)),
                        out);
}

}  // namespace kx::requester
