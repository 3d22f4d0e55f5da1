/*
 * Builds the local web service and carries each request from the socket to its reply. The
 * constructor creates the shared parts (install context, settings, map site, server), and one
 * table of routes drives both the checks and the handlers. A request first passes `screen`, which
 * decides from its head alone whether to refuse it. After that the route's handler runs, usually
 * with a bridge made for that request, and whatever it throws becomes a reply in the exception
 * handler, under the failure code of its route. The port must be bound before listening, since the
 * sender check compares against it.
 */
#include "server/service.h"

#include <httplib.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "base/cache_dir.h"
#include "base/folder_id.h"
#include "base/free_memory.h"
#include "base/resources.h"
#include "base/version.h"
#include "headset/map_list.h"
#include "library/backup_folder.h"
#include "library/install_failure.h"
#include "server/api_error.h"
#include "server/backups_routes.h"
#include "server/folder_opener.h"
#include "server/link_handler.h"
#include "server/listen_options.h"
#include "server/maps_routes.h"
#include "server/playlists_routes.h"
#include "server/push.h"
#include "server/replies.h"
#include "server/request_guard.h"
#include "server/routes.h"
#include "server/screened_server.h"
#include "server/settings_routes.h"
#include "server/site_install.h"
#include "server/site_routes.h"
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

// The longest declared body is checked before any of it is read; a chunked body is counted
// as it arrives by the upload reader.
// A removal's list of folder ids: thousands of them, each a few hundred bytes at most.
constexpr size_t MAX_REMOVAL_REQUEST = 4 << 20;

// Judges only the declared length: without the header it answers false, so a chunked body passes
// here. A header that is present but empty or not a plain number counts as too long. With a cap of
// 4096, "4096" passes and "4097" does not.
bool over_cap(const Request& req, size_t cap) {
  if (!req.has_header("Content-Length")) return false;
  const std::string v = req.get_header_value("Content-Length");
  // `stoull` would read "12abc" as 12 and accept a sign or leading space, so anything but digits
  // is refused first.
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) return true;
  // Eighteen digits stay below 10^18 and fit 64 bits, so `stoull` below cannot throw out of range.
  // Longer values are refused even when they are only padded with zeros.
  if (v.size() > 18) return true;
  return std::stoull(v) > cap;
}

}  // namespace

// Members are built in the order the header declares them, and that order matters: `bridge_` reads
// the finished `options_`, `removals_` and `playlists_` read `installs_`, and `site_` uses
// `http_`. `route_list()` comes near the end because it dereferences several of these at once.
Service::Service(ServiceOptions options)
    : options_([&] {
        // Filled in before any other member is built: `bridge_` dereferences the runner and takes
        // the base folder right after this.
        if (options.base.empty()) options.base = BASE();
        if (!options.runner) options.runner = &system_runner();
        return options;
      }()),
      bridge_(*options_.runner, options_.base, options_.adb_timeout),
      installs_(std::make_unique<InstallContext>(InstallOptions{
          options_.temp_dir.empty() ? std::filesystem::temp_directory_path() : options_.temp_dir,
          options_.catalog_dir, options_.files,
          CopyLimits{options_.push_stall, options_.push_timeout, options_.push_slowest_rate},
          options_.headset_check_keeps})),
      removals_(std::make_unique<MapRemovals>(installs_->catalog(), options_.removed_keep)),
      playlists_(std::make_unique<PlaylistShelf>(installs_->options().temp_dir)),
      settings_(std::make_unique<SettingsStore>(options_.settings_file)),
      http_(make_http_client(site_user_agent())),
      site_(std::make_unique<MapSite>(*http_, SiteAddress::from_environment(), options_.site)),
      server_(std::make_unique<ScreenedServer>(options_.connections)),
      routes_(std::make_unique<RouteTable>(route_list())) {
  // Last, because it needs both `server_` and `routes_`, and its callbacks capture `this`.
  install_routes();
}

Service::~Service() {
  // Runs before any member is destroyed, as the handlers reach those members through `this`.
  stop();
}

