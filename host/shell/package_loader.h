#pragma once
// Creating a package object the way the environment finds it: the path in
// <root>\Packages\{guid}\InprocServer32, that library's DllGetClassObject.
#include <string>

#include "platform/vsip/package.h"

namespace kx::host {

HRESULT CreatePackageObject(const std::string& registry_root, REFGUID guid, IVsPackage** package);

// The package registered as the provider of a service (<root>\Services\{sid}).
bool PackageOfService(const std::string& registry_root, REFGUID sid, GUID* package);

}  // namespace kx::host
