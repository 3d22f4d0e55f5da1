// The map site's client: search, maps by key and by hash, and any file its replies name,
// fetched only under the address rule (site_address.h), with redirects followed within it,
// bounded replies and the site's "429 Too Many Requests" answered as it asks. Stateless apart
// from its settings; safe from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "site/http_client.h"
#include "site/site_address.h"
#include "site/site_map.h"

namespace vxp {

// Why a request to the site failed; each kind is one reply code (site_code).
class SiteError : public std::runtime_error {
 public:
  enum class Kind { not_found, unreachable, busy, bad_reply, download_failed, too_large };
  SiteError(Kind kind, const std::string& why) : std::runtime_error(why), kind(kind) {}
  Kind kind;
};

// "site_not_found", "site_unreachable", ... as the JSON replies name them.
const char* site_code(SiteError::Kind kind);

// The User-Agent of every request: VexmoorPush/<version> (+<project page>).
std::string site_user_agent();

struct SiteLimits {
  size_t max_reply_bytes = 4 << 20;  // a JSON reply
  HttpLimits replies{std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(15)};
  HttpLimits files{std::chrono::seconds(10), std::chrono::minutes(30), std::chrono::seconds(60)};
  std::chrono::seconds longest_wait{10};  // a 429's Retry-After that is waited for once
  int max_redirects = 5;
};

struct SearchPage {
  std::vector<SiteMap> maps;
  int page = 0;
  bool more = false;
};

// Progress of a download: bytes so far and the whole size when the site names it.
using DownloadProgress = std::function<void(uint64_t done, std::optional<uint64_t> total)>;

class MapSite {
 public:
  MapSite(HttpClient& http, SiteAddress address, SiteLimits limits = {});

  // One page (from 0) of the text search, `sort` one of the site's orders. A query that the
  // site recognises as a key gives that one map.
  SearchPage search(const std::string& query, const std::string& sort, int page);
  SiteMap by_key(const std::string& key);
  SiteMap by_hash(const std::string& hash);
  // Each hash (lower case) with its map, or nothing when the site knows none; asked 50 at a
  // time.
  std::map<std::string, std::optional<SiteMap>> by_hashes(const std::vector<std::string>& hashes);

  // GETs `url` under the rule and hands the 200 reply's head and body to `receiver`;
  // redirects are followed within the rule. Throws SiteError (a 404 is not_found, a URL or
  // redirect outside the rule is bad_reply), or what the receiver throws. `file` chooses the
  // file limits over those of a JSON reply, and how a broken transfer is named.
  HttpHead fetch(const std::string& url, bool file, const HttpReceiver& receiver);
  // The whole body of `url`, at most `max_bytes` (bad_reply past it).
  std::string fetch_small(const std::string& url, size_t max_bytes);
  // Streams the file `url` to `write`, stopped as too_large as soon as its size is known to
  // pass `cap` or its bytes do.
  void download(const std::string& url, uint64_t cap,
                const std::function<void(const char*, size_t)>& write,
                const DownloadProgress& progress);

  const SiteAddress& address() const { return address_; }

 private:
  nlohmann::json api_json(const std::string& path_and_query);

  HttpClient& http_;
  SiteAddress address_;
  SiteLimits limits_;
};

}  // namespace vxp
