// Every way the service writes a reply: JSON bodies, the plain standard replies, closing a
// connection whose body was left unread, and the one place where failures become replies.
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <httplib.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <string>

namespace vxp {

// JSON text that survives names and texts which are not valid UTF-8 (they are replaced).
std::string json_text(const nlohmann::json& body);

void reply_json(httplib::Response& res, int status, const nlohmann::json& body);
void reply_plain(httplib::Response& res, int status, const char* text);

// A refused request's body stays unread, so its connection must not carry another request.
void close_after_reply(httplib::Response& res);

// Every reply may be read by pages of the service's own origin only: a foreign page cannot
// even show a cover in an <img>. (The server's default headers carry it too.)
void allow_own_origin_only(httplib::Response& res);

// A whole reply, as bytes for the socket, for a connection refused before the HTTP library
// reads anything of it: the standard reply of `status` in plain text, or, given a `code`, the
// failure {"error_code": code, "error": text} in JSON. Both carry the resource policy and end
// the connection.
std::string raw_refusal(int status);
std::string raw_refusal(int status, const std::string& code, const std::string& text);

class InstallFailure;

// The body that tells an install's failure: {"error_code"[, "error"][, "details"][, "folder"]},
// the folder named by its id as the maps routes name it.
nlohmann::json install_failure_body(const InstallFailure& failure);

// The reply for what a handler threw: refusals and failures with their own codes, the
// standard replies, and anything else as {"error_code": failure_code, "error": its text}
// with status 500, `failure_code` being the route's.
void reply_failure(httplib::Response& res, std::exception_ptr failure, const char* failure_code);

}  // namespace vxp
