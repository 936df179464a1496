/*
 * Turns COM calls into wire calls: BSTR arguments become owned strings, a method of calls_ does
 * the round trip, and the record it fills is copied into the caller's BSTRs, records or
 * SAFEARRAYs. The endpoint and cookie given to connect are the shared state, so connect has to
 * come before the methods that talk to the service. A failed wire call comes back as E_FAIL, with
 * the reason left in calls_.error(). The IRequester half allocates COM data, while the
 * IRequesterEx half moves strings into plain C++ structures and asks for listings in the rows
 * form.
 */
#include "requester/requester_object.h"

#include "common/text.h"
#include "platform/com/errorinfo.h"
#include "platform/com/recordinfo.h"

namespace kx::requester {
namespace {

using kx::com::AllocBstr;
using kx::com::BstrView;

std::u16string Text(BSTR b) { return std::u16string(BstrView(b)); }

// The record information of an element type, from our type library (1.0, locale 0).
// On failure the error information names the record and the request's HRESULT is
// returned; frames use the same text.
HRESULT RecordInfoFor(REFGUID record, IRecordInfo** info) {
  HRESULT hr = GetRecordInfoFromGuids(LIBID_KXREQUESTERLib, 1, 0, 0, record, info);
  if (FAILED(hr))
    kx::com::SetErrorTextUtf8(kProgId, "Can not create RecordInfo interface for COMPropertyInfo");
  return hr;
}

// Overwrites the string pointers without freeing them, so out must hold no BSTR that still needs
// releasing. The strings made here belong to whoever owns the record. childCount and indexed are
// not carried over; ToRequesterProperties passes those on.
void Fill(const PropertyRecord& p, COMPropertyInfo* out) {
  out->name = AllocBstr(p.name);
  out->fullname = AllocBstr(p.fullName);
  out->PropValue = AllocBstr(p.value);
  out->PropType = AllocBstr(p.type);
  out->hasChildren = p.hasChildren ? 1 : 0;
}

// The same ownership rule as for a property: five fresh BSTR-or-number pairs aside, any string
// already in out is dropped unfreed. The nested data record is filled in place, and index is left
// behind because it is not copied to COMFrame here.
void Fill(const FrameRecord& f, COMFrame* out) {
  out->file = AllocBstr(f.file);
  out->lineno = f.lineno;
  out->where = AllocBstr(f.where);
  out->data.file = AllocBstr(f.data.file);
  out->data.lineno = f.data.lineno;
  out->data.where = AllocBstr(f.data.where);
}

// Steps 4 to 6 of the array operations: a vector of VT_RECORD from 0 with every
// element put in order through a temporary record.
template <class Rec, class Item>
HRESULT FillArray(IRecordInfo* info, const std::vector<Item>& items, const char* noArrayText,
                  SAFEARRAY** out) {
  // An empty items vector still makes a real array with zero elements, so the caller can tell an
  // empty listing (S_OK with an array) from a failure.
  SAFEARRAY* psa =
      SafeArrayCreateVectorEx(VT_RECORD, 0, static_cast<ULONG>(items.size()), info);
  if (!psa) {
    // The text is set first because DISP_E_EXCEPTION tells a caller to look in the error
    // information for the reason.
    kx::com::SetErrorTextUtf8(kProgId, noArrayText);
    return DISP_E_EXCEPTION;
  }
  *out = psa;
  // The array is already in *out at this point, so if an element fails the caller holds it partly
  // filled and has to destroy it, or pass it in again for ClearArrayArg to free.
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    // A new temporary for each element, because Fill does not free earlier strings.
    // SafeArrayPutElement stores its own copy of the record, so the temporary's strings stay
    // separate from the array's.
    kx::com::Record<Rec> tmp(info);
    Fill(items[static_cast<std::size_t>(i)], tmp.Get());
    HRESULT hr = SafeArrayPutElement(psa, &i, tmp.Get());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Step 1: null out-pointer, or free what the caller passed in.
HRESULT ClearArrayArg(SAFEARRAY** out) {
  // *out is read as well as written: the caller must initialise it to null or to an array it gives
  // up. Resetting it to null after the destroy means a later failure leaves no dangling pointer.
  if (!out) return E_POINTER;
  if (*out) {
    SafeArrayDestroy(*out);
    *out = nullptr;
  }
  return S_OK;
}

}  // namespace

HRESULT CRequester::connect(BSTR machine, BSTR port, BSTR cookie) {
  // Nothing is sent here, so S_OK does not mean the service can be reached; a wrong machine or
  // port shows up at the first real call, such as hello. Machine and port are narrowed to ANSI for
  // the URL, while the cookie stays UTF-16.
  calls_.Connect(kx::WideToAnsi(BstrView(machine)), kx::WideToAnsi(BstrView(port)), Text(cookie));
  return S_OK;
}

HRESULT CRequester::hello(LONG* pValue) {
  if (!pValue) return E_POINTER;
  bool alive = false;
  // Two different negatives: E_FAIL means the call itself failed and leaves *pValue alone, while
  // S_OK with 0 means the service answered without a true flag.
  if (!calls_.Hello(&alive)) return E_FAIL;
  *pValue = alive ? 1 : 0;
  return S_OK;
}

HRESULT CRequester::addBreakpoint(BSTR filename, SHORT lineno, VARIANT_BOOL temporary, BSTR cond,
                                  SHORT* pBreakindex) {
  if (!pBreakindex) return E_POINTER;
  std::int32_t number = -1;
  // Only VARIANT_TRUE (-1) asks for a temporary breakpoint; a caller passing 1 gets a permanent
  // one. If the answer has no number, the call still succeeds and -1 is handed out.
  if (!calls_.AddBreakpoint(Text(filename), lineno, temporary == VARIANT_TRUE, Text(cond),
                            &number))
    return E_FAIL;
  *pBreakindex = static_cast<SHORT>(number);
  return S_OK;
}

HRESULT CRequester::removeBreakpoint(SHORT num) {
  return calls_.RemoveBreakpoint(num) ? S_OK : E_FAIL;
}

HRESULT CRequester::resumeExecution(SHORT request) {
  return calls_.ResumeExecution(request) ? S_OK : E_FAIL;
}

HRESULT CRequester::setDebugProperty(SHORT frame_index, BSTR lhs, BSTR rhs, SHORT radix) {
  return calls_.SetDebugProperty(frame_index, Text(lhs), Text(rhs), radix) ? S_OK : E_FAIL;
}

HRESULT CRequester::getDebugPropertyInfo(SHORT frame_index, BSTR expr, SHORT radix,
                                         COMPropertyInfo* pInfo) {
  if (!pInfo) return E_POINTER;
  PropertyRecord p;
  // Read into a local record first, so a failed call leaves the caller's structure as it was.
  if (!calls_.GetDebugPropertyInfo(frame_index, Text(expr), radix, &p)) return E_FAIL;
  Fill(p, pInfo);
  return S_OK;
}

HRESULT CRequester::getContextNamesAsString(SHORT frame_index, BSTR* pNames) {
  if (!pNames) return E_POINTER;
  std::u16string names;
  if (!calls_.GetContextNamesAsString(frame_index, &names)) return E_FAIL;
  *pNames = AllocBstr(names);
  return S_OK;
}

// Shared by the two property listings, which differ only in the wire call they pass in. The
// callable runs synchronously, so the lambdas may capture the caller's arguments by reference.
HRESULT CRequester::PropertyArray(SAFEARRAY** out,
                                  const std::function<bool(std::vector<PropertyRecord>*)>& call) {
  HRESULT hr = ClearArrayArg(out);
  if (FAILED(hr)) return hr;
  kx::com::ComPtr<IRecordInfo> info;
  // Fetched before the wire call, so a missing type library registration is reported without any
  // traffic.
  hr = RecordInfoFor(GUID_COMPropertyInfo, info.Put());
  if (FAILED(hr)) return hr;
  std::vector<PropertyRecord> props;
  // ClearArrayArg has already emptied *out, so the caller sees null after a failed call, not its
  // old array.
  if (!call(&props)) return E_FAIL;
  return FillArray<COMPropertyInfo>(info.Get(), props,
                                    "Can not create array of COMPropertyInfo structures", out);
}

HRESULT CRequester::getContext(BSTR contextType, SHORT frame_index, SHORT radix,
                               SAFEARRAY** PropertyArr) {
  return PropertyArray(PropertyArr, [&](std::vector<PropertyRecord>* props) {
    return calls_.GetContext(Text(contextType), frame_index, radix, props);
  });
}

HRESULT CRequester::getChildrenInfos(SHORT frame_index, BSTR parent_expr, INT radix,
                                     SAFEARRAY** PropertyArr) {
  return PropertyArray(PropertyArr, [&](std::vector<PropertyRecord>* props) {
    return calls_.GetChildrenInfos(frame_index, Text(parent_expr), radix, props);
  });
}

HRESULT CRequester::getChildrenNames(SHORT frame_index, BSTR parent_expr, BSTR* pNames) {
  if (!pNames) return E_POINTER;
  std::vector<PropertyRecord> children;
  // Radix is fixed at 0, as only the names are used from the answer.
  if (!calls_.GetChildrenInfos(frame_index, Text(parent_expr), 0, &children)) return E_FAIL;
  std::u16string names;
  // Each name is ended, not separated, by a newline: children a.x and a.y give "a.x\na.y\n", and
  // no children give an empty string.
  for (const auto& c : children) {
    names += c.fullName;
    names += u'\n';
  }
  *pNames = AllocBstr(names);
  return S_OK;
}

HRESULT CRequester::getFrames(SAFEARRAY** FrameArr) {
  HRESULT hr = ClearArrayArg(FrameArr);
  if (FAILED(hr)) return hr;
  kx::com::ComPtr<IRecordInfo> info;
  hr = RecordInfoFor(GUID_COMFrame, info.Put());
  if (FAILED(hr)) return hr;
  std::vector<FrameRecord> frames;
  if (!calls_.GetFrames(&frames)) return E_FAIL;
  return FillArray<COMFrame>(info.Get(), frames, "Can not create array of Frame structures",
                             FrameArr);
}

// Fetches the whole stack on each call and picks one entry, since the bound for level is known
// only from the list. With three frames, levels 0 to 2 work and 3 gives E_INVALIDARG; with an
// empty stack even getCurrentFrame, which asks for level 0, does.
HRESULT CRequester::FrameAt(SHORT level, COMFrame* pFrame) {
  if (!pFrame) return E_POINTER;
  std::vector<FrameRecord> frames;
  if (!calls_.GetFrames(&frames)) return E_FAIL;
  // No frame is defined outside the list: fail without touching the caller's record.
  if (level < 0 || static_cast<std::size_t>(level) >= frames.size()) return E_INVALIDARG;
  Fill(frames[static_cast<std::size_t>(level)], pFrame);
  return S_OK;
}

HRESULT CRequester::getCurrentFrame(COMFrame* pFrame) { return FrameAt(0, pFrame); }

HRESULT CRequester::getFrameByLevel(SHORT level, COMFrame* pFrame) {
  return FrameAt(level, pFrame);
}

HRESULT CRequester::getStackDepth(SHORT* pDepth) {
  if (!pDepth) return E_POINTER;
  std::int32_t depth = -1;
  // An answer without a frame count is not a failure: the depth is then -1 with S_OK.
  if (!calls_.GetNumFrames(&depth)) return E_FAIL;
  *pDepth = static_cast<SHORT>(depth);
  return S_OK;
}

HRESULT CRequester::redirectStderr(INT port) { return calls_.RedirectStderr(port) ? S_OK : E_FAIL; }
HRESULT CRequester::redirectStdOut(INT port) { return calls_.RedirectStdout(port) ? S_OK : E_FAIL; }
HRESULT CRequester::redirectStdin(INT port) { return calls_.RedirectStdin(port) ? S_OK : E_FAIL; }

HRESULT CRequester::getSourceCode(BSTR filename, BSTR* pRet) {
  if (!pRet) return E_POINTER;
  std::u16string source;
  // An answer that lacks the source also succeeds, with an empty string.
  if (!calls_.GetSourceCode(Text(filename), &source)) return E_FAIL;
  *pRet = AllocBstr(source);
  return S_OK;
}

HRESULT CRequester::setBreakpointAttribute(INT, BSTR, BSTR, INT*) { return E_NOTIMPL; }

// ---- IRequesterEx ---------------------------------------------------------------------

namespace {

// Empties the strings of in by moving them, so the caller must be done with that list. Earlier
// contents of out are replaced, not appended to.
void ToRequesterProperties(std::vector<PropertyRecord>& in, std::vector<RequesterProperty>* out) {
  out->clear();
  out->reserve(in.size());
  for (PropertyRecord& p : in)
    out->push_back({std::move(p.name), std::move(p.fullName), std::move(p.value),
                    std::move(p.type), p.hasChildren, p.childCount, p.indexed});
}

// Consumes r in the same way. Every field of info is assigned, so a structure reused from an
// earlier stop keeps no old exception text or frames from it.
void CopyStopInfo(StopInfoRecord& r, RequesterStopInfo* info) {
  info->reason = std::move(r.reason);
  info->threadId = r.threadId;
  info->threadName = std::move(r.threadName);
  info->breakpointNumbers.assign(r.breakpointNumbers.begin(), r.breakpointNumbers.end());
  info->exceptionType = std::move(r.exceptionType);
  info->exceptionMessage = std::move(r.exceptionMessage);
  info->conditionError = std::move(r.conditionError);
  info->allThreadsHeld = r.allThreadsHeld;
  info->hasExitCode = r.hasExitCode;
  info->exitCode = r.exitCode;
  // The flag separates frames that were not sent from a list that is empty; hasLocals does the
  // same for the locals.
  info->hasFrames = r.hasFrames;
  info->frames.clear();
  info->frames.reserve(r.frames.size());
  // The target's order is file, where, lineno, unlike FrameRecord's, so the positions matter. The
  // nested data and the index are not passed on here.
  for (FrameRecord& f : r.frames) info->frames.push_back({std::move(f.file), std::move(f.where), f.lineno});
  info->numFrames = r.numFrames;
  info->hasLocals = r.hasLocals;
  ToRequesterProperties(r.locals, &info->locals);
}

}  // namespace

HRESULT CRequester::resumeExecutionEx(SHORT request, DWORD ahead, RequesterStopInfo* info) {
  if (!info) return E_POINTER;
  StopInfoRecord r;
  // Translates the interface's flags into ResumeAhead bits one by one, so the two sets of values
  // need not match and unknown bits are dropped. Both flags set give 1 | 2 = 3.
  const unsigned asked = ((ahead & kResumeAheadFrames) ? kAheadFrames : 0u) |
                         ((ahead & kResumeAheadLocals) ? kAheadLocals : 0u);
  // S_OK with an empty reason means the program was resumed but the service sent no stop
  // information along.
  if (!calls_.ResumeExecutionWithInfo(request, asked, &r)) return E_FAIL;
  CopyStopInfo(r, info);
  return S_OK;
}

HRESULT CRequester::getStopInfo(RequesterStopInfo* info) {
  if (!info) return E_POINTER;
  StopInfoRecord r;
  if (!calls_.GetStopInfo(&r)) return E_FAIL;
  CopyStopInfo(r, info);
  return S_OK;
}

HRESULT CRequester::addBreakpointEx(BSTR filename, LONG lineno, BSTR cond, BSTR hitCondition,
                                    BSTR logMessage, RequesterBreakpointPlacement* out) {
  if (!out) return E_POINTER;
  PlacementRecord p;
  if (!calls_.AddBreakpointWithOptions(Text(filename), lineno, Text(cond), Text(hitCondition),
                                       Text(logMessage), &p))
    return E_FAIL;
  *out = {p.number, p.line, p.verified, std::move(p.message)};
  return S_OK;
}

HRESULT CRequester::pause() { return calls_.Pause() ? S_OK : E_FAIL; }

HRESULT CRequester::getThreads(std::vector<RequesterThread>* threads) {
  if (!threads) return E_POINTER;
  std::vector<ThreadRecord> list;
  if (!calls_.GetThreads(&list)) return E_FAIL;
  // Cleared only after the call has succeeded, so a failure leaves the caller's previous list
  // intact.
  threads->clear();
  for (ThreadRecord& t : list) threads->push_back({t.id, std::move(t.name)});
  return S_OK;
}


HRESULT CRequester::getDebugPropertyInfoEx(SHORT frame_index, BSTR expr, SHORT radix,
                                           bool statements, RequesterProperty* out) {
  if (!out) return E_POINTER;
  // A list of one, so that the list conversion can be reused; one entry in gives exactly one out,
  // which makes made[0] valid.
  std::vector<PropertyRecord> one(1);
  if (!calls_.GetDebugPropertyInfo(frame_index, Text(expr), radix, &one[0], statements))
    return E_FAIL;
  std::vector<RequesterProperty> made;
  ToRequesterProperties(one, &made);
  *out = std::move(made[0]);
  return S_OK;
}

HRESULT CRequester::getContextEx(BSTR context, SHORT frame_index,
                                 std::vector<RequesterProperty>* out) {
  if (!out) return E_POINTER;
  std::vector<PropertyRecord> list;
  if (!calls_.GetContextRows(Text(context), frame_index, 0, &list)) return E_FAIL;
  ToRequesterProperties(list, out);
  return S_OK;
}

HRESULT CRequester::getChildrenPage(SHORT frame_index, BSTR parent_expr, LONG start, LONG count,
                                    std::vector<RequesterProperty>* out) {
  if (!out) return E_POINTER;
  std::vector<PropertyRecord> list;
  // A count of 0 or more asks for a page beginning at start; a negative count asks for the
  // children without paging.
  if (!calls_.GetChildrenRows(frame_index, Text(parent_expr), 0, start, count, &list))
    return E_FAIL;
  ToRequesterProperties(list, out);
  return S_OK;
}

HRESULT CRequester::getThreadFrames(LONG threadId, std::vector<RequesterFrame>* out) {
  if (!out) return E_POINTER;
  std::vector<FrameRecord> frames;
  if (!calls_.GetThreadFrames(threadId, &frames)) return E_FAIL;
  out->clear();
  for (FrameRecord& f : frames)
    out->push_back({std::move(f.file), std::move(f.where), f.lineno, f.index});
  return S_OK;
}

HRESULT CRequester::setExceptionStops(bool uncaught, bool raised) {
  return calls_.SetExceptionStops(uncaught, raised) ? S_OK : E_FAIL;
}

const kx::com::DispatchTable<IRequester>& CRequester::DispatchMembers() const {
  using kx::com::Method;
  // Built once, on the first call, and shared by all instances. The numbers are the ids that
  // callers may have bound to, so an entry must keep its own even when it breaks the sequence, as
  // getContext (0x60040008) and redirectStdin (0x60020011) do. The IRequesterEx methods have no
  // entry.
  static const kx::com::DispatchTable<IRequester> table{
      Method("addBreakpoint", 0x60030001, &IRequester::addBreakpoint,
             {VT_BSTR, VT_I2, VT_BOOL, VT_BSTR, VT_I2}),
      Method("connect", 0x60030002, &IRequester::connect),
      Method("getDebugPropertyInfo", 0x60030003, &IRequester::getDebugPropertyInfo),
      Method("hello", 0x60030004, &IRequester::hello),
      Method("removeBreakpoint", 0x60030005, &IRequester::removeBreakpoint),
      Method("resumeExecution", 0x60030006, &IRequester::resumeExecution),
      Method("setDebugProperty", 0x60030007, &IRequester::setDebugProperty),
      Method("getContextNamesAsString", 0x60030008, &IRequester::getContextNamesAsString),
      Method("getContext", 0x60040008, &IRequester::getContext),
      Method("getChildrenNames", 0x60030009, &IRequester::getChildrenNames),
      Method("getChildrenInfos", 0x60040009, &IRequester::getChildrenInfos),
      Method("getFrames", 0x6003000a, &IRequester::getFrames),
      Method("getCurrentFrame", 0x6003000b, &IRequester::getCurrentFrame),
      Method("getStackDepth", 0x6003000c, &IRequester::getStackDepth),
      Method("getFrameByLevel", 0x6003000d, &IRequester::getFrameByLevel),
      Method("redirectStderr", 0x6003000e, &IRequester::redirectStderr),
      Method("redirectStdOut", 0x6003000f, &IRequester::redirectStdOut),
      Method("redirectStdin", 0x60020011, &IRequester::redirectStdin),
      Method("getSourceCode", 0x6003001a, &IRequester::getSourceCode),
      Method("setBreakpointAttribute", 0x6003001b, &IRequester::setBreakpointAttribute),
  };
  return table;
}

}  // namespace kx::requester
