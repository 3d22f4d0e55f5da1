#include "server/service.h"

#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "base/resources.h"
#include "base/version.h"
#include "headset/map_list.h"
#include "server/api_error.h"
#include "server/listen_options.h"
#include "server/maps_routes.h"
#include "server/push.h"
#include "server/request_guard.h"
#include "server/screened_server.h"
#include "server/static_files.h"
#include "server/status.h"
#include "server/thread_per_connection.h"
#include "server/wireless.h"

namespace vxp {

namespace {

using json = nlohmann::json;
using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// Texts from the headset or the client may hold bytes that are not UTF-8: they are replaced,
// so building a reply never fails on them.
void reply_json(Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void reply_plain(Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

// A refused request's body stays unread, so its connection must not carry another request:
// the unread bytes would be parsed as one. The library keeps a connection open whatever the
// reply says, but drops it when a content provider fails, so the reply is written whole by a
// provider that then reports failure.
void close_after_reply(Response& res) {
  auto body = std::make_shared<std::string>(std::move(res.body));
  std::string type = res.get_header_value("Content-Type");
  res.body.clear();
  res.headers.erase("Content-Type");
  res.set_header("Connection", "close");
  res.set_content_provider(body->size(), type,
                           [body](size_t offset, size_t length, httplib::DataSink& sink) {
                             sink.write(body->data() + offset, length);
                             return false;
                           });
}

// The routes and the methods each one takes. Everything else is decided before the body is
// read: 404 for an unknown path, 405 for a known path with another method.
const char* allowed_methods(const std::string& path) {
  if (path == "/" || path == "/api/about" || path == "/api/quest/status" ||
      path == "/api/push/progress") {
    return "GET";
  }
  if (path == "/api/push" || path == "/api/quest/wifi" || path == "/api/quest/connect") {
    return "POST";
  }
  if (path == "/api/maps") return "GET";
  if (path.rfind("/api/maps/", 0) == 0) {
    const std::string tail = "/cover";
    const bool cover = path.size() > tail.size() &&
                       path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    return cover ? "GET" : "DELETE";
  }
  if (path.rfind("/static/", 0) == 0) return "GET";
  return nullptr;
}

bool method_allowed(const std::string& allowed, const std::string& method) {
  return method == allowed || (allowed == "GET" && method == "HEAD");
}

// The longest declared body is checked before any of it is read; a chunked body is counted
// as it arrives by the upload reader.
bool over_cap(const Request& req, size_t cap) {
  if (!req.has_header("Content-Length")) return false;
  const std::string v = req.get_header_value("Content-Length");
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) return true;
  if (v.size() > 18) return true;
  return std::stoull(v) > cap;
}

const char* reason(int status) {
  switch (status) {
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Internal Server Error";
  }
}

void reply_failure(Response& res, std::exception_ptr ep) {
  res.headers.clear();
  try {
    std::rethrow_exception(ep);
  } catch (const ApiError& e) {
    json body{{"error_code", e.code}};
    if (e.text) body["error"] = *e.text;
    reply_json(res, e.status, body);
    if (e.body_unread) close_after_reply(res);
  } catch (const ScanError& e) {
    // The folder's contents are unknown: neither a list nor an install can go on.
    reply_json(res, 500, {{"error_code", "list_failed"}, {"error", e.what()}});
  } catch (const HttpError& e) {
    reply_plain(res, e.status, reason(e.status));
    if (e.body_unread) close_after_reply(res);
  } catch (...) {
    reply_plain(res, 500, "Internal Server Error");
  }
}

}  // namespace

Service::Service(ServiceOptions options)
    : options_([&] {
        if (options.base.empty()) options.base = BASE();
        if (!options.runner) options.runner = &system_runner();
        return options;
      }()),
      bridge_(*options_.runner, options_.base, options_.adb_timeout),
      maps_(std::make_unique<MapCatalog>(
          options_.temp_dir.empty() ? std::filesystem::temp_directory_path() : options_.temp_dir)),
      server_(std::make_unique<ScreenedServer>(options_.connections)) {
  install_routes();
}

Service::~Service() {
  stop();
}

void Service::install_routes() {
  auto& svr = *server_;
  svr.new_task_queue = [] { return new ThreadPerConnection; };
  one_listener_per_port(svr);
  svr.set_payload_max_length(options_.max_content_length);
  svr.set_tcp_nodelay(true);

  svr.set_pre_routing_handler([this](const Request& req, Response& res) {
    return screen(req, res) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
  });
  // A client that waits for "100 Continue" gets the refusal instead, and sends no body.
  svr.set_expect_100_continue_handler(
      [this](const Request& req, Response& res) { return screen(req, res) ? res.status : 100; });

  // The one place where failures become replies.
  // The one place where failures become replies. Nothing thrown here may escape: the
  // library would then send no reply at all.
  svr.set_exception_handler([](const Request&, Response& res, std::exception_ptr ep) {
    try {
      reply_failure(res, ep);
    } catch (...) {
      res.headers.clear();
      res.set_header("Connection", "close");
      reply_plain(res, 500, "Internal Server Error");
    }
  });

  svr.Get("/", [this](const Request&, Response& res) {
    serve_static_file(options_.base / "static", "index.html", res);
  });
  // What the page's footer shows.
  svr.Get("/api/about", [](const Request&, Response& res) {
    reply_json(res, 200,
               {{"name", "Vexmoor Push"}, {"version", kVersion}, {"project_page", kProjectPage}});
  });
  // Every route that reaches a headset gets its bridge from headset(req).
  svr.Get("/api/quest/status", [this](const Request& req, Response& res) {
    const HeadsetBridge device = headset(req);
    json body = quest_status(device);
    if (const std::string state = body.value("state", ""); state == "ok" || state == "no_mods") {
      hint_.set(device.serial());
    }
    reply_json(res, 200, body);
  });
  // The install under way, when it speaks to the device asked for (any, without a serial):
  // one copy runs at a time, whatever the device, so another device's copy reads as idle.
  svr.Get("/api/push/progress", [this](const Request& req, Response& res) {
    const std::optional<std::string> wanted = headset(req).serial();
    ProgressSnapshot p = progress_.get();
    if (wanted && p.serial != *wanted) p = {};
    json body{{"phase", p.phase}};
    if (p.phase != "idle") {
      body["name"] = p.name;
      body["done_bytes"] = p.done_bytes;
      body["total_bytes"] = p.total_bytes;
    }
    res.set_header("Cache-Control", "no-store");
    reply_json(res, 200, body);
  });
  svr.Post(
      "/api/push", [this](const Request& req, Response& res, const httplib::ContentReader& reader) {
        // The upload is read before the device is asked for.
        reply_json(res, 200, push(options_, headset(req), *maps_, progress_, hint_, req, reader));
      });
  svr.Post("/api/quest/wifi", [this](const Request& req, Response& res) {
    reply_json(res, 200, use_wifi(options_, headset(req)));
  });
  svr.Post("/api/quest/connect", [this](const Request& req, Response& res) {
    reply_json(res, 200, connect(bridge_, req));
  });
  svr.Get("/api/maps",
          [this](const Request& req, Response& res) { list_maps(*maps_, headset(req), res); });
  svr.Get(R"(/api/maps/(.+)/cover)", [this](const Request& req, Response& res) {
    map_cover(*maps_, headset(req), req.matches[1].str(), res);
  });
  svr.Delete(R"(/api/maps/(.+))", [this](const Request& req, Response& res) {
    delete_map(*maps_, headset(req), req.matches[1].str(), res);
  });
  svr.Get(R"(/static/(.+))", [this](const Request& req, Response& res) {
    serve_static_file(options_.base / "static", req.matches[1].str(), res);
  });
}

HeadsetBridge Service::headset(const httplib::Request& req) const {
  std::optional<std::string> serial;
  if (auto s = req.get_param_value("serial"); !s.empty()) {
    // Thrown before an upload is read: its connection must not carry another request.
    if (!valid_serial(s)) throw ApiError(400, "bad_serial", std::nullopt, /*body_unread=*/true);
    serial = std::move(s);
  }
  return bridge_.for_device(std::move(serial));
}

bool Service::screen(const httplib::Request& req, httplib::Response& res) const {
  GuardInput g{req.method,
               req.has_header("Host"),
               req.get_header_value("Host"),
               req.has_header("Origin"),
               req.get_header_value("Origin"),
               req.has_header("Sec-Fetch-Site"),
               req.get_header_value("Sec-Fetch-Site")};
  const bool has_body = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
  auto refuse = [&](auto&& write) {
    write();
    if (has_body) close_after_reply(res);
    return true;
  };
  if (forbidden(g, port_.load())) {
    return refuse([&] { reply_json(res, 403, {{"error_code", "forbidden"}}); });
  }
  const char* allowed = allowed_methods(req.path);
  if (!allowed) return refuse([&] { reply_plain(res, 404, "Not Found"); });
  if (!method_allowed(allowed, req.method)) {
    return refuse([&] {
      res.set_header("Allow", std::string(allowed) == "GET" ? "GET, HEAD" : allowed);
      reply_plain(res, 405, "Method Not Allowed");
    });
  }
  // The Wi-Fi calls take no body: a large one is refused before it is read.
  const bool bodiless = req.path == "/api/quest/wifi" || req.path == "/api/quest/connect";
  if (over_cap(req, bodiless ? 4096 : options_.max_content_length)) {
    return refuse([&] { reply_plain(res, 413, "Payload Too Large"); });
  }
  return false;
}

int Service::bind(const std::string& host, int port) {
  int bound =
      port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
  if (bound > 0) {
    port_ = bound;
    server_->widen_backlog();
  }
  return bound;
}

bool Service::listen() {
  return server_->listen_after_bind();
}

bool Service::serve(const std::string& host, int port) {
  if (bind(host, port) < 0) return false;
  return listen();
}

bool Service::is_running() const {
  return server_->is_running();
}

void Service::stop() {
  if (!server_) return;
  server_->drop_waiting_heads();
  server_->stop();
}

Service& app() {
  // Never destroyed: the desktop launch ends the process while this still serves.
  static Service* service = new Service();
  return *service;
}

}  // namespace vxp
