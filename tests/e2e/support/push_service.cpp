/*
 * Sends HTTP requests to a service on the loopback address and turns the answers into Reply
 * values. The free functions need only a port, so they work against a service in another process
 * too; PushService starts one on a thread of its own and passes its port to the same helpers.
 * to_reply throws when no HTTP answer came, so a Reply in hand means that the service did answer,
 * whatever the status.
 */
#include "push_service.h"

#include <httplib.h>

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace vxp::e2e {

namespace {

Reply to_reply(const httplib::Result& r) {
  if (!r) throw std::runtime_error("no HTTP answer: " + httplib::to_string(r.error()));
  Reply reply{r->status, nullptr, r->body, r->get_header_value("Content-Type")};
  // With exceptions off, bad JSON comes back as a discarded value, which the next line turns into
  // null. An empty or plain-text body is therefore no error here and stays readable in `raw`.
  reply.body = nlohmann::json::parse(r->body, nullptr, /*allow_exceptions=*/false);
  if (reply.body.is_discarded()) reply.body = nullptr;
  return reply;
}

httplib::Client client(int port) {
  httplib::Client c("127.0.0.1", port);
  // Longer than any adb limit of the service: the service's own time-outs must decide.
  c.set_read_timeout(std::chrono::seconds(400));
  c.set_write_timeout(std::chrono::seconds(60));
  return c;
}

}  // namespace

std::string with_query(const std::string& path, const std::string& query) {
  return query.empty() ? path : path + "?" + query;
}

Reply get_status(int port, const std::string& query) {
  return to_reply(client(port).Get(with_query("/api/quest/status", query)));
}

Reply post_map(int port, const std::string& file_name, const std::string& zip,
               const std::string& query, const std::map<std::string, std::string>& fields) {
  httplib::MultipartFormDataItems items;
  for (const auto& [name, value] : fields) items.push_back({name, value, "", ""});
  items.push_back({"map", zip, file_name, "application/zip"});
  return to_reply(client(port).Post(with_query("/api/push", query), items));
}

// Builds the form by hand in three stretches, head, file and tail, and announces their summed
// length up front. With a head of 150 bytes and a file of 100000, the provider sends the head at
// offset 0, 65536 file bytes at 150, the remaining 34464 at 65686 and the tail at 100150.
Reply post_map_file(int port, const std::string& file_name, const std::filesystem::path& zip_path) {
  const std::string boundary = "vxp-bench-form-4b1d0c";
  const std::string head = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"map\"; filename=\"" +
                           file_name + "\"\r\nContent-Type: application/zip\r\n\r\n";
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  const size_t file_bytes = std::filesystem::file_size(zip_path);
  std::ifstream in(zip_path, std::ios::binary);
  std::vector<char> chunk(64 * 1024);
  // Called for the next part of the body, from `offset` on, in order.
  auto provide = [&](size_t offset, size_t, httplib::DataSink& sink) {
    if (offset < head.size()) return sink.write(head.data() + offset, head.size() - offset);
    if (offset < head.size() + file_bytes) {
      const size_t left = head.size() + file_bytes - offset;
      // The file is read on from where the last call stopped, without a seek, so the bytes are
      // right only while the offsets come in order. A read that yields nothing, as when the file
      // shrank after it was measured, returns false and ends the upload.
      in.read(chunk.data(), static_cast<std::streamsize>(std::min(left, chunk.size())));
      if (in.gcount() <= 0) return false;
      return sink.write(chunk.data(), static_cast<size_t>(in.gcount()));
    }
    const size_t at = offset - head.size() - file_bytes;
    return sink.write(tail.data() + at, tail.size() - at);
  };
  return to_reply(client(port).Post("/api/push", {}, head.size() + file_bytes + tail.size(),
                                    provide, "multipart/form-data; boundary=" + boundary));
}

// The high four bits of a byte pick the first hex digit and the low four the second: "/" is 0x2F
// and becomes "%2F". The loop variable is unsigned so that bytes from 0x80 up are valid for
// isalnum and give table indexes from 0 to 15.
std::string url_encode(const std::string& text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

Reply get_progress(int port, const std::string& query) {
  return to_reply(client(port).Get(with_query("/api/push/progress", query)));
}

// The deadline is checked between attempts only, so one that is slow to fail can end after it.
bool wait_until_serving(int port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(std::chrono::milliseconds(200));
  while (std::chrono::steady_clock::now() < deadline) {
    if (c.Get("/static/.probe")) return true;  // any answer, 404 included
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

PushService::PushService(const std::filesystem::path& base, const std::filesystem::path& work,
                         const std::function<void(ServiceOptions&)>& tweak) {
  ServiceOptions options;
  options.base = base;
  options.temp_dir = work;
  if (tweak) tweak(options);
  service_ = std::make_unique<Service>(options);
  // Port 0 lets the system choose a free port. Binding before the thread starts means that the
  // port is known, and a failure can be thrown, while there is no thread to clean up.
  port_ = service_->bind("127.0.0.1", 0);
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { service_->listen(); });
  if (!wait_until_serving(port_, std::chrono::seconds(10))) {
    // The destructor does not run for a constructor that throws, and destroying a joinable
    // std::thread ends the process, so the thread is stopped and joined by hand.
    service_->stop();
    thread_.join();
    throw std::runtime_error("the service does not answer");
  }
}

PushService::~PushService() {
  // The stop comes first because join waits for listen() to return. The thread uses the service,
  // so it must have ended before the members are destroyed.
  service_->stop();
  if (thread_.joinable()) thread_.join();
}

Reply PushService::status(const std::string& query) const {
  return get_status(port_, query);
}

Reply PushService::request(const std::string& method, const std::string& path,
                           const std::multimap<std::string, std::string>& headers) const {
  auto c = client(port_);
  c.set_url_encode(false);
  httplib::Request req;
  req.method = method;
  req.path = path;
  for (const auto& [k, v] : headers) req.set_header(k, v);
  return to_reply(c.send(req));
}

Reply PushService::push(const std::string& file_name, const std::string& zip,
                        const std::string& query,
                        const std::map<std::string, std::string>& fields) const {
  return post_map(port_, file_name, zip, query, fields);
}

Reply PushService::post(const std::string& path, const httplib::Headers& headers) const {
  return to_reply(client(port_).Post(path, headers));
}

Reply PushService::post_json(const std::string& path, const nlohmann::json& body) const {
  return to_reply(client(port_).Post(path, body.dump(), "application/json"));
}

Reply PushService::progress(const std::string& query) const {
  return get_progress(port_, query);
}

}  // namespace vxp::e2e
