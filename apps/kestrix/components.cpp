#include "apps/kestrix/components.h"

namespace kestrix {

// New components join this list; ones not built yet are skipped.
const std::vector<Component>& KnownComponents() {
  static const std::vector<Component> list = {
      {Component::Library, "libkxrequester.so"},
      {Component::Library, "libkxautomation.so"},
      {Component::Library, "libkxstyle.so"},
      {Component::Library, "libkxlangsvc.so"},
      {Component::Library, "libkxshellctl.so"},
      {Component::Library, "libkxproject.so"},
      {Component::Executable, "kxdebughost"},
  };
  return list;
}

}  // namespace kestrix
