#pragma once
// Values as they cross the bridge: JSON null, booleans, numbers and strings for
// VT_EMPTY, VT_BOOL, the integer and real types and VT_BSTR; a JSON array for a
// one-dimensional SAFEARRAY (of VARIANT on the way back); {"$ref": value} for an
// argument passed by reference; {"$obj": handle, "iid": "{...}"} for an object that
// stays in the child.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "automation/bridge_child.h"
#include "platform/com/variant.h"

namespace kx::automation {

// DISP_E_TYPEMISMATCH for what cannot cross (objects of this side, records,
// arrays of more than one dimension).
HRESULT VariantToJson(const VARIANT& v, nlohmann::json* out);

// Objects become proxies bound to the child that holds them.
HRESULT JsonToVariant(const nlohmann::json& j, const std::shared_ptr<BridgeChild>& child,
                      const std::string& source, VARIANT* out);

}  // namespace kx::automation
