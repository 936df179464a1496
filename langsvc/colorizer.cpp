/*
 * Turns the engine's style codes for a line into colour attributes. The editor passes a line's
 * state in and gets the engine's state back, or its own when the engine has none. Once
 * CloseColorizer has released the engine, lines come out plain.
 */
#include "langsvc/colorizer.h"

#include "langsvc/colour_classes.h"

namespace kx::langsvc {

HRESULT Colorizer::GetStateMaintenanceFlag(BOOL* pfFlag) {
  if (!pfFlag) return E_POINTER;
  *pfFlag = TRUE;
  return S_OK;
}

HRESULT Colorizer::GetStartState(LONG* piStartState) {
  if (!engine_) return E_UNEXPECTED;
  return engine_->GetStartState(piStartState);
}

LONG Colorizer::ColorizeLine(LONG iLine, LONG iLength, const OLECHAR*, LONG iState,
                             ULONG* pAttributes) {
  LONG result = iState;
  if (pAttributes) {
    // Clears iLength + 1 entries, because the line end has an attribute too; a line of 5 needs
    // room for 6.
    for (LONG i = 0; i <= (iLength > 0 ? iLength : 0); ++i) pAttributes[i] = 0;
  }
  if (!engine_) return result;
  LONG state = iState;
  if (SUCCEEDED(engine_->GetLineState(iLine, &state))) result = state;
  if (!pAttributes) return result;
  if (iLength <= 0) {
    pAttributes[0] = ColorClassOf(0);
    return result;
  }
  styles_ = nullptr;
  styleCount_ = 0;
  // Styles of another length do not fit this text, so the line stays plain.
  if (FAILED(engine_->GetLineStyles(iLine, 0, &styles_, &styleCount_)) || !styles_ ||
      styleCount_ != iLength)
    return result;
  for (LONG i = 0; i < iLength; ++i) pAttributes[i] = ColorClassOf(styles_[i]);
  pAttributes[iLength] = ColorClassOf(0);
  return result;
}

LONG Colorizer::GetStateAtEndOfLine(LONG iLine, LONG, const OLECHAR*, LONG iState) {
  if (!engine_) return iState;
  LONG state = iState;
  return SUCCEEDED(engine_->GetLineState(iLine, &state)) ? state : iState;
}

void Colorizer::CloseColorizer() {
  // Closing the source also ends its buffer subscription.
  if (source_) source_->Close();
  source_.Reset();
  engine_.Reset();
  styles_ = nullptr;
  styleCount_ = 0;
}

}  // namespace kx::langsvc
