#pragma once
// One XML-RPC client over the curl transport, with the error state of its last call.
// Faults keep the code the library gives; texts of the transport and parser are
// brought to the wording the Requester protocol documents (see MapLibraryFault).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <xmlrpc-c/base.h>

struct xmlrpc_client;
struct _xmlrpc_server_info;

namespace kx::requester {

// Fault state of the last call: reset at the start of every call.
struct WireError {
  bool fault = false;
  int code = 0;
  std::string text;
};

// Owns one reference to an xmlrpc_value.
struct ValueRelease {
  void operator()(xmlrpc_value* v) const { xmlrpc_DECREF(v); }
};
using Value = std::unique_ptr<xmlrpc_value, ValueRelease>;

// The library's own fault code and text for a failed transfer or parse, in the
// protocol's wording: curl errors as "Curl error \"...\"", HTTP status as
// "HTTP response: %d", and the fixed parser texts. Others pass unchanged.
WireError MapLibraryFault(int code, std::string_view text);

class WireClient {
 public:
  WireClient();
  ~WireClient();
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  // Where the next calls go; no traffic.
  void SetUrl(std::string url);
  const std::string& url() const { return url_; }

  // One POST of methodName with the params array (as built from a format string);
  // the single result value, or null with error() telling why.
  Value Call(const char* methodName, xmlrpc_value* params);

  // Resets the error state; Call does this itself.
  void ClearError() { error_ = {}; }
  // Records a failure found while reading a result.
  void Fail(int code, std::string text);
  // Takes the fault of env (if any) as the call's failure; true when env was clean.
  bool Take(const xmlrpc_env& env);

  const WireError& error() const { return error_; }

  // Takes the request body and gives the answer body, or nullopt for a failed
  // transfer. Replaces the network for the fuzz targets; answers go through the
  // same checks and decoding as those of the service.
  using Transport = std::function<std::optional<std::string>(std::string_view request)>;
  void SetTransport(Transport transport) { transport_ = std::move(transport); }

 private:
  xmlrpc_client* client_ = nullptr;
  _xmlrpc_server_info* server_ = nullptr;
  std::string url_;
  WireError error_;
  Transport transport_;
};

}  // namespace kx::requester
