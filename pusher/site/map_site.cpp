/*
 * Turns searches, key and hash lookups and file downloads into GETs that all pass through
 * MapSite::fetch, which applies the address rule, follows redirects, waits out a 429 and turns
 * failed transfers into SiteError. fetch_small collects a bounded body for api_json, and as_reply
 * guards the step from the parsed document to maps; download hands its blocks to the caller
 * instead. The receivers here stop a transfer by throwing, so the HttpClient must let exceptions
 * from its callbacks through.
 */
#include "site/map_site.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/version.h"

namespace vxp {

namespace {

using json = nlohmann::json;
using Kind = SiteError::Kind;

// Works on bytes, so a UTF-8 "é" becomes "%C3%A9" and a space "%20". The loop variable is unsigned
// because isalnum is undefined for negative values.
std::string url_encode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// A Retry-After in whole seconds; nothing for the date form or anything else.
std::optional<std::chrono::seconds> retry_after(const HttpHead& head) {
  const std::string v = head.header("retry-after");
  // Six digits at most keep the value within an int, so stoi cannot throw.
  if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::chrono::seconds(std::stoi(v));
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Thrown from the receiver to stop a reply that is not passed on (a redirect, a 404, ...).
struct NotPassedOn {};

}  // namespace

const char* site_code(Kind kind) {
  switch (kind) {
    case Kind::not_found:
      return "site_not_found";
    case Kind::unreachable:
      return "site_unreachable";
    case Kind::busy:
      return "site_busy";
    case Kind::bad_reply:
      return "site_bad_reply";
    case Kind::download_failed:
      return "site_download_failed";
    case Kind::too_large:
      return "site_too_large";
  }
  // Reached only by a value outside the enum. As the switch has no default, a compiler can warn
  // when a new kind lacks its case.
  return "site_bad_reply";
}

std::string site_user_agent() {
  return std::string("VexmoorPush/") + kVersion + " (+" + kProjectPage + ")";
}

// Only a reference to `http` is kept, so the client must outlive this object.
MapSite::MapSite(HttpClient& http, SiteAddress address, SiteLimits limits)
    : http_(http), address_(std::move(address)), limits_(limits) {}

HttpHead MapSite::fetch(const std::string& first_url, bool file, const HttpReceiver& receiver) {
  if (!address_.valid())
    throw SiteError(Kind::unreachable, "no usable site address: " + address_.described());
  std::string url = first_url;
  int redirects = 0;
  bool waited = false;
  for (;;) {
    // Stands inside the loop so that each redirect target meets the same rule as the first URL.
    if (!address_.allowed(url)) throw SiteError(Kind::bad_reply, "not fetched: " + url);
    HttpHead seen;
    bool passed = false;
    HttpReceiver gate{[&](const HttpHead& head) {
                        // The head is copied out because the throw below means get() returns none,
                        // and the code after the try needs the status and headers.
                        seen = head;
                        // Returning false would surface as HttpFailure `stopped`, the same as a
                        // stop by the caller's receiver; a type of its own keeps the two apart.
                        if (head.status != 200) throw NotPassedOn{};
                        passed = true;
                        return !receiver.on_head || receiver.on_head(head);
                      },
                      receiver.on_data};
    try {
      return http_.get(url, file ? limits_.files : limits_.replies, gate);
    } catch (const NotPassedOn&) {
    } catch (const HttpFailure& e) {
      // `passed` is set only by a 200. A file that breaks off after that is download_failed; one
      // that never got so far, and any JSON reply, is unreachable.
      const bool broken = file && passed;
      // The receiver's own stop goes on to the caller as it is, not as a SiteError.
      if (e.kind == HttpFailure::Kind::stopped) throw;
      throw SiteError(broken ? Kind::download_failed : Kind::unreachable, url + ": " + e.what());
    }
    // From here on the status is not 200: a complete 200 has returned and the failures have
    // thrown.
    if (is_redirect(seen.status)) {
      const auto next = resolve_location(url, seen.header("location"));
      // The count goes up before the comparison: with a limit of 5, five redirects are followed
      // and the sixth throws.
      if (!next || ++redirects > limits_.max_redirects) {
        throw SiteError(Kind::bad_reply, "a redirect that is not followed: " + url);
      }
      url = *next;
      continue;
    }
    if (seen.status == 404) throw SiteError(Kind::not_found, url);
    if (seen.status == 429) {
      const auto wait = retry_after(seen);
      // `waited` is not reset by a redirect, so one fetch sleeps at most once. With a limit of 10
      // seconds, "10" is waited for, while "11", a date or no header gives busy at once.
      if (waited || !wait || *wait > limits_.longest_wait) {
        throw SiteError(Kind::busy, "the site asks us to wait");
      }
      waited = true;
      std::this_thread::sleep_for(*wait);
      continue;
    }
    if (seen.status >= 500) {
      throw SiteError(Kind::unreachable, url + ": status " + std::to_string(seen.status));
    }
    throw SiteError(Kind::bad_reply, url + ": status " + std::to_string(seen.status));
  }
}

std::string MapSite::fetch_small(const std::string& url, size_t max_bytes) {
  std::string body;
  const auto too_long = [&] { return SiteError(Kind::bad_reply, "a reply too long: " + url); };
  fetch(url, false,
        {[&](const HttpHead& head) {
           // An announced length over the limit ends the transfer before any of the body is read.
           if (head.content_length && *head.content_length > max_bytes) throw too_long();
           return true;
         },
         [&](const char* data, size_t size) {
           // The body never exceeds `max_bytes`, so the subtraction cannot wrap. With a limit of
           // 10 and 8 bytes held, a block of 3 is over the 2 left and throws before it is
           // appended.
           if (size > max_bytes - body.size()) throw too_long();
           body.append(data, size);
           return true;
         }});
  return body;
}

// The head callback runs for the 200 only, so redirects cause no progress calls. Blocks reach
// `write` as they come, so after an exception the caller may hold part of the file and has to
// discard it.
void MapSite::download(const std::string& url, uint64_t cap,
                       const std::function<void(const char*, size_t)>& write,
                       const DownloadProgress& progress) {
  uint64_t done = 0;
  std::optional<uint64_t> total;
  const auto too_large = [&] { return SiteError(Kind::too_large, "over the size cap: " + url); };
  fetch(url, true,
        {[&](const HttpHead& head) {
           total = head.content_length;
           if (total && *total > cap) throw too_large();
           if (progress) progress(0, total);
           return true;
         },
         [&](const char* data, size_t size) {
           // Comparing with the room left avoids the overflow that `done + size` could have;
           // `done` never passes `cap`.
           if (size > cap - done) throw too_large();
           write(data, size);
           done += size;
           if (progress) progress(done, total);
           return true;
         }});
  // Checks the count again here, so that completeness does not depend on the HttpClient in use.
  if (total && done != *total) throw SiteError(Kind::download_failed, "cut off: " + url);
}

json MapSite::api_json(const std::string& path_and_query) {
  const std::string body = fetch_small(address_.api(path_and_query), limits_.max_reply_bytes);
  try {
    return json::parse(body);
  } catch (const json::exception&) {
    throw SiteError(Kind::bad_reply, "not JSON: " + path_and_query);
  }
}

namespace {

// Runs `read` and turns format and JSON errors into bad_reply under the name `what`. A SiteError
// passes unchanged, which search() needs for its nested by_key().
template <typename F>
auto as_reply(const std::string& what, F&& read) {
  try {
    return read();
  } catch (const SiteFormatError& e) {
    throw SiteError(Kind::bad_reply, what + ": " + e.what());
  } catch (const json::exception& e) {
    throw SiteError(Kind::bad_reply, what + ": " + e.what());
  }
}

}  // namespace

SearchPage MapSite::search(const std::string& query, const std::string& sort, int page) {
  const json doc = api_json("/search/text/" + std::to_string(page) + "?q=" + url_encode(query) +
                            "&sortOrder=" + url_encode(sort) + "&pageSize=20");
  return as_reply("search", [&] {
    SearchPage out;
    out.page = page;
    if (!doc.is_object()) throw SiteFormatError("no object");
    // The redirect counts on the first page only, and only if it holds a key; otherwise the reply
    // is read as a normal page.
    if (const auto r = doc.find("redirect"); r != doc.end() && r->is_string() && page == 0) {
      if (const auto key = parse_key(r->get<std::string>())) {
        out.maps.push_back(by_key(*key));
        return out;
      }
    }
    const auto docs = doc.find("docs");
    if (docs == doc.end() || !docs->is_array()) throw SiteFormatError("no docs");
    for (const json& m : *docs) out.maps.push_back(parse_site_map(m));
    if (const auto info = doc.find("info"); info != doc.end() && info->is_object()) {
      const json& pages = (*info)["pages"];
      // `page` counts from 0 and `pages` is a total: of 3 pages, page 1 has more (2 < 3) and page
      // 2 has not.
      if (pages.is_number()) out.more = page + 1 < pages.get<double>();
    }
    return out;
  });
}

SiteMap MapSite::by_key(const std::string& key) {
  const json doc = api_json("/maps/id/" + key);
  return as_reply("map " + key, [&] { return parse_site_map(doc); });
}

SiteMap MapSite::by_hash(const std::string& hash) {
  const json doc = api_json("/maps/hash/" + hash);
  return as_reply("map " + hash, [&] { return parse_site_map(doc); });
}

std::map<std::string, std::optional<SiteMap>> MapSite::by_hashes(
    const std::vector<std::string>& hashes) {
  std::map<std::string, std::optional<SiteMap>> out;
  // 120 hashes are asked as 50, 50 and 20; 51 as 50 and then a single one, which takes the branch
  // below. An empty list makes no request.
  for (size_t start = 0; start < hashes.size(); start += 50) {
    const size_t end = std::min(hashes.size(), start + 50);
    if (end - start == 1) {  // one hash: the reply is the map itself
      try {
        out[hashes[start]] = by_hash(hashes[start]);
      } catch (const SiteError& e) {
        // For a single hash "unknown" arrives as a 404, which is an answer here. Any other failure
        // ends the whole call, and the batches already read are lost.
        if (e.kind != Kind::not_found) throw;
        out[hashes[start]] = std::nullopt;
      }
      continue;
    }
    std::string list;
    for (size_t i = start; i < end; ++i) list += (i > start ? "," : "") + hashes[i];
    const json doc = api_json("/maps/hash/" + list);
    as_reply("maps by hash", [&] {
      if (!doc.is_object()) throw SiteFormatError("no object");
      for (size_t i = start; i < end; ++i) {
        // The lookup needs the hash spelled exactly as in the reply. A missing or null entry is
        // stored as nothing, so each hash asked for has a key in the result.
        const auto it = doc.find(hashes[i]);
        if (it == doc.end() || it->is_null()) {
          out[hashes[i]] = std::nullopt;
        } else {
          out[hashes[i]] = parse_site_map(*it);
        }
      }
      return 0;
    });
  }
  return out;
}

}  // namespace vxp
