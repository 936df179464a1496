// Looking at a stopped program: threads, the stack, the locals and their children,
// expressions and assignment. Frame and variable references live until the program
// resumes.
#include <charconv>
#include <cstdio>

#include "common/text.h"
#include "debughost/dap/dap_session.h"
#include "debughost/dap/arguments.h"
#include "debughost/dap/wire/json_text.h"
#include "debughost/properties/property_pages.h"
#include "debughost/engine/enumerators.h"
#include "debughost/session/call_trace.h"
#include "platform/com/bstr.h"

namespace debughost::dap {

using kx::com::Bstr;
using kx::com::BstrToUtf8;
using kx::com::BstrView;
using kx::com::ComPtr;

namespace {

// The id range of one stop. The stopped thread's frames count up from its start, and those of
// other threads from its middle.
constexpr long long kFramesPerStop = 10000;
// Frames of the threads that did not stop are numbered from here within a stop.
constexpr long long kOtherThreadFrames = 5000;
constexpr char kOtherThreadText[] =
    "This thread's frames are shown as it waits; the program cannot look into them.";
// In milliseconds, as the AD7 calls take it.
constexpr DWORD kEvaluationTimeout = 10000;

// Decimal unless the request has a format object that asks for hex.
UINT RadixOf(const Json& args) {
  auto format = args.find("format");
  return format != args.end() && format->is_object() && Argument(FlagArgument, *format, "hex", false) ? 16 : 10;
}

// indexedVariables or namedVariables, for a client that pages through a container.
void AddChildCounts(IDebugProperty2* property, Json* entry) {
  // Writes one of the two keys, or neither when the property has no pages or does not answer S_OK;
  // the client then sees no count rather than a wrong one.
  ComPtr<IPropertyPages> pages;
  LONG count = -1;
  BOOL indexed = FALSE;
  if (property && SUCCEEDED(property->QueryInterface(KX_IID_PPV_ARGS(pages.Put()))) && pages &&
      pages->GetChildCount(&count, &indexed) == S_OK)
    (*entry)[indexed ? "indexedVariables" : "namedVariables"] = count;
}

// The children of a property that has no rows of its own, read from the records the
// debugger contracts give.
HRESULT ListByRecords(IDebugProperty2* property, UINT radix, std::vector<PropertyRow>* rows) {
  // Fetches all records in one call, turns each into a row of UTF-8 text, and clears the record
  // once its row is filled.
  ComPtr<IEnumDebugPropertyInfo2> children;
  HRESULT hr = property->EnumChildren(DEBUGPROP_INFO_STANDARD | DEBUGPROP_INFO_PROP, radix, GUID_NULL,
                                      DBG_ATTRIB_NONE, nullptr, kEvaluationTimeout, children.Put());
  if (FAILED(hr)) return hr;
  ULONG count = 0;
  if (children) children->GetCount(&count);
  std::vector<DEBUG_PROPERTY_INFO> records(count);
  ULONG fetched = 0;
  if (count) children->Next(count, records.data(), &fetched);
  // Sized by what was fetched, not by the count announced, so a short enumeration leaves no blank
  // rows.
  rows->resize(fetched);
  for (ULONG i = 0; i < fetched; ++i) {
    DEBUG_PROPERTY_INFO& info = records[i];
    PropertyRow& row = (*rows)[i];
    row.name = BstrToUtf8(info.bstrName);
    // Falls back to the plain name when the record has no full name or repeats it. Variables
    // compares the two to decide which expressions it must remember.
    row.fullName = info.bstrFullName && BstrView(info.bstrFullName) != BstrView(info.bstrName)
                       ? BstrToUtf8(info.bstrFullName)
                       : row.name;
    row.value = BstrToUtf8(info.bstrValue);
    row.type = BstrToUtf8(info.bstrType);
    row.expandable = (info.dwAttrib & DBG_ATTRIB_OBJ_IS_EXPANDABLE) != 0;
    // Only children that can be opened keep their property; Variables gives the others reference
    // 0.
    if (row.expandable && info.pProperty) {
      row.property = info.pProperty;
      ComPtr<IPropertyPages> pages;
      BOOL indexed = FALSE;
      if (SUCCEEDED(info.pProperty->QueryInterface(KX_IID_PPV_ARGS(pages.Put()))) && pages &&
          pages->GetChildCount(&row.childCount, &indexed) == S_OK)
        row.indexed = indexed != FALSE;
      else
        row.childCount = -1;
    }
    ClearRecord(&info);
  }
  return S_OK;
}

// The counts AddChildCounts gave a described value, into an answer about it.
void CopyChildCounts(const Json& described, Json* answer) {
  // A count missing from the description stays missing in the answer and is not sent as zero.
  for (const char* key : {"indexedVariables", "namedVariables"})
    if (auto count = described.find(key); count != described.end()) (*answer)[key] = *count;
}

// Accepts both separators: "src/app/run.py" gives "run.py", and a path without any separator comes
// back whole.
std::string BaseName(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The levels of a stack of `total` frames that a stackTrace asks for: [first, end).
std::pair<std::size_t, std::size_t> FrameWindow(const Json& args, std::size_t total) {
  // For 50 frames, startFrame 10 and levels 20 give [10, 30), while levels 0 gives [10, 50). A
  // negative start counts as 0. A start past the last frame gives first >= end, so the callers'
  // loops do not run.
  const std::size_t first = static_cast<std::size_t>(std::max(0, static_cast<int>(Argument(IntegerArgument, args, "startFrame", 0))));
  const int levels = static_cast<int>(Argument(IntegerArgument, args, "levels", 0));
  std::size_t end = total;
  if (levels > 0) end = std::min(end, first + static_cast<std::size_t>(levels));
  return {first, end};
}

// The column is fixed at 1 because frames carry only a line.
Json FrameEntry(long long id, const std::string& name, const std::string& path, long long line) {
  return Json{{"id", id},
              {"name", name},
              {"source", Json{{"name", BaseName(path)}, {"path", path}}},
              {"line", line},
              {"column", 1}};
}

// The engine's function text ends with its separator; an editor shows it as a title.
// The engine's function text is "In NAME; Line N; File ..." (as its debugger shows
// it); an editor shows the name alone, and the line and file in their own fields.
std::string TrimSeparator(std::string text) {
  if (text.rfind("In ", 0) == 0) text.erase(0, 3);
  while (!text.empty() && (text.back() == ' ' || text.back() == ';')) text.pop_back();
  return text;
}

std::string HexCode(HRESULT hr) {
  char text[16];
  // HRESULT is signed; the cast makes E_FAIL print as 0x80004005. The text needs 11 characters
  // with its terminator, so 16 are enough.
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

// Drops every frame and variable handle of the stop and opens a new id range. Two members survive
// on purpose of the rules elsewhere: nextVariable_ runs on, so an old variables reference cannot
// name a new value, and stackFields_ stays, so PrefetchStack can read the next stack in the same
// name format.
void DapSession::ForgetStop() {
  stack_.clear();
  otherFrames_.clear();
  nextOtherFrame_ = 0;
  stackLoaded_ = false;
  variables_.clear();
  // The second call sets stopCount_ to 2 and stopBase_ to 20000. Id 10003 from the stop before
  // then lies below the base, and FindFrame rejects it.
  stopBase_ = ++stopCount_ * kFramesPerStop;
}

// Fills stack_ for the current stop and answers from it while the name format stays the same.
// Another format reads the stack again and replaces stack_, which invalidates pointers FindFrame
// returned into it; callers therefore load first and look up frames afterwards. Frame ids survive
// the reload because they are built from the level.
bool DapSession::LoadStack(FRAMEINFO_FLAGS nameFields, std::string* error) {
  const FRAMEINFO_FLAGS fields = FIF_FUNCNAME | FIF_MODULE | FIF_FRAME | FIF_LANGUAGE | nameFields;
  if (stackLoaded_ && stackFields_ == fields) return true;
  ComPtr<IEnumDebugFrameInfo2> frames;
  // The 10 is the radix for numbers within the frame texts.
  HRESULT hr = thread_->EnumFrameInfo(fields, 10, frames.Put());
  // stack_ and stackLoaded_ are untouched on this path, so a stack loaded earlier in another
  // format remains usable.
  if (FAILED(hr) || !frames) {
    *error = "The engine could not read the call stack (" + HexCode(hr) + ").";
    return false;
  }
  ULONG count = 0;
  frames->GetCount(&count);
  std::vector<FRAMEINFO> records(count);
  ULONG fetched = 0;
  if (count) frames->Next(count, records.data(), &fetched);
  // Built aside and moved into stack_ only when complete.
  std::vector<Frame> stack;
  for (ULONG i = 0; i < fetched; ++i) {
    FRAMEINFO& info = records[i];
    Frame f;
    f.frame = info.m_pFrame;
    f.name = TrimSeparator(BstrToUtf8(info.m_bstrFuncName));
    // The module text serves as the path until the frame's document, if it has one, supplies a
    // file name.
    f.path = BstrToUtf8(info.m_bstrModule);
    ComPtr<IDebugDocumentContext2> document;
    if (f.frame && SUCCEEDED(f.frame->GetDocumentContext(document.Put())) && document) {
      Bstr name;
      if (SUCCEEDED(document->GetName(GN_FILENAME, name.Put())) && name.Get()) f.path = name.ToUtf8();
      TEXT_POSITION begin{};
      if (SUCCEEDED(document->GetStatementRange(&begin, nullptr)))
        f.line = static_cast<int>(begin.dwLine) + 1;
    }
    ClearRecord(&info);
    stack.push_back(std::move(f));
  }
  stack_ = std::move(stack);
  stackFields_ = fields;
  stackLoaded_ = true;
  return true;
}

void DapSession::PrefetchStack(long long stop) {
  // ForgetStop advances stopCount_, so a prefetch meant for stop 4 that runs during stop 5 does
  // nothing. A stack already loaded means a request got there first.
  if (stop != stopCount_ || !stopped_ || ended_ || stackLoaded_) return;
  TraceScope trace("ahead", "stackTrace");
  std::string error;
  // A failure is left for the request itself to report.
  LoadStack(stackFields_ & (FIF_FUNCNAME_LINES | FIF_FUNCNAME_MODULE), &error);
}

// With stopBase_ 30000, id 30002 is level 2 of the stopped thread, and 35000 is looked up among
// the other threads' frames. The stopped thread's frames are found only once LoadStack has run.
// *index is left unwritten when the result is null, and the pointer holds until the stack is
// reloaded or the stop is forgotten.
const DapSession::Frame* DapSession::FindFrame(long long frameId, int* index) const {
  long long i = frameId - stopBase_;
  if (i >= 0 && i < static_cast<long long>(stack_.size())) {
    *index = static_cast<int>(i);
    return &stack_[static_cast<std::size_t>(i)];
  }
  auto other = otherFrames_.find(frameId);
  if (other == otherFrames_.end()) return nullptr;
  *index = -1;
  return &other->second;
}

long long DapSession::AddVariable(Variable v) {
  // References start at 1 because DAP uses 0 for a value without children.
  long long ref = nextVariable_++;
  variables_.emplace(ref, std::move(v));
  return ref;
}

// Answers with the program's own list or, failing that, with a single thread named after the
// script. Both ways also store the body in threadsBody_, which the reader thread shares and
// StackTrace uses to check thread ids.
Json DapSession::MakeThreadsBody() {
  // The program's own threads, when it can list them.
  ComPtr<IProgramRunControlEx> ex;
  std::vector<RequesterThread> threads;
  // An empty list counts as no list, so the client always gets at least one thread.
  if (program_ && SUCCEEDED(program_->QueryInterface(KX_IID_PPV_ARGS(ex.Put()))) && ex &&
      SUCCEEDED(ex->GetProgramThreads(&threads)) && !threads.empty()) {
    Json list = Json::array();
    for (const RequesterThread& t : threads)
      list.push_back(Json{{"id", static_cast<long long>(t.id)}, {"name", kx::WideToAnsi(t.name)}});
    Json body{{"threads", std::move(list)}};
    // Taken only for the store, after the calls into the engine are over, so the reader thread
    // does not wait for those.
    std::lock_guard lock(threadsMutex_);
    threadsBody_ = body;
    return body;
  }
  Bstr name;
  // Used when the thread gives no name or a blank one.
  std::string text = "MainThread";
  if (SUCCEEDED(thread_->GetName(name.Put())) && name.Get()) {
    // The program name is the script as the launch quoted it.
    std::string script = std::string(kx::TrimBlanks(name.ToUtf8()));
    // A quoted "/work/run.py" loses its quotes and is then shown as run.py. The size test keeps a
    // single quote character from being taken for both ends.
    if (script.size() >= 2 && script.front() == '"' && script.back() == '"')
      script = script.substr(1, script.size() - 2);
    if (!script.empty()) text = BaseName(script);
  }
  Json body{{"threads", Json::array({Json{{"id", threadId_}, {"name", text}}})}};
  std::lock_guard lock(threadsMutex_);
  threadsBody_ = body;
  return body;
}

// Asks afresh on each request, which also renews the list that StackTrace checks against.
void DapSession::Threads(const Json& request, const Json&) {
  Reply(request, MakeThreadsBody());
}

void DapSession::StackTrace(const Json& request, const Json& args) {
  // A request without a threadId means the stopped thread.
  const long long thread = Argument(IntegerArgument, args, "threadId", threadId_);
  if (thread != static_cast<long long>(threadId_)) {
    bool known = false;
    {
      // Held for the lookup alone and released before the program is asked for the other thread's
      // frames. While threadsBody_ is not yet an object, no other thread is known.
      std::lock_guard lock(threadsMutex_);
      if (threadsBody_.is_object())
        for (const Json& t : threadsBody_.value("threads", Json::array()))
          known = known || (t.is_object() && t.value("id", -1LL) == thread);
    }
    if (!known) {
      Fail(request, "Unknown thread " + std::to_string(thread) + ".");
      return;
    }
    OtherThreadStack(request, args, thread);
    return;
  }
  // These flags decide whether LoadStack can reuse its stack, so a client that changes the format
  // within one stop causes another read.
  FRAMEINFO_FLAGS nameFields = 0;
  if (auto format = args.find("format"); format != args.end() && format->is_object()) {
    const bool all = Argument(FlagArgument, *format, "includeAll", false);
    if (all || Argument(FlagArgument, *format, "line", false)) nameFields |= FIF_FUNCNAME_LINES;
    if (all || Argument(FlagArgument, *format, "module", false)) nameFields |= FIF_FUNCNAME_MODULE;
  }
  std::string error;
  if (!LoadStack(nameFields, &error)) {
    Fail(request, error);
    return;
  }
  // Ids come from the absolute level, so a frame has the same id whichever window shows it.
  // totalFrames is the whole depth, which tells the client whether more levels remain.
  const auto [start, end] = FrameWindow(args, stack_.size());
  Json frames = Json::array();
  for (std::size_t i = start; i < end; ++i)
    frames.push_back(FrameEntry(FrameId(i), stack_[i].name, stack_[i].path, stack_[i].line));
  Reply(request, Json{{"stackFrames", std::move(frames)}, {"totalFrames", stack_.size()}});
}

// Another thread's stack, where it waits while the program is stopped: its frames'
// values are read as the stopped thread's are (a service that cannot gives frames
// that are only shown). A thread that runs on has none.
void DapSession::OtherThreadStack(const Json& request, const Json& args, long long thread) {
  // Unlike the stopped thread's stack, this one is read from the program at each request and its
  // frames get new ids each time. They collect in otherFrames_ until ForgetStop, so Scopes and
  // Evaluate can still find those from an earlier answer.
  ComPtr<IProgramRunControlEx> ex;
  std::vector<ThreadFrame> frames;
  HRESULT hr = program_->QueryInterface(KX_IID_PPV_ARGS(ex.Put()));
  if (SUCCEEDED(hr) && ex) hr = ex->GetThreadFrames(static_cast<LONG>(thread), &frames);
  if (FAILED(hr)) {
    // A thread that ended meanwhile, or a service that cannot tell: no frames.
    Reply(request, Json{{"stackFrames", Json::array()}, {"totalFrames", 0}});
    return;
  }
  const auto [start, end] = FrameWindow(args, frames.size());
  Json list = Json::array();
  for (std::size_t i = start; i < end; ++i) {
    // In the stop based at 30000, the first frame shown gets id 35000, the 5000th gets 39999, and
    // the one after that 35000 again.
    const ThreadFrame& f = frames[i];
    // Numbers go round within the stop's range: past it an old id names a newer frame.
    const long long id = stopBase_ + kOtherThreadFrames +
                         nextOtherFrame_++ % (kFramesPerStop - kOtherThreadFrames);
    Frame shown{f.frame, kx::WideToAnsi(f.function), f.path, static_cast<int>(f.line)};
    list.push_back(FrameEntry(id, shown.name, shown.path, shown.line));
    // Without an engine frame there is nothing to look into: the client shows the entry dimmed,
    // and Scopes and Evaluate refuse it.
    if (!f.frame) list.back()["presentationHint"] = "subtle";
    otherFrames_[id] = std::move(shown);
  }
  Reply(request, Json{{"stackFrames", std::move(list)}, {"totalFrames", frames.size()}});
}

// Turns a frame id into a variables reference for its locals, which the client then passes to
// Variables. Each call makes a new reference, even for the same frame.
void DapSession::Scopes(const Json& request, const Json& args) {
  const long long frameId = Argument(IntegerArgument, args, "frameId", -1);
  int index = 0;
  const Frame* f = FindFrame(frameId, &index);
  // Has to precede the general test, which would call this frame unknown although the client was
  // shown it. The negative index marks a frame of another thread.
  if (f && !f->frame && index < 0) {
    Fail(request, kOtherThreadText);
    return;
  }
  if (!f || !f->frame) {
    Fail(request, "Unknown frame " + std::to_string(frameId) + " (frames change when the program runs).");
    return;
  }
  ComPtr<IDebugProperty2> root;
  HRESULT hr = f->frame->GetDebugProperty(root.Put());
  if (FAILED(hr) || !root) {
    Fail(request, "The engine has no locals for this frame (" + HexCode(hr) + ").");
    return;
  }
  Variable v;
  v.property = root;
  v.frameId = frameId;
  v.frameIndex = index;
  // Lets SetVariable use a name directly as the expression when no other expression was remembered
  // for it.
  v.localsRoot = true;
  const long long ref = AddVariable(std::move(v));
  Reply(request, Json{{"scopes", Json::array({Json{{"name", "Locals"},
                                                   {"presentationHint", "locals"},
                                                   {"variablesReference", ref},
                                                   {"expensive", false}}})}});
}

// Gets the rows in one of three ways: one page from the program, the complete list from the
// program, or the complete list from the debugger records. It then writes those in the requested
// range as JSON and finally registers the children that can be opened, so the client can pass
// their references back here.
void DapSession::Variables(const Json& request, const Json& args) {
  const long long ref = Argument(IntegerArgument, args, "variablesReference", 0);
  auto it = variables_.find(ref);
  if (it == variables_.end()) {
    Fail(request, "Unknown variables reference " + std::to_string(ref) +
                      " (references change when the program runs).");
    return;
  }
  const UINT radix = RadixOf(args);
  const long long start = Argument(IntegerArgument, args, "start", 0);
  const long long wanted = Argument(IntegerArgument, args, "count", 0);
  if (start < 0 || wanted < 0) {
    Fail(request, "'start' and 'count' must not be negative.");
    return;
  }
  // A page of a large container comes from the program page by page.
  const bool page = start > 0 || wanted > 0;
  ComPtr<IPropertyPages> pages;
  LONG total = -1;
  BOOL indexed = FALSE;
  it->second.property->QueryInterface(KX_IID_PPV_ARGS(pages.Put()));
  // Paging needs a request for a range and a container that can tell its size; otherwise the
  // complete list is read and cut below.
  const bool counted = page && pages && pages->GetChildCount(&total, &indexed) == S_OK;
  std::vector<PropertyRow> rows;
  HRESULT hr = E_NOTIMPL;
  bool paged = false;
  if (pages) {
    // Rows of UTF-8 text, without the records' BSTRs.
    if (counted) {
      // Without a count the page runs to the end: 250 children from start 200 give 50. A start
      // past the end gives 0 rather than a negative number, which matters because -1 is what asks
      // for the complete list below.
      const long long n = wanted > 0 ? wanted : std::max(0LL, total - start);
      // The request's numbers are 64 bits wide and LONG has 32, so both are capped before the
      // cast.
      hr = pages->ListChildren(radix, static_cast<LONG>(std::min(start, 0x7FFFFFFFLL)),
                               static_cast<LONG>(std::min(n, 0x7FFFFFFFLL)), &rows);
      paged = SUCCEEDED(hr);
    }
    // Also reached when reading a page failed. The new hr replaces that failure, so the request
    // fails only if the complete listing fails too.
    if (!paged) hr = pages->ListChildren(radix, 0, -1, &rows);
  } else {
    hr = ListByRecords(it->second.property.Get(), radix, &rows);
  }
  if (FAILED(hr)) {
    Fail(request, "The engine could not list the values (" + HexCode(hr) + ").");
    return;
  }

  // The answer is written as text: a listing of a few hundred values is the
  // largest answer of a step, and a document of it would cost more than its travel.
  std::string list = "{\"variables\":[";
  // An estimate that saves reallocations; the string still grows when the values are longer.
  list.reserve(64 + 112 * rows.size());
  bool first = true;
  // Insert the new handles only after the walk: `it` must stay valid.
  std::vector<Variable> made;
  std::map<std::string, std::string> fullNames;
  const long long frameId = it->second.frameId;
  const int frameIndex = it->second.frameIndex;
  char number[24];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    PropertyRow& row = rows[i];
    // Rows of a page already begin at start and are all wanted. In a complete list, start 100 and
    // count 50 keep indexes 100 to 149.
    const bool inRange = paged || (static_cast<long long>(i) >= start &&
                                   (wanted <= 0 || static_cast<long long>(i) < start + wanted));
    if (inRange) {
      long long childRef = 0;
      if (row.expandable && row.property) {
        // A child inherits the frame of its container, so the innermost-frame rule in SetVariable
        // also holds for nested values.
        Variable child;
        child.property = row.property;
        child.frameId = frameId;
        child.frameIndex = frameIndex;
        // Foretells the number AddVariable will give this child: with nextVariable_ at 8 and two
        // children already made, it is 10. This holds only while nothing else calls AddVariable
        // before the loop at the end and that loop keeps the order of made.
        childRef = nextVariable_ + static_cast<long long>(made.size());
        made.push_back(std::move(child));
      }
      if (!first) list += ',';
      first = false;
      list += "{\"name\":";
      kx::dap::AppendJsonString(&list, row.name);
      list += ",\"value\":";
      kx::dap::AppendJsonString(&list, row.value);
      list += ",\"type\":";
      kx::dap::AppendJsonString(&list, row.type);
      list += ",\"evaluateName\":";
      kx::dap::AppendJsonString(&list, row.fullName);
      list += ",\"variablesReference\":";
      // 24 characters hold any 64-bit number with its sign, so to_chars cannot run out of room.
      list.append(number, std::to_chars(number, number + sizeof number, childRef).ptr);
      // A childCount of -1 means the size is unknown, and then no count is sent.
      if (childRef && row.childCount >= 0) {
        list += row.indexed ? ",\"indexedVariables\":" : ",\"namedVariables\":";
        list.append(number, std::to_chars(number, number + sizeof number, row.childCount).ptr);
      }
      list += '}';
    }
    // A local's name is its own expression (SetVariable knows): only others are kept.
    if (!it->second.localsRoot || row.fullName != row.name) fullNames[row.name] = std::move(row.fullName);
  }
  list += "]}";
  // Replaces what the previous listing of this container left. When a complete list was read,
  // names outside the requested range are in it as well.
  it->second.fullNames = std::move(fullNames);
  for (Variable& v : made) AddVariable(std::move(v));
  ReplyText(request, list);
}

// Goes through the frame's expression context, the parser and a synchronous evaluation, and stops
// at the first step that fails with a text for the client. An expression that evaluates to an
// error value is not a failure here: it comes back as a property, and DescribeProperty detects it.
ComPtr<IDebugProperty2> DapSession::EvaluateIn(IDebugStackFrame2* frame, const std::string& text,
                                               UINT radix, std::string* error, bool statements) {
  if (!frame) {
    *error = "No such frame.";
    return nullptr;
  }
  ComPtr<IDebugExpressionContext2> context;
  HRESULT hr = frame->GetExpressionContext(context.Put());
  if (FAILED(hr) || !context) {
    *error = "The frame has no expression context (" + HexCode(hr) + ").";
    return nullptr;
  }
  ComPtr<IDebugExpression2> expression;
  Bstr parseError;
  UINT position = 0;
  const std::u16string wide = kx::AnsiToWide(text);
  // PARSE_EXPRESSION limits the text to an expression; without it, statements are accepted too.
  const PARSEFLAGS parse = statements ? 0u : static_cast<PARSEFLAGS>(PARSE_EXPRESSION);
  hr = context->ParseText(wide.c_str(), parse, radix, expression.Put(), parseError.Put(),
                          &position);
  // The parser's own message is preferred because it can say what is wrong with the text.
  if (FAILED(hr) || !expression) {
    *error = parseError.Get() ? parseError.ToUtf8() : "The expression could not be parsed.";
    return nullptr;
  }
  ComPtr<IDebugProperty2> result;
  // Statements are run for their effects, so only plain expressions carry EVAL_NOSIDEEFFECTS.
  hr = expression->EvaluateSync(statements ? EVAL_RETURNVALUE : EVAL_RETURNVALUE | EVAL_NOSIDEEFFECTS,
                                kEvaluationTimeout, callback_.Get(), result.Put());
  if (FAILED(hr) || !result) {
    *error = "The engine could not evaluate the expression (" + HexCode(hr) + ").";
    return nullptr;
  }
  return result;
}

// Gives the value, type and reference that Evaluate and SetVariable put in their answers. A value
// that can be opened is registered under the caller's frame, so the client can list its children
// through Variables. The property must not be null.
Json DapSession::DescribeProperty(IDebugProperty2* property, UINT radix, long long frameId,
                                  int frameIndex, std::string* errorText) {
  DEBUG_PROPERTY_INFO info{};
  property->GetPropertyInfo(DEBUGPROP_INFO_ALL, radix, kEvaluationTimeout, nullptr, 0, &info);
  Json out{{"value", BstrToUtf8(info.bstrValue)}, {"type", BstrToUtf8(info.bstrType)}};
  long long ref = 0;
  if ((info.dwAttrib & DBG_ATTRIB_OBJ_IS_EXPANDABLE)) {
    Variable v;
    v.property = property;
    v.frameId = frameId;
    v.frameIndex = frameIndex;
    ref = AddVariable(std::move(v));
  }
  out["variablesReference"] = ref;
  if (ref) AddChildCounts(property, &out);
  // An error value carries its message as the value text. errorText is written only in this case,
  // so callers pass an empty string and test it afterwards.
  if (info.dwAttrib & DBG_ATTRIB_VALUE_ERROR) *errorText = out["value"].get<std::string>();
  ClearRecord(&info);
  return out;
}

void DapSession::Evaluate(const Json& request, const Json& args) {
  const std::string expression = Argument(TextArgument, args, "expression");
  if (kx::TrimBlanks(expression).empty()) {
    Fail(request, "Nothing to evaluate.");
    return;
  }
  std::string error;
  // Keeps the name format of a stack that is already loaded, so evaluating does not cause another
  // read. The mask removes the fixed flags LoadStack adds by itself.
  if (!LoadStack(stackLoaded_ ? stackFields_ & (FIF_FUNCNAME_LINES | FIF_FUNCNAME_MODULE) : 0, &error)) {
    Fail(request, error);
    return;
  }
  int index = 0;
  long long frameId = FrameId(0);
  // Taken after LoadStack, which may replace stack_. The innermost frame is the default when the
  // request names none.
  const Frame* frame = stack_.empty() ? nullptr : &stack_[0];
  if (args.contains("frameId")) {
    frameId = Argument(IntegerArgument, args, "frameId", -1);
    frame = FindFrame(frameId, &index);
    if (!frame) {
      Fail(request, "Unknown frame " + std::to_string(frameId) + ".");
      return;
    }
    if (!frame->frame && index < 0) {
      Fail(request, kOtherThreadText);
      return;
    }
  } else if (!frame) {
    Fail(request, "The program has no frame to evaluate in.");
    return;
  }
  const UINT radix = RadixOf(args);
  // The debug console runs statements too (import, assignments); watches and hovers
  // only evaluate.
  const bool console = Argument(TextArgument, args, "context") == "repl";
  ComPtr<IDebugProperty2> result = EvaluateIn(frame->frame.Get(), expression, radix, &error, console);
  if (!result) {
    Fail(request, error);
    return;
  }
  // An error value becomes a failed request here, so the client shows it as an error and not as a
  // result.
  std::string failure;
  Json described = DescribeProperty(result.Get(), radix, frameId, index, &failure);
  if (!failure.empty()) {
    Fail(request, failure);
    return;
  }
  Json body{{"result", described["value"]},
            {"type", described["type"]},
            {"variablesReference", described["variablesReference"]}};
  CopyChildCounts(described, &body);
  // Passed as a copy, since body is read again below. The answer goes out before the event that
  // makes the client ask for the variables again.
  Reply(request, body);
  // Statements (an answer with neither value nor type) may have changed what is shown.
  if (console && invalidatedEvent_ && body["result"] == "" && body["type"] == "")
    Emit("invalidated", Json{{"areas", Json::array({"variables"})}});
}

// Finds the expression behind the shown name, evaluates it to a property, assigns through that
// property, and evaluates once more to report the stored value. stack_[0] is the frame for each of
// these steps, which is why an empty stack is refused along with the outer frames.
void DapSession::SetVariable(const Json& request, const Json& args) {
  const long long ref = Argument(IntegerArgument, args, "variablesReference", 0);
  const std::string name = Argument(TextArgument, args, "name");
  const std::string value = Argument(TextArgument, args, "value");
  auto it = variables_.find(ref);
  if (it == variables_.end()) {
    Fail(request, "Unknown variables reference " + std::to_string(ref) + ".");
    return;
  }
  // The engine assigns in the innermost frame only.
  if (it->second.frameIndex != 0 || stack_.empty()) {
    // A negative index comes from FindFrame and means another thread's frame, which gets its own
    // wording.
    Fail(request, it->second.frameIndex < 0
                      ? "Values can be changed only in the stopped thread's innermost frame."
                      : "Values can be changed only in the innermost frame.");
    return;
  }
  // A child's name alone is often no expression: one shown as "b" may have been listed with the
  // full name "a.b", and that is what gets evaluated. A container that was not listed yet has no
  // such names, so target stays empty unless it holds the locals.
  std::string target;
  if (auto full = it->second.fullNames.find(name); full != it->second.fullNames.end())
    target = full->second;
  else if (it->second.localsRoot)
    target = name;  // a local's name is its own expression
  if (target.empty()) {
    Fail(request, "Unknown variable '" + name + "': list the values first.");
    return;
  }
  const long long frameId = it->second.frameId;
  const UINT radix = RadixOf(args);
  std::string error;
  // Evaluated without side effects: this only locates what is to be assigned.
  ComPtr<IDebugProperty2> property = EvaluateIn(stack_[0].frame.Get(), target, radix, &error);
  if (!property) {
    Fail(request, error);
    return;
  }
  const std::u16string wide = kx::AnsiToWide(value);
  // The radix that shows the value also reads the new text, so a client displaying hex has its
  // input taken as hex.
  HRESULT hr = property->SetValueAsString(wide.c_str(), radix, kEvaluationTimeout);
  if (FAILED(hr)) {
    Fail(request, "Could not assign '" + value + "' to " + target + ".");
    return;
  }
  // A fresh evaluation shows what the program now holds, which can differ in form from the text
  // typed.
  ComPtr<IDebugProperty2> updated = EvaluateIn(stack_[0].frame.Get(), target, radix, &error);
  // The assignment has already succeeded, so failing to read it back still counts as success and
  // returns the typed text.
  if (!updated) {
    Reply(request, Json{{"value", value}});
    return;
  }
  std::string failure;
  // The index is 0 because outer frames were refused above. An error value does not fail the
  // request, as the assignment is done; its text is returned as the value.
  Json described = DescribeProperty(updated.Get(), radix, frameId, 0, &failure);
  Json body{{"value", described["value"]},
            {"type", described["type"]},
            {"variablesReference", described["variablesReference"]}};
  CopyChildCounts(described, &body);
  Reply(request, body);
}

}  // namespace debughost::dap
