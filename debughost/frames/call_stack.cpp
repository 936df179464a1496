/*
 * Turns the session's frame levels into the records a debugger lists. EnumCallStack asks for the
 * count, reads each level's location, has MakeStackFrame build the frame object and
 * FunctionNameText the label, and hands all records over in one enumerator. A failure at any level
 * discards the whole list, so the caller never gets a partial stack.
 */
#include "debughost/frames/call_stack.h"

#include <vector>

#include "common/text.h"
#include "debughost/engine/enumerators.h"
#include "debughost/frames/debug_context.h"
#include "debughost/frames/stack_frame.h"

namespace debughost {

std::u16string FunctionNameText(std::u16string_view function, LONG line, std::string_view file,
                                FRAMEINFO_FLAGS fields) {
  std::u16string text;
  if (!function.empty()) {
    text += u"In ";
    text += function;
    text += u"; ";
  }
  if (fields & FIF_FUNCNAME_LINES) {
    text += u"Line ";
    // Widening before adding 1 keeps the largest LONG from overflowing.
    text += kx::AnsiToWide(std::to_string(static_cast<long long>(line) + 1));
    text += u"; ";
  }
  if ((fields & FIF_FUNCNAME_MODULE) && !file.empty()) {
    std::size_t cut = file.find_last_of("/\\");
    std::string_view base = cut == std::string_view::npos ? file : file.substr(cut + 1);
    text += u"File ";
    text += kx::AnsiToWide(base);
    text += u" (";
    text += kx::AnsiToWide(file);
    text += u")";
  }
  return text;
}

kx::com::ComPtr<IDebugStackFrame2> MakeStackFrame(IInterp* session, const std::string& file,
                                                  LONG line, LONG index) {
  // Positions are unsigned, so a line of -1 would otherwise turn into a huge number; it becomes 0
  // here, while the frame itself still receives the line unchanged.
  TEXT_POSITION begin{static_cast<DWORD>(line < 0 ? 0 : line), 0};
  auto context = kx::com::Make<CDebugContext>(kx::AnsiToWide(file), begin, kLanguageName);
  // The frame takes its own reference to the context, which therefore outlives the local pointer.
  auto frame = kx::com::Make<CStackFrame>(context.Get(), session, file, line, index, kLanguageName);
  return kx::com::ComPtr<IDebugStackFrame2>(frame.Get());
}

HRESULT EnumCallStack(IInterp* session, FRAMEINFO_FLAGS fields, IEnumDebugFrameInfo2** frames) {
  if (!frames) return E_POINTER;
  *frames = nullptr;
  if (!session) return E_UNEXPECTED;
  LONG count = 0;
  if (FAILED(session->GetFrameCount(&count))) return E_FAIL;

  std::vector<FRAMEINFO> records;
  // The records hold raw strings and frame pointers that the vector's destructor would not
  // release, so an early return has to clear each one first.
  auto dropRecords = [&records] {
    for (FRAMEINFO& r : records) ClearRecord(&r);
  };
  // The level doubles as the frame index by which the session later finds this frame's values. A
  // count of 0 yields an empty enumerator and S_OK.
  for (LONG level = 0; level < count; ++level) {
    std::string file;
    std::u16string function;
    LONG line = 0;
    if (FAILED(session->GetFrameLocation(level, &file, &function, &line))) {
      dropRecords();
      return E_FAIL;
    }
    std::u16string wideFile = kx::AnsiToWide(file);
    kx::com::ComPtr<IDebugStackFrame2> frame = MakeStackFrame(session, file, line, level);

    FRAMEINFO info{};
    // These four fields are filled whatever the caller asked for; the requested flags only shape
    // the function name text.
    info.m_dwValidFields = FIF_FUNCNAME | FIF_LANGUAGE | FIF_MODULE | FIF_FRAME;
    info.m_bstrFuncName = kx::com::AllocBstr(FunctionNameText(function, line, file, fields));
    info.m_bstrLanguage = SysAllocString(kLanguageName);
    info.m_bstrModule = kx::com::AllocBstr(wideFile);
    // Detach moves the frame's reference into the record, which owns it from here on.
    info.m_pFrame = frame.Detach();
    records.push_back(info);
  }
  *frames = kx::com::Make<CEnumFrameInfo>(std::move(records)).Detach();
  return S_OK;
}

}  // namespace debughost
