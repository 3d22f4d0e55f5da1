/*
 * Turns a key or hash into a downloaded archive: the lookup picks a version, its bytes stream into
 * a spool file, and the finished file passes to a MapWorkspace. SiteFetchesAhead runs such fetches
 * as background tasks listed under a mutex: start sweeps out old entries and adds one, take
 * removes one and waits for its result. A spool error that means a full disk becomes the 507
 * reply; other system errors pass through unchanged.
 */
#include "server/site_fetch.h"

#include <algorithm>
#include <system_error>

#include "archive/extract_fs.h"
#include "library/reply_codes.h"
#include "server/api_error.h"
#include "server/site_downloads.h"
#include "server/spool_file.h"
#include "site/map_site.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

ApiError host_full() {
  return ApiError(507, failure_code(MapFailure::host_full));
}

}  // namespace

FetchedMap fetch_site_map(const SiteFetchPlace& at, const SiteMapId& id,
                          const std::function<void()>& before_download,
                          const InstallJobs::Entry* job) {
  FetchedMap fetched;
  // One of key and hash must be set, since without a key the hash is dereferenced unchecked. The
  // key wins when both are there.
  fetched.map = id.key ? at.site.by_key(*id.key) : at.site.by_hash(*id.hash);
  const SiteVersion* version = chosen_version(fetched.map);
  if (!version) {
    throw SiteError(SiteError::Kind::not_found, "map " + fetched.map.key + " has no version");
  }
  fetched.version = *version;

  std::unique_ptr<SpoolFile> spool;
  try {
    // Created ahead of before_download, so a disk already full is reported before the caller's
    // early work starts.
    spool = std::make_unique<SpoolFile>(at.temp_dir);
  } catch (const std::system_error& e) {
    if (is_disk_full(e)) throw host_full();
    throw;
  }
  if (before_download) before_download();
  {
    SiteDownloads::Entry listed(at.downloads, fetched.map.key, version->hash);
    try {
      at.site.download(
          version->download_url, at.max_content_length,
          [&](const char* data, size_t size) {
            if (job) job->check();  // thrown through the site's client, which stops the transfer
            spool->write(data, size);
          },
          [&](uint64_t done, std::optional<uint64_t> total) { listed.set(done, total); });
    } catch (const std::system_error& e) {
      if (is_disk_full(e)) throw host_full();
      throw;
    }
  }
  fetched.arrived = std::chrono::steady_clock::now();
  fetched.work = std::make_unique<MapWorkspace>(
      at.temp_dir,
      [&](const fs::path& as) {
        spool->save_as(as);
        spool.reset();
      },
      fetched.map.key + ".zip");
  return fetched;
}

void SiteFetchesAhead::start(const SiteMapId& id, Fetch fetch) {
  const std::string name = id.text();
  std::list<std::unique_ptr<Ahead>> dropped;  // joined outside the lock, after it is released
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = std::chrono::steady_clock::now();
  for (auto it = ahead_.begin(); it != ahead_.end();) {
    // Taken before the splice, which moves the node into dropped: stepping on from it afterwards
    // would walk that list instead.
    auto next = std::next(it);
    if (now - (*it)->started > KEEP) dropped.splice(dropped.end(), ahead_, it);
    it = next;
  }
  const bool known =
      std::any_of(ahead_.begin(), ahead_.end(), [&](const auto& a) { return a->id == name; });
  // Stale entries were swept out above, so they take up no place here. Past the limit the request
  // is dropped silently, and a later take returns nothing.
  if (known || ahead_.size() >= MAX_AHEAD) return;
  auto a = std::make_unique<Ahead>();
  a->id = name;
  a->started = now;
  a->task.start(std::move(fetch));
  ahead_.push_back(std::move(a));
}

std::optional<FetchedMap> SiteFetchesAhead::take(const SiteMapId& id) {
  const std::string name = id.text();
  std::unique_ptr<Ahead> mine;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it =
        std::find_if(ahead_.begin(), ahead_.end(), [&](const auto& a) { return a->id == name; });
    if (it == ahead_.end()) return std::nullopt;
    // Leaves the list before the wait below, so the mutex is not held during a download, and a
    // fetch that throws is not found by a second take.
    mine = std::move(*it);
    ahead_.erase(it);
  }
  return mine->task.get();
}

}  // namespace vxp
