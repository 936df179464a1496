#include "requester/wire_client.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <xmlrpc-c/client.h>

namespace kx::requester {
namespace {

constexpr const char kClientName[] = "KxRequester XML-RPC Client";
constexpr const char kClientVersion[] = "0.9.3";
constexpr std::size_t kResponseSizeLimit = 524288;
constexpr std::size_t kNestingLimit = 64;

// The library's process-wide constants (curl's among them) are set up once, before
// the first client, and torn down when this library is unloaded.
struct GlobalSetup {
  GlobalSetup() {
    xmlrpc_env env;
    xmlrpc_env_init(&env);
    xmlrpc_client_setup_global_const(&env);
    ok = !env.fault_occurred;
    xmlrpc_env_clean(&env);
    xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, kResponseSizeLimit);
    xmlrpc_limit_set(XMLRPC_NESTING_LIMIT_ID, kNestingLimit);
  }
  ~GlobalSetup() {
    if (ok) xmlrpc_client_teardown_global_const();
  }
  bool ok = false;
};

GlobalSetup& Globals() {
  static GlobalSetup setup;
  return setup;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string CurlError(std::string_view detail) {
  return "Curl error \"" + std::string(detail) + "\"";
}

// Answers of the protocol never need a document type declaration; one only serves
// to declare entities, which the parser would expand far past the size limit.
// A NUL byte means a wide encoding, in which the declaration would not be seen
// (and no UTF-8 XML holds one).
bool RefusedAnswer(std::string_view xml) {
  return xml.find("<!DOCTYPE") != std::string_view::npos ||
         xml.find('\0') != std::string_view::npos;
}

}  // namespace

WireError MapLibraryFault(int code, std::string_view text) {
  constexpr std::string_view kTransfer =
      "libcurl failed to execute the HTTP POST transaction, explaining:  ";
  constexpr std::string_view kNoStatus =
      "Curl performed the HTTP POST request, but was unable to say what the HTTP "
      "result code was.  curl_easy_getinfo(CURLINFO_HTTP_CODE) says: ";
  WireError e{true, code, std::string(text)};
  switch (code) {
    case XMLRPC_NETWORK_ERROR: {
      long status = 0;
      int end = 0;
      if (StartsWith(text, kTransfer)) {
        e.text = CurlError(text.substr(kTransfer.size()));
      } else if (std::sscanf(e.text.c_str(), "HTTP response code is %ld, not 200%n", &status,
                             &end) == 1 &&
                 static_cast<std::size_t>(end) == text.size()) {
        e.text = "HTTP response: " + std::to_string(status);
      }
      break;
    }
    case XMLRPC_INTERNAL_ERROR:
      if (StartsWith(text, kNoStatus))
        e.text = CurlError(text.substr(kNoStatus.size()));
      else if (StartsWith(text, "Could not add header"))
        e.text = "Could not add header.";
      else if (text.find("curl_easy_init") != std::string_view::npos ||
               StartsWith(text, "Could not create Curl session"))
        e.text = "Could not initialize curl";
      break;
    case XMLRPC_LIMIT_EXCEEDED_ERROR:
      if (StartsWith(text, "XML-RPC response too large")) e.text = "XML-RPC response too large";
      break;
    case XMLRPC_PARSE_ERROR:
      if (StartsWith(text, "Nested data structure too deep"))
        e.text = "Nested data structure too deep.";
      else if (StartsWith(text, "Not valid XML"))
        e.text = "Errors encountered during parse";
      else if (StartsWith(text, "<methodResponse> must contain <params> or <fault>"))
        e.text = "Expected <params> or <fault> in <methodResponse>";
      break;
  }
  return e;
}

WireClient::WireClient() {
  if (!Globals().ok) return;
  xmlrpc_env env;
  xmlrpc_env_init(&env);
  // No user agent and no time-out: a call blocks until the service answers.
  // No proxy either, whatever the environment names (http_proxy, all_proxy): the
  // service is reached directly, and local sessions would otherwise fail or hand
  // the session cookie to a proxy. (curl also skips its proxy look-up per call.)
  // The one curl handle of this client keeps its connection between calls when
  // the service allows it; a connection the service closed is reopened by curl.
  xmlrpc_curl_xportparms curl{};
  curl.dont_advertise = 1;
  curl.user_agent = nullptr;
  curl.timeout = 0;
  curl.proxy = "";
  xmlrpc_clientparms parms{};
  parms.transport = "curl";
  parms.transportparmsP = &curl;
  // The library's size macros dereference a null pointer; the same sizes, defined.
  parms.transportparm_size = offsetof(xmlrpc_curl_xportparms, proxy) + sizeof curl.proxy;
  xmlrpc_client_create(&env, XMLRPC_CLIENT_NO_FLAGS, kClientName, kClientVersion, &parms,
                       offsetof(xmlrpc_clientparms, transportparm_size) + sizeof parms.transportparm_size,
                       &client_);
  if (env.fault_occurred) client_ = nullptr;
  xmlrpc_env_clean(&env);
}

WireClient::~WireClient() {
  if (server_) xmlrpc_server_info_free(server_);
  if (client_) xmlrpc_client_destroy(client_);
}

void WireClient::SetUrl(std::string url) {
  url_ = std::move(url);
  if (server_) xmlrpc_server_info_free(server_);
  server_ = nullptr;
}

void WireClient::Fail(int code, std::string text) {
  error_ = {true, code, std::move(text)};
}

bool WireClient::Take(const xmlrpc_env& env) {
  if (!env.fault_occurred) return true;
  error_ = MapLibraryFault(env.fault_code, env.fault_string ? env.fault_string : "");
  return false;
}

Value WireClient::Call(const char* methodName, xmlrpc_value* params) {
  ClearError();
  if (!client_) {
    Fail(XMLRPC_INTERNAL_ERROR, "Could not initialize curl");
    return nullptr;
  }
  xmlrpc_env env;
  xmlrpc_env_init(&env);
  if (!server_) {
    server_ = xmlrpc_server_info_new(&env, url_.c_str());
    if (!Take(env)) {
      server_ = nullptr;
      xmlrpc_env_clean(&env);
      return nullptr;
    }
  }
  Value result;
  xmlrpc_mem_block* call = XMLRPC_MEMBLOCK_NEW(char, &env, 0);
  xmlrpc_mem_block* response = nullptr;
  if (!env.fault_occurred) xmlrpc_serialize_call2(&env, call, methodName, params, xmlrpc_dialect_i8);
  if (!env.fault_occurred && transport_) {
    auto answer = transport_(std::string_view(XMLRPC_MEMBLOCK_CONTENTS(char, call),
                                              XMLRPC_MEMBLOCK_SIZE(char, call)));
    if (!answer) {
      xmlrpc_env_set_fault(&env, XMLRPC_NETWORK_ERROR,
                           "libcurl failed to execute the HTTP POST transaction, explaining:  "
                           "Couldn't connect to server");
    } else {
      response = XMLRPC_MEMBLOCK_NEW(char, &env, 0);
      if (!env.fault_occurred) XMLRPC_MEMBLOCK_APPEND(char, &env, response, answer->data(), answer->size());
    }
  } else if (!env.fault_occurred) {
    xmlrpc_client_transport_call2(&env, client_, server_, call, &response);
    // On failure the library leaves no response block (and no valid pointer).
    if (env.fault_occurred) response = nullptr;
  }
  if (!env.fault_occurred &&
      RefusedAnswer(std::string_view(XMLRPC_MEMBLOCK_CONTENTS(char, response),
                                     XMLRPC_MEMBLOCK_SIZE(char, response)))) {
    Fail(XMLRPC_PARSE_ERROR, "Errors encountered during parse");
  } else if (!env.fault_occurred) {
    // Parsed here rather than by xmlrpc_client_call2 so that a fault keeps the
    // service's own code and text.
    xmlrpc_value* value = nullptr;
    int faultCode = 0;
    const char* faultString = nullptr;
    xmlrpc_parse_response2(&env, XMLRPC_MEMBLOCK_CONTENTS(char, response),
                           XMLRPC_MEMBLOCK_SIZE(char, response), &value, &faultCode,
                           &faultString);
    if (!env.fault_occurred) {
      if (faultString) {
        Fail(faultCode, faultString);
        std::free(const_cast<char*>(faultString));  // malloc'ed by the library
      } else {
        result.reset(value);
      }
    }
  }
  Take(env);
  if (response) XMLRPC_MEMBLOCK_FREE(char, response);
  if (call) XMLRPC_MEMBLOCK_FREE(char, call);
  xmlrpc_env_clean(&env);
  return result;
}

}  // namespace kx::requester
