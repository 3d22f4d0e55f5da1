// The seam to the network: one GET at a time on the platform's HTTP library (libcurl on
// Linux, WinHTTP on Windows, chosen in CMake). It follows no redirect (the caller decides
// whether a Location may be fetched) and keeps nothing of the body: each piece goes to the
// caller as it arrives. An HttpClient may be used from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vxp {

struct HttpLimits {
  std::chrono::milliseconds connect{10'000};  // to have a connection (and TLS) up
  std::chrono::milliseconds total{60'000};    // the whole exchange
  std::chrono::milliseconds stall{15'000};    // no byte of the reply for this long
};

// A reply's status line and headers (names in lower case), known before its body.
struct HttpHead {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::optional<uint64_t> content_length;
  std::string header(const std::string& lower_name) const {
    const auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// What a GET does with its reply: `on_head` once the head is in, then `on_data` for each piece
// of the body. Either returns false to stop the transfer (HttpFailure::stopped), or throws:
// the transfer stops and get() passes the exception on.
struct HttpReceiver {
  std::function<bool(const HttpHead&)> on_head;
  std::function<bool(const char* data, size_t size)> on_data;
};

class HttpFailure : public std::runtime_error {
 public:
  enum class Kind {
    unreachable,  // no connection: DNS, refused, TLS, no route, the connect time-out
    timed_out,    // the total limit passed, or the reply stalled
    cut_off,      // the connection ended before the reply was whole
    stopped,      // the receiver asked to stop
  };
  HttpFailure(Kind kind, const std::string& why) : std::runtime_error(why), kind(kind) {}
  Kind kind;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // GETs `url` (http or https only) with the client's User-Agent and returns the head once
  // the body has been handed over whole. Throws HttpFailure.
  virtual HttpHead get(const std::string& url, const HttpLimits& limits,
                       const HttpReceiver& receiver) = 0;
};

// The platform's client, sending `user_agent` with every request.
std::unique_ptr<HttpClient> make_http_client(const std::string& user_agent);

}  // namespace vxp
