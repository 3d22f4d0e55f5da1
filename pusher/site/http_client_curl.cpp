// HttpClient on libcurl: the system's certificates, proxies from the environment
// (https_proxy, no_proxy), one easy handle per request.
#include <curl/curl.h>

#include <cctype>
#include <exception>
#include <mutex>

#include "base/text.h"
#include "site/http_client.h"

namespace vxp {

namespace {

struct Transfer {
  const HttpReceiver* receiver = nullptr;
  const HttpLimits* limits = nullptr;
  CURL* curl = nullptr;
  HttpHead head;
  bool head_done = false;
  bool stopped = false;
  bool stalled = false;
  std::exception_ptr thrown;  // by a receiver: passed on once curl has stopped
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
};

// Calls a receiver; what it throws must not cross curl's C frames, so it is kept for later.
template <typename F>
bool receive(Transfer& t, F&& call) {
  try {
    if (call()) return true;
  } catch (...) {
    t.thrown = std::current_exception();
  }
  t.stopped = true;
  return false;
}

// The head ends with an empty line; a 1xx head (100 Continue) is followed by the real one.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string line(data, size * n);
  t.last_byte = std::chrono::steady_clock::now();
  if (line.rfind("HTTP/", 0) == 0) {
    t.head = {};
    return size * n;
  }
  if (trim(line).empty()) {
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return size * n;
    t.head.status = static_cast<int>(status);
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) t.head.content_length = static_cast<uint64_t>(length);
    t.head_done = true;
    return receive(t, [&] { return !t.receiver->on_head || t.receiver->on_head(t.head); })
               ? size * n
               : 0;
  }
  if (const size_t colon = line.find(':'); colon != std::string::npos) {
    t.head.headers[ascii_lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.last_byte = std::chrono::steady_clock::now();
  return receive(t, [&] { return !t.receiver->on_data || t.receiver->on_data(data, size * n); })
             ? size * n
             : CURL_WRITEFUNC_ERROR;
}

// Called at least once a second while the transfer runs: the stall limit in milliseconds,
// which curl's own low-speed limit counts only in whole seconds.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (std::chrono::steady_clock::now() - t.last_byte > t.limits->stall) {
    t.stalled = true;
    return 1;
  }
  return 0;
}

HttpFailure failure(const Transfer& t, CURLcode code, const char* detail) {
  using K = HttpFailure::Kind;
  std::string why = curl_easy_strerror(code);
  if (detail[0]) why += std::string(": ") + detail;
  if (t.stopped) return {K::stopped, why};
  if (t.stalled) return {t.head_done ? K::timed_out : K::unreachable, "no data for too long"};
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {t.head_done ? K::timed_out : K::unreachable, why};
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return {t.head_done ? K::cut_off : K::unreachable, why};
    default:
      return {t.head_done ? K::cut_off : K::unreachable, why};
  }
}

// Connections, name lookups and TLS sessions shared by the client's requests, so that the
// next request to the site reuses a connection that is still open. curl asks for each kind of
// shared data to be locked while it uses it.
class Shared {
 public:
  Shared() : share_(curl_share_init()) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Shared() { curl_share_cleanup(share_); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->mu_[data % CURL_LOCK_DATA_LAST].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->mu_[data % CURL_LOCK_DATA_LAST].unlock();
  }

  CURLSH* share_;
  std::mutex mu_[CURL_LOCK_DATA_LAST];
};

class CurlClient : public HttpClient {
 public:
  explicit CurlClient(std::string user_agent) : user_agent_(std::move(user_agent)) {}

  HttpHead get(const std::string& url, const HttpLimits& limits,
               const HttpReceiver& receiver) override {
    // curl and its TLS library are set up on the first request: a service that never asks
    // the site keeps their memory.
    std::call_once(started_, [this] {
      static std::once_flag once;
      std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
      shared_ = std::make_unique<Shared>();
    });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw HttpFailure(HttpFailure::Kind::unreachable, "curl_easy_init failed");
    Transfer t;
    t.receiver = &receiver;
    t.limits = &limits;
    t.curl = curl.get();
    char error[CURL_ERROR_SIZE] = "";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_SHARE, shared_->get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // threads: no SIGALRM for DNS time-outs
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    const CURLcode code = curl_easy_perform(c);
    if (t.thrown) std::rethrow_exception(t.thrown);
    if (code != CURLE_OK) throw failure(t, code, error);
    return t.head;
  }

 private:
  std::string user_agent_;
  std::once_flag started_;
  std::unique_ptr<Shared> shared_;  // set once, on the first request
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(const std::string& user_agent) {
  return std::make_unique<CurlClient>(user_agent);
}

}  // namespace vxp