// The lock is held during the lookup as well, so two first requests at the same time search only
// once. The path is returned by value and can be used after the lock is released.
std::filesystem::path Service::backups_folder() {
  std::lock_guard<std::mutex> lock(backups_mu_);
  // Empty means "not found yet". If the lookup throws, the field stays empty and the next call
  // tries again.
  if (backups_dir_.empty()) {
    backups_dir_ = !options_.backups_dir.empty()
                       ? options_.backups_dir
                       : downloads_folder(*options_.runner) / BACKUP_FOLDER_NAME;
  }
  return backups_dir_;
}

// Called once, from the constructor. Each entry holds the method, the path pattern, the failure
// code for unexpected errors, the longest declared body, and two handlers of which one is left
// empty: the first gets a request whose body is already read, the second reads the body itself.
// The captured groups of a pattern arrive in `req.matches`, starting at 1.
std::vector<Route> Service::route_list() {
  const auto static_file = [this](const std::string& name, Response& res) {
    serve_static_file(options_.base / "static", name, res);
  };
  // The longest body each kind of route reads: the Wi-Fi calls and the site's install take
  // none or a small one, the upload the cap, a playlist at most 10 MiB and a little.
  const size_t small = 4096, upload = options_.max_content_length;
  // A local that the handlers capture by copy, since a reference would dangle once this function
  // returns. The folder is passed as a function, so it is looked up when a request needs it and
  // not while the service is being built.
  const BackupRoutes backups{
      *installs_, backup_job_, [this] { return backups_folder(); },
      options_.open_folder
          ? options_.open_folder
          : [this](const std::filesystem::path& folder) { open_folder(*options_.runner, folder); }};
  // Captured by copy too, for the same reason. A source named in the options takes the place of
  // the map site's.
  const PlaylistRoutes lists{
      *playlists_, installs_->catalog(),
      options_.playlist_source ? options_.playlist_source : &site_playlists_};
  // Every route that reaches a headset gets its bridge from headset(req).
  return {
      {"GET",
       "/",
       "internal_error",
       upload,
       [static_file](const Request&, Response& res) { static_file("index.html", res); },
       {}},
      // What the page's footer shows.
      {"GET",
       "/api/about",
       "internal_error",
       small,
       [](const Request&, Response& res) {
         reply_json(
             res, 200,
             {{"name", "Vexmoor Push"}, {"version", kVersion}, {"project_page", kProjectPage}});
       },
       {}},
      {"GET",
       "/api/quest/status",
       "status_failed",
       upload,
       [this](const Request& req, Response& res) {
         // Made first, so a malformed serial ends the request with 400 before any status is
         // gathered.
         const HeadsetBridge device = headset(req);
         json body = quest_status(device, ready_, settings_->get());
         // A headset without mods has no folder an install could prepare in ahead.
         if (const std::string state = body.value("state", ""); state == "ok") {
           // The hint lets later requests without a serial find this device, see `known_maps`.
           // States other than "ok" and "no_mods" leave it as it was.
           installs_->hint().set(device.serial());
         } else if (state == "no_mods" && device.serial()) {
           // The serial is dereferenced here, hence the check for one in the condition; "no_mods"
           // without a serial changes nothing.
           installs_->hint().set(*device.serial(), std::nullopt);
         }
         reply_json(res, 200, body);
       },
       {}},
      // The install under way, when it speaks to the device asked for (any, without a serial):
      // one copy runs at a time, whatever the device, so another device's copy reads as idle.
      {"GET",
       "/api/push/progress",
       "internal_error",
       upload,
       [this](const Request& req, Response& res) {
         const std::optional<std::string> wanted = headset(req).serial();
         ProgressSnapshot p = installs_->progress().get();
         // Only this local copy is cleared, the shared progress stays. If a copy runs on A and the
         // page asks for B, the reply shows no name and no byte counts.
         if (wanted && p.serial != *wanted) p = {};
         json body{{"phase", p.phase}};
         if (p.phase != "idle") {
           body["name"] = p.name;
           body["title"] = p.title;
           body["done_bytes"] = p.done_bytes;
           body["total_bytes"] = p.total_bytes;
         }
         // Created as an array so that no downloads reads as [] and not null. Downloads are listed
         // whatever serial was asked for, unlike the copy above.
         json downloads = json::array();
         for (const auto& d : downloads_.get()) {
           downloads.push_back(
               {{"key", d.key},
                {"hash", d.hash},
                {"done_bytes", d.done_bytes},
                {"total_bytes", d.total_bytes ? json(*d.total_bytes) : json(nullptr)}});
         }
         body["downloads"] = downloads;
         // The page polls this address, and a cached reply would show old progress.
         res.set_header("Cache-Control", "no-store");
         reply_json(res, 200, body);
       },
       {}},
      // The upload is read before the device is asked for.
      {"POST",
       "/api/push",
       "push_failed",
       upload,
       {},
       [this](const Request& req, Response& res, const httplib::ContentReader& reader) {
         // `headset(req)` is evaluated as an argument, so a bad serial throws before `push` starts
         // and before `reader` has taken any of the body.
         reply_json(res, 200,
                    push(*installs_, options_.max_content_length, headset(req), req, reader));
       }},
      // Stops the install the page named: its upload, download or copy; the final move, once
      // begun, ends as it would have.
      {"POST",
       "/api/push/cancel",
       "internal_error",
       small,
       [this](const Request& req, Response& res) {
         const std::string id = job_of(req);
         // A request that names no job gets 400, while a name that matches no install gets 404, so
         // the page can tell the two apart.
         if (id.empty()) throw ApiError(400, "bad_job");
         if (!installs_->jobs().cancel(id)) throw ApiError(404, "not_found");
         reply_json(res, 200, {{"ok", true}});
       },
       {}},
      // The Wi-Fi calls take no body.
      {"POST",
       "/api/quest/wifi",
       "wifi_failed",
       small,
       [this](const Request& req, Response& res) {
         reply_json(res, 200, use_wifi(options_, headset(req), *settings_));
       },
       {}},
      {"POST",
       "/api/quest/connect",
       "connect_failed",
       small,
       [this](const Request& req, Response& res) {
         // Passes the service's own bridge and not one from `headset(req)`, so the serial check
         // there does not run for this route.
         reply_json(res, 200, connect(bridge_, req, *settings_));
       },
       {}},
      // The user's settings, the same for every page of every service on this account.
      {"GET",
       "/api/settings",
       "settings_failed",
       small,
       [this](const Request&, Response& res) {
         res.set_header("Cache-Control", "no-store");
         reply_json(res, 200, settings_->get());
       },
       {}},
      {"PUT",
       "/api/settings",
       "settings_failed",
       MAX_SETTINGS_REQUEST,
       [this](const Request& req, Response& res) {
         reply_json(res, 200, change_settings(*settings_, req.body));
       },
       {}},
      {"GET",
       "/api/maps",
       "list_failed",
       upload,
       [this](const Request& req, Response& res) {
         list_maps(installs_->catalog(), headset(req), res);
       },
       {}},
      {"GET",
       R"(/api/maps/(.+)/cover)",
       "cover_failed",
       upload,
       [this](const Request& req, Response& res) {
         // The group `.+` also takes slashes: /api/maps/a/b/cover yields "a/b".
         map_cover(installs_->catalog(), headset(req), req.matches[1].str(), res);
       },
       {}},
      // A list of folder ids: a removal that can be undone, by the reply's token.
      {"POST",
       "/api/maps/remove",
       "delete_failed",
       MAX_REMOVAL_REQUEST,
       [this](const Request& req, Response& res) {
         remove_maps(*removals_, headset(req), req.body, res);
       },
       {}},
      {"POST",
       R"(/api/maps/undo/([0-9a-z]+))",
       "undo_failed",
       small,
       [this](const Request& req, Response& res) {
         // The token alone identifies the removal, so no device is named here.
         undo_removal(*removals_, req.matches[1].str(), res);
       },
       {}},
      {"DELETE",
       R"(/api/maps/(.+))",
       "delete_failed",
       upload,
       [this](const Request& req, Response& res) {
         // Works on the catalog and not through `removals_`, so the undo route has no token for a
         // map deleted this way.
         delete_map(installs_->catalog(), headset(req), req.matches[1].str(), res);
       },
       {}},
      {"GET",
       "/api/playlists",
       "list_failed",
       small,
       [this, lists](const Request& req, Response& res) {
         list_playlists(lists, headset(req), res);
       },
       {}},
      {"POST",
       "/api/playlists",
       "playlist_failed",
       MAX_PLAYLIST_REQUEST,
       {},
       [this, lists](const Request& req, Response& res, const httplib::ContentReader& reader) {
         add_playlist(lists, headset(req), req, reader, res);
       }},
      {"GET",
       R"(/api/playlists/([^/]+)/image)",
       "playlist_failed",
       small,
       [this, lists](const Request& req, Response& res) {
         playlist_image_route(lists, headset(req), req.matches[1].str(), res);
       },
       {}},
      {"GET",
       R"(/api/playlists/([^/]+))",
       "playlist_failed",
       small,
       [this, lists](const Request& req, Response& res) {
         // `[^/]+` stops at a slash, so /api/playlists/7/image matches the image route and not
         // this one.
         playlist_download(lists, headset(req), req.matches[1].str(), res);
       },
       {}},
      {"DELETE",
       R"(/api/playlists/([^/]+))",
       "delete_failed",
       small,
       [this, lists](const Request& req, Response& res) {
         delete_playlist(lists, headset(req), req.matches[1].str(), res);
       },
       {}},
      {"GET",
       "/api/backups",
       "backup_failed",
       small,
       [backups](const Request&, Response& res) { list_backup_files(backups, res); },
       {}},
      {"POST",
       "/api/backups",
       "backup_failed",
       small,
       [this, backups](const Request& req, Response& res) {
         make_backup(backups, headset(req), res);
       },
       {}},
      {"GET",
       "/api/backups/progress",
       "internal_error",
       small,
       [backups](const Request&, Response& res) { backup_progress(backups, res); },
       {}},
      {"POST",
       "/api/backups/cancel",
       "internal_error",
       small,
       [backups](const Request&, Response& res) { cancel_backup(backups, res); },
       {}},
      {"POST",
       "/api/backups/open",
       "internal_error",
       small,
       [backups](const Request&, Response& res) { open_backup_folder(backups, res); },
       {}},
      {"POST",
       R"(/api/backups/([^/]+)/restore)",
       "restore_failed",
       small,
       [this, backups](const Request& req, Response& res) {
         restore_backup_file(backups, headset(req), req.matches[1].str(), req.body, res);
       },
       {}},
      {"DELETE",
       R"(/api/backups/([^/]+))",
       "delete_failed",
       small,
       [backups](const Request& req, Response& res) {
         delete_backup_file(backups, req.matches[1].str(), res);
       },
       {}},
      {"GET",
       "/api/site/search",
       "site_failed",
       small,
       [this](const Request& req, Response& res) {
         // `known_maps` does not ask the headset, so a search also works with none connected; the
         // list is then whatever the catalog holds, possibly empty.
         reply_json(res, 200, site_search(*site_, media_, known_maps(req), req));
       },
       {}},
      {"GET",
       R"(/api/site/maps/([^/]+)/cover)",
       "site_failed",
       small,
       [this](const Request& req, Response& res) {
         site_media(*site_, media_, req.matches[1].str(), SiteMediaCache::Kind::cover, res);
       },
       {}},
      {"GET",
       R"(/api/site/maps/([^/]+)/preview)",
       "site_failed",
       small,
       [this](const Request& req, Response& res) {
         site_media(*site_, media_, req.matches[1].str(), SiteMediaCache::Kind::preview, res);
       },
       {}},
      {"POST",
       "/api/site/install",
       "push_failed",
       small,
       [this](const Request& req, Response& res) {
         // Parsed before anything else, so a malformed body is refused before a job is entered.
         const SiteInstallRequest asked = parse_site_install(req.body);
         const HeadsetBridge device = headset(req);
         const SiteInstallPlace at{
             *installs_, options_.max_content_length, device, *site_, downloads_, ahead_};
         // Entered under the name the page sent, the one /api/push/cancel looks up. It lives until
         // the handler ends, also when the install throws.
         const InstallJobs::Entry job(installs_->jobs(), job_of(req));
         reply_json(res, 200, install_from_site(at, asked, job));
       },
       {}},
      // Installed maps with a newer published version on the site, from a listing of the
      // headset.
      {"GET",
       "/api/site/updates",
       "site_failed",
       small,
       [this](const Request& req, Response& res) {
         const HeadsetBridge device = headset(req);
         const MapListing listing = installs_->catalog().list(device, ready_target(device));
         json updates = json::array();
         for (const auto& u :
              updates_.find(*site_, listing.maps, req.get_param_value("refresh") == "1")) {
           updates.push_back({{"folder", folder_id(u.folder)},
                              {"key", u.key},
                              {"hash", u.hash},
                              {"newHash", u.new_hash}});
         }
         reply_json(res, 200, {{"updates", updates}});
       },
       {}},
      // One-click links handed over by later launches, taken once by the page.
      {"GET",
       "/api/site/links",
       "internal_error",
       small,
       [this](const Request&, Response& res) {
         const WaitingLinks w = links_.take();
         // The links have just been taken out of the list, so a cached reply would hand the same
         // ones to the page again.
         res.set_header("Cache-Control", "no-store");
         reply_json(res, 200,
                    {{"keys", w.keys}, {"playlists", w.playlists}, {"refused", w.refused}});
       },
       {}},
      {"GET",
       "/api/site/handler",
       "handler_failed",
       small,
       [this](const Request&, Response& res) {
         reply_json(res, 200, {{"handler", is_link_handler(*options_.runner)}});
       },
       {}},
      {"POST",
       "/api/site/handler",
       "handler_failed",
       small,
       [this](const Request&, Response& res) {
         try {
           make_link_handler(*options_.runner);
         } catch (const LinkHandlerError& e) {
           // Keeps the reason in the reply. Other exceptions pass through to the exception
           // handler, which uses the route's code.
           throw ApiError(500, "handler_failed", e.what());
         }
         // Asked again after the change and not assumed, so the reply tells what the system now
         // reports.
         reply_json(res, 200, {{"handler", is_link_handler(*options_.runner)}});
       },
       {}},
      {"GET",
       R"(/static/(.+))",
       "internal_error",
       upload,
       [static_file](const Request& req, Response& res) { static_file(req.matches[1].str(), res); },
       {}},
  };
}

