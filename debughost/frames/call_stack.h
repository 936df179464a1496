#pragma once
// The call stack the thread reports: one stack frame per level the service lists,
// made anew on every request.
#include <string>
#include <string_view>

#include "debughost/session/interp.h"
#include "platform/ad7/ad7.h"

namespace debughost {

// The text of a frame's function-name field, in this order, each piece only when
// its condition holds: "In <function>; " (a function text), "Line <line+1>; "
// (FIF_FUNCNAME_LINES), "File <base name> (<file>)" (FIF_FUNCNAME_MODULE and a
// file). The base name follows the last slash or backslash.
std::u16string FunctionNameText(std::u16string_view function, LONG line, std::string_view file,
                                FRAMEINFO_FLAGS fields);

// A frame of the stopped program at file and line (0-based) whose values the service
// answers for frame index `index`.
kx::com::ComPtr<IDebugStackFrame2> MakeStackFrame(IInterp* session, const std::string& file,
                                                  LONG line, LONG index);

// EnumFrameInfo of the thread: the frames of every level, in order; E_FAIL when the
// count or any level cannot be read (frames made so far are dropped).
HRESULT EnumCallStack(IInterp* session, FRAMEINFO_FLAGS fields, IEnumDebugFrameInfo2** frames);

}  // namespace debughost
