// HttpClient on WinHTTP: the system's proxy settings and certificate store. One session for
// the client (WinHTTP handles may be used from several threads); a connection and a request
// handle per GET.
#include <windows.h>
#include <winhttp.h>

#include <cctype>
#include <chrono>

#include "base/text.h"
#include "base/utf16_win.h"
#include "site/http_client.h"

namespace vxp {

namespace {

using Kind = HttpFailure::Kind;

// Owns one WinHTTP handle and closes it when the scope ends, also when get() leaves by an
// exception. Copying is deleted because two owners would close the same handle twice.
struct Handle {
  HINTERNET h = nullptr;
  explicit Handle(HINTERNET handle) : h(handle) {}
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// Reads the thread's last error, so it must be called before another API call replaces that value.
std::string why(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// The head as WinHTTP has it: the status code and the raw header lines.
HttpHead read_head(HINTERNET request) {
  HttpHead head;
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    throw HttpFailure(Kind::cut_off, why("WinHttpQueryHeaders"));
  }
  head.status = static_cast<int>(status);
  size = 0;
  // This call has no buffer and is expected to fail; its use is that it sets `size` to the bytes
  // needed. WinHTTP counts bytes here, hence the divisions by sizeof(wchar_t).
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                          raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    // On success `size` leaves out the terminating null, so this trims the spare character too. If
    // the query fails, the head is still returned, with its status but no headers.
    raw.resize(size / sizeof(wchar_t));
    const std::string text = to_utf8(raw);
    size_t start = text.find("\r\n");  // after the status line
    // `start` stands on the line break before the next header. For "HTTP/1.1 200 OK\r\nA:
    // 1\r\n\r\n" it is 15, then 21 after "A: 1", then 23 after the empty line, where nothing is
    // left and the loop ends.
    while (start != std::string::npos && start + 2 < text.size()) {
      const size_t end = text.find("\r\n", start + 2);
      const std::string line = text.substr(start + 2, end - start - 2);
      if (const size_t colon = line.find(':'); colon != std::string::npos) {
        // The split is at the first colon, so a value such as a URL keeps its own colons. Names
        // are stored in lower case, and a repeated header keeps its last value.
        head.headers[ascii_lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
      }
      start = end;
    }
  }
  const std::string length = head.header("content-length");
  // At most 18 digits get through, which fit 64 bits, so stoull cannot throw. Any other form
  // leaves the length unset, and get() then skips its check for an early end.
  if (!length.empty() && length.size() < 19 &&
      length.find_first_not_of("0123456789") == std::string::npos) {
    head.content_length = std::stoull(length);
  }
  return head;
}

// The session is set in the constructor and only read afterwards; everything else a GET needs is
// local to get(), so calls can overlap.
class WinHttpClient : public HttpClient {
 public:
  explicit WinHttpClient(const std::string& user_agent) {
    const std::wstring agent = to_utf16(user_agent);
    // The system's proxy settings (automatic where this Windows has them).
    session_ = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    // The automatic type is refused by Windows versions that do not know it, so the older default
    // type is tried next. If both fail the constructor still succeeds, and each get() reports
    // unreachable.
    if (!session_) {
      session_ = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
  }
  ~WinHttpClient() override {
    if (session_) WinHttpCloseHandle(session_);
  }

  HttpHead get(const std::string& url, const HttpLimits& limits,
               const HttpReceiver& receiver) override {
    if (!session_) throw HttpFailure(Kind::unreachable, "WinHttpOpen failed");
    const auto deadline = std::chrono::steady_clock::now() + limits.total;
    std::wstring wide = to_utf16(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks WinHttpCrackUrl for a pointer into `wide` instead of
    // a copy. So `wide` must stay unchanged while `parts` is used, and the pieces are not
    // null-terminated: they have to be copied with their lengths.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) {
      throw HttpFailure(Kind::unreachable, why("WinHttpCrackUrl"));
    }
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if (!secure && parts.nScheme != INTERNET_SCHEME_HTTP) {
      throw HttpFailure(Kind::unreachable, "not http or https: " + url);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    // WinHTTP splits the query from the path: "/a?b=1" comes as "/a" and "?b=1", and both belong
    // in the request.
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    Handle connection(WinHttpConnect(session_, host.c_str(), parts.nPort, 0));
    if (!connection.h) throw HttpFailure(Kind::unreachable, why("WinHttpConnect"));
    Handle request(WinHttpOpenRequest(connection.h, L"GET", target.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request.h) throw HttpFailure(Kind::unreachable, why("WinHttpOpenRequest"));
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    // A redirect has to come back as an ordinary reply, because MapSite::fetch checks its target
    // against the address rule before going there.
    WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    const int connect = static_cast<int>(limits.connect.count());
    const int stall = static_cast<int>(limits.stall.count());
    // The order is resolve, connect, send, receive, each in milliseconds, so name lookup and
    // connecting each get the full connect limit.
    WinHttpSetTimeouts(request.h, connect, connect, stall, stall);

    if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0) ||
        !WinHttpReceiveResponse(request.h, nullptr)) {
      throw HttpFailure(Kind::unreachable, why("the request"));
    }
    const HttpHead head = read_head(request.h);
    if (receiver.on_head && !receiver.on_head(head)) throw HttpFailure(Kind::stopped, "stopped");

    uint64_t received = 0;
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      DWORD got = 0;
      const auto asked = std::chrono::steady_clock::now();
      if (!WinHttpReadData(request.h, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
        // Not every WinHTTP names its receive time-out ERROR_WINHTTP_TIMEOUT (Wine does not):
        // a read that failed after the stall limit is a stall.
        const DWORD error = GetLastError();
        const bool stalled = error == ERROR_WINHTTP_TIMEOUT ||
                             std::chrono::steady_clock::now() - asked >= limits.stall;
        throw HttpFailure(stalled ? Kind::timed_out : Kind::cut_off, why("WinHttpReadData"));
      }
      // A successful read of zero bytes is how WinHTTP marks the end of the body.
      if (got == 0) break;
      received += got;
      if (receiver.on_data && !receiver.on_data(buffer.data(), got)) {
        throw HttpFailure(Kind::stopped, "stopped");
      }
      // The stall limit starts anew with each read, so a reply that trickles in would never reach
      // it; this check bounds the whole transfer.
      if (std::chrono::steady_clock::now() > deadline) {
        throw HttpFailure(Kind::timed_out, "the reply took too long");
      }
    }
    // With 1000 bytes announced and 600 received this is a broken transfer, although the last read
    // succeeded.
    if (head.content_length && received < *head.content_length) {
      throw HttpFailure(Kind::cut_off, "the reply ended early");
    }
    return head;
  }

 private:
  HINTERNET session_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(const std::string& user_agent) {
  return std::make_unique<WinHttpClient>(user_agent);
}

}  // namespace vxp