// Sets up the server from the constructor, before any socket is bound. The same table answers
// `screen`, names the failure codes and registers the handlers, so a new route needs only its
// entry in `route_list`.
void Service::install_routes() {
  auto& svr = *server_;
  // The library takes ownership of the returned queue and deletes it.
  svr.new_task_queue = [] { return new ThreadPerConnection; };
  one_listener_per_port(svr);
  // The library's own cap for the whole server; `screen` adds the route's cap, often much smaller,
  // when a length is declared.
  svr.set_payload_max_length(options_.max_content_length);
  svr.set_tcp_nodelay(true);
  // Tells browsers not to let pages of other origins embed these replies, such as covers loaded as
  // images.
  svr.set_default_headers({{"Cross-Origin-Resource-Policy", "same-origin"}});

  svr.set_pre_routing_handler([this](const Request& req, Response& res) {
    // `Handled` makes the library send `res` as it stands and skip the routes.
    return screen(req, res) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
  });
  // A client that waits for "100 Continue" gets the refusal instead, and sends no body.
  svr.set_expect_100_continue_handler(
      [this](const Request& req, Response& res) { return screen(req, res) ? res.status : 100; });

  // The one place where failures become replies. Nothing thrown here may escape: the library
  // would then send no reply at all.
  svr.set_exception_handler([this](const Request& req, Response& res, std::exception_ptr ep) {
    try {
      // The route is looked up again, as the library passes no route here. Without a match the
      // general code is used.
      const Route* route = routes_->find(req.method, req.path);
      reply_failure(res, ep, route ? route->failure_code : "internal_error");
    } catch (...) {
      // Reached when building the failure reply throws as well. Clearing removes whatever was set
      // so far, so the own-origin header has to be put back.
      res.headers.clear();
      allow_own_origin_only(res);
      res.set_header("Connection", "close");
      reply_plain(res, 500, "Internal Server Error");
    }
  });

  routes_->register_on(svr);
}

