#pragma once
// Colorizer: colours one buffer's lines from its StyleEngine's style codes.
#include "langsvc/buffer_source.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/colorizer.h"
#include "styleengine/istyleengine.h"

namespace kx::langsvc {

class Colorizer final : public kx::com::Object<IVsColorizer> {
 public:
  Colorizer(IStyleEngine* engine, BufferSource* source) : engine_(engine), source_(source) {}

  HRESULT GetStateMaintenanceFlag(BOOL* pfFlag) override;
  HRESULT GetStartState(LONG* piStartState) override;
  LONG ColorizeLine(LONG iLine, LONG iLength, const OLECHAR* pszText, LONG iState,
                    ULONG* pAttributes) override;
  LONG GetStateAtEndOfLine(LONG iLine, LONG iLength, const OLECHAR* pText, LONG iState) override;
  void CloseColorizer() override;

 private:
  kx::com::ComPtr<IStyleEngine> engine_;
  kx::com::ComPtr<BufferSource> source_;
  // The engine's array of the last line coloured (the engine owns it).
  const BYTE* styles_ = nullptr;
  LONG styleCount_ = 0;
};

}  // namespace kx::langsvc
