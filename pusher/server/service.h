// The local web service on 127.0.0.1: the page, GET /api/quest/status, POST /api/push with
// GET /api/push/progress, the wireless-debugging calls POST /api/quest/wifi and
// POST /api/quest/connect, the map list (/api/maps), the playlists (/api/playlists) and the
// map site (/api/site/...) and the user's settings (/api/settings).
// One Service per server; each connection is handled on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "headset/adb.h"
#include "library/backup_job.h"
#include "library/install_context.h"
#include "library/map_removals.h"
#include "library/playlist_shelf.h"
#include "library/settings_store.h"
#include "server/service_options.h"
#include "server/site_downloads.h"
#include "server/site_fetch.h"
#include "server/site_links.h"
#include "server/site_media.h"
#include "server/site_playlists.h"
#include "server/site_updates.h"
#include "server/status.h"
#include "site/http_client.h"
#include "site/map_site.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vxp {

class RouteTable;
class ScreenedServer;
struct Route;

class Service {
 public:
  explicit Service(ServiceOptions options = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds host:port (0 lets the system choose) and returns the bound port; -1 on failure.
  int bind(const std::string& host, int port);
  // Serves on the bound socket until stop(); returns false if it could not serve.
  bool listen();
  // bind then listen: the serving operation. False when the port cannot be bound.
  bool serve(const std::string& host, int port);
  void stop();
  // Cancels every install under way (their copies stopped, their staging folders removed) and
  // waits at most `limit` for them to end; true when none is left. For a quitting app.
  bool cancel_installs(std::chrono::milliseconds limit) {
    return installs_->jobs().cancel_all(limit);
  }
  int port() const { return port_.load(); }
  bool is_running() const;

  const ServiceOptions& options() const { return options_; }
  const HeadsetBridge& bridge() const { return bridge_; }
  // One-click links waiting for the page (GET /api/site/links).
  SiteLinks& links() const { return links_; }
  // The install under way on a headset, for GET /api/push/progress.
  InstallProgress& progress() const { return installs_->progress(); }
  // What the service's installs share: the catalog, the progress, the hint, the turn.
  InstallContext& installs() const { return *installs_; }
  // Removes for good the maps whose removal could still be undone: the app quits.
  void drop_removed_maps() { removals_->drop_all(); }
  // The bridge for one request to a headset route: it speaks to the device named by the
  // query parameter "serial", or to the one the bridge picks when there is none. Throws
  // ApiError 400 "bad_serial" for a serial that no device can have.
  HeadsetBridge headset(const httplib::Request& req) const;
  // The maps the catalog knows on the device asked for (else the one last found ready),
  // without asking the headset.
  std::vector<InstalledMap> known_maps(const httplib::Request& req) const;

 private:
  std::vector<Route> route_list();
  void install_routes();
  // Decides every request that no handler may see (a foreign sender, an unknown path or
  // method, a body over the cap) before its body is read; true when `res` holds the reply.
  bool screen(const httplib::Request& req, httplib::Response& res) const;

  ServiceOptions options_;
  HeadsetBridge bridge_;
  std::unique_ptr<InstallContext> installs_;
  std::unique_ptr<MapRemovals> removals_;  // over the installs' catalog
  std::unique_ptr<PlaylistShelf> playlists_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<MapSite> site_;         // at VXP_MAP_SITE's address, else the real site's
  SitePlaylists site_playlists_{*site_};  // playlists by address, unless the options name a source
  SiteMediaCache media_;
  SiteDownloads downloads_;
  SiteFetchesAhead ahead_;  // before the server: its fetches end after the last request
  SiteUpdates updates_;
  mutable SiteLinks links_;
  ReadyDevices ready_;    // the devices whose folder was put in order
  BackupJob backup_job_;  // the one backup or restore under way
  // The backups folder, found on first use (the Downloads folder may need a program run).
  std::filesystem::path backups_folder();
  std::mutex backups_mu_;  // guards backups_dir_
  std::filesystem::path backups_dir_;
  std::unique_ptr<ScreenedServer> server_;
  std::unique_ptr<RouteTable> routes_;
  std::atomic<int> port_{0};
};

// The process's service object, built on first use with the default options and the user's
// settings file.
Service& app();

}  // namespace vxp