HeadsetBridge Service::headset(const httplib::Request& req) const {
  std::optional<std::string> serial;
  // An empty value counts as no serial, so "?serial=" leaves the choice to the bridge.
  if (auto s = req.get_param_value("serial"); !s.empty()) {
    // Thrown before an upload is read: its connection must not carry another request.
    if (!valid_serial(s)) throw ApiError(400, "bad_serial", std::nullopt, /*body_unread=*/true);
    serial = std::move(s);
  }
  // Each request gets a bridge of its own, so choosing a device for one does not affect another.
  return bridge_.for_device(std::move(serial));
}

// The serial in the query wins, then the one in the hint. With neither, the result is an empty
// list and not an error, but a malformed serial still throws.
std::vector<InstalledMap> Service::known_maps(const httplib::Request& req) const {
  std::optional<std::string> serial = headset(req).serial();
  if (!serial) {
    if (const auto place = installs_->hint().get()) serial = place->serial;
  }
  return serial ? installs_->catalog().known(*serial) : std::vector<InstalledMap>{};
}

// Also runs for "Expect: 100-continue", before the client sends its body, so it may use only the
// request line and headers. The checks go in the order 403, 404, 405, 413: a foreign sender is
// turned away before the reply could show which paths exist.
bool Service::screen(const httplib::Request& req, httplib::Response& res) const {
  // Presence is passed next to each value because a missing header and an empty one both read as
  // an empty string.
  GuardInput g{req.method,
               req.has_header("Host"),
               req.get_header_value("Host"),
               req.has_header("Origin"),
               req.get_header_value("Origin"),
               req.has_header("Sec-Fetch-Site"),
               req.get_header_value("Sec-Fetch-Site"),
               req.path};
  const bool has_body = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
  auto refuse = [&](auto&& write) {
    write();
    // The refused body is never read, and its bytes would otherwise be taken for the next request
    // on the connection.
    if (has_body) close_after_reply(res);
    return true;
  };
  if (forbidden(g, port_.load())) {
    return refuse([&] { reply_json(res, 403, {{"error_code", "forbidden"}}); });
  }
  const auto routes = routes_->routes_of(req.path);
  // No method has this path. If another method does, the 405 below applies instead: DELETE
  // /api/settings is refused with the methods of its GET and PUT routes in "Allow".
  if (routes.empty()) return refuse([&] { reply_plain(res, 404, "Not Found"); });
  const Route* route = routes_->find(req.method, req.path);
  if (!route) {
    return refuse([&] {
      res.set_header("Allow", RouteTable::allow(routes));
      reply_plain(res, 405, "Method Not Allowed");
    });
  }
  // The cap belongs to the route: POST /api/quest/wifi with a declared length of 5000 is over its
  // 4096 and gets 413.
  if (over_cap(req, route->max_body)) {
    return refuse([&] { reply_plain(res, 413, "Payload Too Large"); });
  }
  return false;
}

