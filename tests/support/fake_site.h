// A stand-in for the map site on loopback: canned replies in the site's own shapes, served by
// cpp-httplib on a port of its own, with every request recorded. Replies may be queued (a 429
// then a 200), cut off part-way, held part-way until the test releases them, or sent slowly.
// Thread-safe; one per test.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace vxp::testing {

class FakeSite {
 public:
  enum class Mode {
    whole,
    cut,      // the first `part` bytes, then the connection ends (its Content-Length says more)
    held,     // the first `part` bytes, then the rest once release() is called
    slow,     // in pieces of `part` bytes, a few milliseconds apart
    chunked,  // no Content-Length, in pieces of `part` bytes
  };
  struct Reply {
    int status = 200;
    std::string body;
    std::string type = "application/json";
    std::map<std::string, std::string> headers = {};
    Mode mode = Mode::whole;
    size_t part = 0;
  };

  explicit FakeSite(const std::string& host = "127.0.0.1") : host_(host) {
    server_.set_tcp_nodelay(true);  // as the real site's servers answer: no wait on Nagle
    server_.Get(".*",
                [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = server_.bind_to_any_port(host_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeSite() {
    release();
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string base() const { return "http://" + host_ + ":" + std::to_string(port_); }

  // The reply to GET `path` (no query), every time.
  void set(const std::string& path, Reply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    replies_[path] = {std::move(reply)};
  }
  // Replies to GET `path`, one per request; the last one stays.
  void queue(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(mu_);
    replies_[path] = std::deque<Reply>(replies.begin(), replies.end());
  }
  void set_json(const std::string& path, const nlohmann::json& body) {
    set(path, {200, body.dump()});
  }

  // Every request so far: its path and query ("/search/text/0?q=x...").
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  size_t count(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : requests()) n += r.substr(0, r.find('?')) == path;
    return n;
  }
  std::vector<std::string> user_agents() const {
    std::lock_guard<std::mutex> lock(mu_);
    return agents_;
  }
  // How many held replies are waiting for release().
  size_t held() const {
    std::lock_guard<std::mutex> lock(mu_);
    return holding_;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

  // A map in the site's shape, with one published version of `hash`.
  static nlohmann::json map(const std::string& key, const std::string& hash,
                            const std::string& download_url, const std::string& song = "Song",
                            const std::string& mapper = "Mapper") {
    return {{"id", key},
            {"name", song + " by " + mapper},
            {"description", ""},
            {"uploader", {{"id", 7}, {"name", "Uploader"}}},
            {"metadata",
             {{"bpm", 128.5},
              {"duration", 151},
              {"songName", song},
              {"songSubName", ""},
              {"songAuthorName", "Artist"},
              {"levelAuthorName", mapper}}},
            {"stats",
             {{"plays", 0}, {"downloads", 3}, {"upvotes", 10}, {"downvotes", 2}, {"score", 0.75}}},
            {"uploaded", "2024-01-02T03:04:05.678Z"},
            {"ranked", false},
            {"tags", nlohmann::json::array()},
            {"versions",
             {{{"hash", hash},
               {"key", key},
               {"state", "Published"},
               {"createdAt", "2024-01-02T03:04:05.678Z"},
               {"downloadURL", download_url},
               {"coverURL", download_url.substr(0, download_url.rfind('.')) + ".jpg"},
               {"previewURL", download_url.substr(0, download_url.rfind('.')) + ".mp3"},
               {"diffs", nlohmann::json::array()}}}}};
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    Reply reply;
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::string query;
      for (const auto& [k, v] : req.params) query += (query.empty() ? "?" : "&") + k + "=" + v;
      requests_.push_back(req.path + query);
      agents_.push_back(req.get_header_value("User-Agent"));
      auto it = replies_.find(req.path);
      if (it == replies_.end()) {
        reply = {404, R"({"error":"Not Found"})"};
      } else {
        reply = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
      }
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    auto body = std::make_shared<std::string>(reply.body);
    const size_t part = std::min(reply.part, body->size());
    switch (reply.mode) {
      case Mode::whole:
        res.set_content(*body, reply.type);
        return;
      case Mode::cut:
        res.set_content_provider(body->size(), reply.type,
                                 [body, part](size_t, size_t, httplib::DataSink& sink) {
                                   sink.write(body->data(), part);
                                   return false;
                                 });
        return;
      case Mode::held:
        res.set_content_provider(
            body->size(), reply.type,
            [this, body, part](size_t offset, size_t, httplib::DataSink& sink) {
              if (offset == 0 && part > 0) return sink.write(body->data(), part);
              std::unique_lock<std::mutex> lock(mu_);
              ++holding_;
              cv_.wait(lock, [this] { return released_; });
              --holding_;
              lock.unlock();
              return sink.write(body->data() + offset, body->size() - offset);
            });
        return;
      case Mode::slow:
        res.set_content_provider(
            body->size(), reply.type, [body, part](size_t offset, size_t, httplib::DataSink& sink) {
              std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the pace, not a wait
              return sink.write(body->data() + offset, std::min(part, body->size() - offset));
            });
        return;
      case Mode::chunked:
        res.set_chunked_content_provider(
            reply.type, [body, part, offset = size_t(0)](size_t, httplib::DataSink& sink) mutable {
              if (offset >= body->size()) {
                sink.done();
                return true;
              }
              const size_t n = std::min(part, body->size() - offset);
              sink.write(body->data() + offset, n);
              offset += n;
              return true;
            });
        return;
    }
  }

  std::string host_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::deque<Reply>> replies_;
  std::vector<std::string> requests_, agents_;
  size_t holding_ = 0;
  bool released_ = false;
};

}  // namespace vxp::testing
