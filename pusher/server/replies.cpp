#include "server/replies.h"

#include <filesystem>
#include <iostream>
#include <memory>

#include "base/folder_id.h"
#include "headset/map_list.h"
#include "library/install_failure.h"
#include "server/api_error.h"
#include "site/map_site.h"

namespace vxp {

namespace {

using json = nlohmann::json;

const char* reason(int status) {
  switch (status) {
    case 403:
      return "Forbidden";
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

int site_status(SiteError::Kind kind) {
  switch (kind) {
    case SiteError::Kind::not_found:
      return 404;
    case SiteError::Kind::busy:
      return 503;
    case SiteError::Kind::too_large:
      return 413;
    default:
      return 502;
  }
}

json failure_body(const std::string& code, const std::optional<std::string>& text,
                  const std::string& details = {}) {
  json body{{"error_code", code}};
  if (text) body["error"] = *text;
  if (!details.empty()) body["details"] = details;
  return body;
}

std::string raw_reply(int status, const char* type, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCross-Origin-Resource-Policy: same-origin\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

std::string raw_refusal(int status) {
  return raw_reply(status, "text/plain; charset=utf-8", reason(status));
}

std::string raw_refusal(int status, const std::string& code, const std::string& text) {
  return raw_reply(status, "application/json", json_text(failure_body(code, text)));
}

json install_failure_body(const InstallFailure& failure) {
  json body = failure_body(failure.code, failure.text, failure.details);
  if (failure.folder) body["folder"] = folder_id(*failure.folder);
  return body;
}

std::string json_text(const json& body) {
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

void reply_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(json_text(body), "application/json");
}

void reply_plain(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

// The library keeps a connection open whatever the reply says, but drops it when a content
// provider fails, so the reply is written whole by a provider that then reports failure.
void close_after_reply(httplib::Response& res) {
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

void allow_own_origin_only(httplib::Response& res) {
  res.set_header("Cross-Origin-Resource-Policy", "same-origin");
}

void reply_failure(httplib::Response& res, std::exception_ptr failure, const char* failure_code) {
  res.headers.clear();
  allow_own_origin_only(res);
  try {
    std::rethrow_exception(failure);
  } catch (const ApiError& e) {
    json body = failure_body(e.code, e.text);
    body.update(e.more);
    reply_json(res, e.status, body);
    if (e.body_unread) close_after_reply(res);
  } catch (const InstallFailure& e) {
    reply_json(res, e.status, install_failure_body(e));
  } catch (const SiteError& e) {
    // The reason (the address, the HTTP client's words) goes to the log; the page gets the code.
    std::cerr << "map site: " << site_code(e.kind) << ": " << e.what() << std::endl;
    reply_json(res, site_status(e.kind), failure_body(site_code(e.kind), std::nullopt));
  } catch (const ScanError& e) {
    // The folder's contents are unknown: neither a list nor an install can go on.
    reply_json(res, 500, failure_body("list_failed", e.what()));
  } catch (const HttpError& e) {
    reply_plain(res, e.status, reason(e.status));
    if (e.body_unread) close_after_reply(res);
  } catch (const std::filesystem::filesystem_error& e) {
    // Its words name the service's own work folders: they are details.
    reply_json(res, 500, failure_body(failure_code, e.code().message(), e.what()));
  } catch (const std::exception& e) {
    // A failed device command or host operation that the handler had no words for.
    reply_json(res, 500, failure_body(failure_code, e.what()));
  } catch (...) {
    reply_json(res, 500, failure_body(failure_code, std::nullopt));
  }
}

}  // namespace vxp