// The library reports the two cases differently, a port number or -1 for port 0 and a bool for a
// fixed port; both are brought to one result here.
int Service::bind(const std::string& host, int port) {
  int bound =
      port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
  if (bound > 0) {
    // Stored before `listen` can serve anything, because `screen` checks senders against it. A
    // failed bind leaves it unchanged.
    port_ = bound;
    server_->widen_backlog();
  }
  return bound;
}

bool Service::listen() {
  // Needs a successful `bind` first and blocks the calling thread while serving.
  return server_->listen_after_bind();
}

bool Service::serve(const std::string& host, int port) {
  if (bind(host, port) < 0) return false;
  return listen();
}

bool Service::is_running() const {
  return server_->is_running();
}

// May run twice, once by the owner and again from the destructor.
void Service::stop() {
  if (!server_) return;
  // Must come first: `stop` waits for open connections, and one still sending its head would hold
  // it up.
  server_->drop_waiting_heads();
  server_->stop();
}

// The static is initialized once even when several threads make the first call. Options not set
// here keep their defaults, which the constructor resolves.
Service& app() {
  // Never destroyed: the desktop launch ends the process while this still serves.
  static Service* service = [] {
    // Called before the service makes its first allocations.
    bound_retained_memory();
    ServiceOptions options;
    options.settings_file = default_settings_file();
    options.catalog_dir = user_cache_dir();
    return new Service(std::move(options));
  }();
  return *service;
}

}  // namespace vxp
