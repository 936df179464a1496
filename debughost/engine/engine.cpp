/*
 * Ties the engine to one program and keeps the breakpoints made for it. SetProgram must come
 * before CreatePendingBreakpoint, which takes the callback and session from the program;
 * EndProgram drops both program and breakpoints.
 */
#include "debughost/engine/engine.h"

#include "debughost/breakpoints/pending_breakpoint.h"
#include "debughost/engine/program.h"
#include "platform/win/message_queue.h"

namespace debughost {

CEngine::CEngine() = default;

CEngine::~CEngine() { SetProgram(nullptr); }

void CEngine::SetProgram(CProgram* program) {
  // The new reference is taken before the old one goes, so setting the same program again cannot
  // free it.
  if (program) program->AddRef();
  CProgram* old = std::exchange(program_, program);
  if (old) old->Release();
}

void CEngine::EndProgram() {
  SetProgram(nullptr);
  // The list is emptied before the closing starts, so nothing Close sets off can change the vector
  // being walked.
  auto made = std::exchange(breakpoints_, {});
  for (auto& bp : made) bp->Close();
}

HRESULT CEngine::CreatePendingBreakpoint(IDebugBreakpointRequest2* request,
                                         IDebugPendingBreakpoint2** pending) {
  if (!pending) return E_POINTER;
  *pending = nullptr;
  if (!request) return E_INVALIDARG;
  // An engine without a program has no session to register lines with.
  if (!program_) return E_UNEXPECTED;
  auto bp = kx::com::Make<CPendingBreakpoint>(request, program_->callback(), this,
                                              program_->session());
  breakpoints_.push_back(bp);
  *pending = bp.Detach();
  return S_OK;
}

HRESULT CEngine::GetEngineId(GUID* engine) {
  if (!engine) return E_INVALIDARG;
  return E_NOTIMPL;
}

HRESULT CEngine::ContinueFromSynchronousEvent(IDebugEvent2*) {
  // Posted to the calling thread, so the call must run on the thread that waits in SendEvent.
  win::PostThreadMessage(win::CurrentThreadId(), ContinueMessage);
  return S_OK;
}

}  // namespace debughost
