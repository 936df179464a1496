#pragma once
// Owners for the records the requester fills: the caller owns every BSTR in them.
#include "platform/com/bstr.h"
#include "requester/irequester.h"

namespace debughost {

struct OwnedFrame {
  COMFrame frame{};
  OwnedFrame() = default;
  OwnedFrame(const OwnedFrame&) = delete;
  OwnedFrame& operator=(const OwnedFrame&) = delete;
  ~OwnedFrame() {
    SysFreeString(frame.file);
    SysFreeString(frame.where);
    SysFreeString(frame.data.file);
    SysFreeString(frame.data.where);
  }
};

struct OwnedPropertyInfo {
  COMPropertyInfo info{};
  OwnedPropertyInfo() = default;
  OwnedPropertyInfo(const OwnedPropertyInfo&) = delete;
  OwnedPropertyInfo& operator=(const OwnedPropertyInfo&) = delete;
  ~OwnedPropertyInfo() {
    SysFreeString(info.name);
    SysFreeString(info.fullname);
    SysFreeString(info.PropValue);
    SysFreeString(info.PropType);
  }
};

}  // namespace debughost
