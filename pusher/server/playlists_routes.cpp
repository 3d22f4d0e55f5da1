/*
 * Serves the playlists on the headset: adding, listing, downloading, showing the image and
 * deleting. A new playlist arrives as an uploaded file, as an address to fetch or as a list of
 * songs, and requested_file turns all three into the text of a playlist file, so they share one
 * path through parsing and PlaylistShelf. Songs are matched with installed maps by hash, using a
 * fresh listing from MapCatalog. Handlers that take a file name check it first, then call
 * ready_target, then turn to the shelf. Refusals leave as ApiError or HttpError.
 */
#include "server/playlists_routes.h"

#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "headset/playlist_folder.h"
#include "library/map_catalog.h"
#include "library/playlist_parse.h"
#include "library/playlist_shelf.h"
#include "library/playlist_source.h"
#include "library/playlist_url.h"
#include "library/reply_codes.h"
#include "server/api_error.h"
#include "server/maps_routes.h"
#include "server/replies.h"

namespace vxp {

namespace {

using json = nlohmann::json;

// The request's body as it came: the "playlist" part of a form, or the whole body.
struct Body {
  bool form = false;
  // Kept apart from `bytes` so that an empty uploaded file can be told from a form without one.
  bool has_file = false;
  std::string bytes;
};

// Reads the whole request into memory, within MAX_PLAYLIST_REQUEST. Of a form only the first part
// named "playlist" is kept; the content of the other parts is read and dropped.
Body receive(const httplib::Request& req, const httplib::ContentReader& reader) {
  Body body;
  body.form = req.is_multipart_form_data();
  bool in_file = false, too_large = false;
  size_t seen = 0;
  auto take = [&](const char* data, size_t size) {
    // Dropped parts count too, so a form cannot exceed the limit by way of content that is not
    // kept.
    seen += size;
    if (seen > MAX_PLAYLIST_REQUEST) {
      // Returning false stops the reader, which then reports failure just as for a broken
      // transfer. The flag tells the two apart, and that is why it is looked at before `complete`.
      too_large = true;
      return false;
    }
    if (!body.form || in_file) body.bytes.append(data, size);
    return true;
  };
  bool complete = false;
  if (body.form) {
    complete = reader(
        [&](const httplib::MultipartFormData& part) {
          // `in_file` is worked out before `has_file` changes. For parts named "note", "playlist",
          // "playlist" it is false, true, false, so a second file is not appended to the first.
          in_file = !body.has_file && part.name == "playlist";
          body.has_file = body.has_file || in_file;
          return true;
        },
        take);
  } else {
    complete = reader(take);
  }
  if (too_large) throw HttpError(413, true);
  if (!complete) throw ApiError(400, BAD_PLAYLIST, "the request came incomplete", true);
  return body;
}

// The map site the program was pointed at instead of the real one, if any.
std::optional<std::string> map_site() {
  const char* site = std::getenv("VXP_MAP_SITE");
  // A variable that is set but empty counts as not set.
  if (!site || !*site) return std::nullopt;
  return std::string(site);
}

// The parser's own words go to the page as a 400, since the fault lies in the playlist that was
// sent; other exceptions pass through.
Playlist parse_or_refuse(const std::string& bytes) {
  try {
    return parse_playlist(bytes);
  } catch (const PlaylistError& e) {
    throw ApiError(400, BAD_PLAYLIST, e.what());
  }
}

// The hashes of the maps on the headset. Broken maps have none and are left out, so a song without
// a hash cannot match one. The call to ready_target also makes this the readiness check of
// add_playlist and list_playlists.
std::set<std::string> installed_hashes(MapCatalog& maps, const HeadsetBridge& bridge) {
  std::set<std::string> hashes;
  for (const auto& m : maps.list(bridge, ready_target(bridge)).maps) {
    if (!m->hash.empty()) hashes.insert(m->hash);
  }
  return hashes;
}

// A playlist made from maps of the library: the body {"title","author","songs":[{"hash"}]},
// each song's name and mapper taken from the installed map when the body gives none.
std::string made_playlist(const json& body, MapCatalog& maps, const HeadsetBridge& bridge) {
  // A missing title becomes null and fails the same test as one of the wrong type. A title of
  // nothing but spaces and tabs is refused too.
  const json title = body.value("title", json());
  if (!title.is_string() ||
      title.get_ref<const std::string&>().find_first_not_of(" \t") == std::string::npos) {
    throw ApiError(400, BAD_PLAYLIST, "the playlist needs a title");
  }
  // A missing author is taken as empty, but one sent as null is refused, because the default
  // applies only when the key is absent.
  const json author = body.value("author", json(""));
  const json songs = body.value("songs", json());
  if (!author.is_string() || !songs.is_array()) {
    throw ApiError(400, BAD_PLAYLIST, "the playlist needs an author text and a list of songs");
  }
  // The number of songs is checked before the headset is listed, so an oversized request costs no
  // listing.
  if (songs.size() > MAX_PLAYLIST_SONGS) {
    throw ApiError(400, BAD_PLAYLIST, "the playlist has more than 5,000 songs");
  }
  // The map points into `listing`, which must live as long as it is used. When two folders have
  // the same hash, emplace keeps the one listed first.
  std::map<std::string, const InstalledMap*> by_hash;
  const MapListing listing = maps.list(bridge, ready_target(bridge));
  for (const auto& m : listing.maps) by_hash.emplace(m->hash, m.get());
  std::vector<PlaylistSong> list;
  for (const auto& s : songs) {
    // The entry is known to be an object with a text hash before s["hash"] is read. What
    // map_hash_of returns, not the text as sent, is used for the song and for the lookup. One song
    // without a valid hash refuses the whole playlist.
    const auto hash = s.is_object() && s.value("hash", json()).is_string()
                          ? map_hash_of(s["hash"].get<std::string>())
                          : std::nullopt;
    if (!hash) throw ApiError(400, BAD_PLAYLIST, "a song has no valid hash");
    PlaylistSong song{*hash, {}, {}, {}};
    if (auto k = s.value("key", json()); k.is_string()) song.key = k.get<std::string>();
    if (auto n = s.value("name", json()); n.is_string()) song.name = n.get<std::string>();
    if (auto it = by_hash.find(*hash); it != by_hash.end()) {
      // A name from the body wins over the installed map's title. The mapper is taken from the
      // installed map alone, so a song that is not installed is written without one.
      if (song.name.empty()) song.name = it->second->info.title;
      song.mapper = it->second->info.mapper;
    }
    list.push_back(std::move(song));
  }
  return playlist_file_text(title.get<std::string>(), author.get<std::string>(), list);
}

std::string fetched_playlist(const std::string& url, PlaylistSource& source) {
  // The address is checked before anything is requested from it, with the site from map_site taken
  // into account.
  if (!playlist_url_allowed(url, map_site())) {
    throw ApiError(400, BAD_URL, "playlists are fetched only over https from beatsaver.com");
  }
  try {
    return source.fetch(url);
  } catch (const PlaylistFetchError& e) {
    // 502 tells the page that the other server failed, not this one or the request.
    throw ApiError(502, FETCH_FAILED, e.what());
  }
}

// The playlist file a request brings: its own bytes, made from maps, or fetched.
std::string requested_file(const PlaylistRoutes& r, const HeadsetBridge& bridge, const Body& body) {
  // A form is decided by its file alone. Otherwise the body must be a JSON object, and "url" takes
  // precedence: title and songs sent beside it are not looked at.
  if (body.form) {
    if (!body.has_file) throw ApiError(400, BAD_PLAYLIST, "the form has no playlist file");
    return body.bytes;
  }
  const json request = json::parse(body.bytes, nullptr, false);
  if (!request.is_object()) throw ApiError(400, BAD_PLAYLIST, "the request is not a JSON object");
  if (auto url = request.find("url"); url != request.end()) {
    if (!url->is_string()) throw ApiError(400, BAD_URL, "the address is not a text");
    return fetched_playlist(url->get<std::string>(), *r.source);
  }
  return made_playlist(request, r.maps, bridge);
}

// A file name from the address: one playlist file of the folder, or a refusal before the
// headset is asked anything.
void check_file(const std::string& file) {
  if (!playlist_file_name(file)) throw ApiError(400, BAD_NAME);
}

// `name` for a Content-Disposition header: plain ASCII in quotes, and the whole name in
// UTF-8 percent-encoding beside it.
std::string attachment(const std::string& name) {
  std::string ascii, encoded;
  // The bytes are taken as unsigned because a negative char would be an invalid argument for
  // isalnum and a wrong index into `hex`. For "é 1.json" the plain form is "__ 1.json", one
  // underscore for each of the two bytes of é, and the encoded form is "%C3%A9%201.json".
  for (unsigned char c : name) {
    ascii += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789ABCDEF";
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace

void add_playlist(const PlaylistRoutes& r, const HeadsetBridge& bridge, const httplib::Request& req,
                  const httplib::ContentReader& reader, httplib::Response& res) {
  // The file is parsed before the shelf is asked to write it, so a text that is no playlist does
  // not reach the headset. This holds for a fetched or made playlist as much as for an uploaded
  // one.
  const Body body = receive(req, reader);
  const std::string file = requested_file(r, bridge, body);
  const Playlist p = parse_or_refuse(file);
  const std::set<std::string> installed = installed_hashes(r.maps, bridge);
  std::string name;
  // The special cases stand above std::runtime_error so that they are caught first. A timeout and
  // other runtime errors become WRITE_FAILED, while an adb that could not start and a ScanError
  // keep their own type for the caller.
  try {
    name = r.shelf.add(bridge, file, p);
  } catch (const AdbTimeout&) {
    throw ApiError(500, WRITE_FAILED, "adb timed out");
  } catch (const AdbStartError&) {
    throw;
  } catch (const ScanError&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw ApiError(500, WRITE_FAILED, e.what());
  }
  json songs = json::array();
  size_t missing = 0;
  for (const auto& s : p.songs) {
    // A song without a hash is neither installed nor missing. Of three songs, one installed, one
    // with an unknown hash and one with none, `missing` counts 1; p.unknown() is reported beside
    // it.
    const bool have = !s.hash.empty() && installed.count(s.hash);
    missing += !s.hash.empty() && !have;
    songs.push_back({{"hash", s.hash.empty() ? json() : json(s.hash)},
                     {"key", s.key},
                     {"name", s.name},
                     {"installed", have}});
  }
  reply_json(res, 200,
             {{"ok", true},
              {"file", name},
              {"title", p.title},
              {"songs", songs},
              {"missing", missing},
              {"unknown", p.unknown()}});
}

void list_playlists(const PlaylistRoutes& r, const HeadsetBridge& bridge, httplib::Response& res) {
  // Read once before the playlists, so that all of them are compared with the same set of maps.
  const std::set<std::string> installed = installed_hashes(r.maps, bridge);
  json list = json::array();
  for (const auto& s : r.shelf.list(bridge)) {
    json entry{{"file", s.file.name}};
    // A file that could not be read as a playlist stays in the list under its file name, with the
    // error and zero counts, so it can still be seen and deleted. Such an entry has no "hashes" or
    // "missing".
    if (!s.playlist) {
      entry.update({{"title", s.file.name},
                    {"author", ""},
                    {"songs", 0},
                    {"installed", 0},
                    {"hasImage", false},
                    {"error", s.error}});
      list.push_back(std::move(entry));
      continue;
    }
    const Playlist& p = *s.playlist;
    size_t have = 0;
    // Each song that matches adds 1, so a map named twice in the playlist counts twice. Songs
    // without a hash are part of "songs" but not of "installed" or "missing": with 10 songs, 2 of
    // them without a hash and 5 installed, "missing" has 3 entries.
    for (const auto& song : p.songs) have += !song.hash.empty() && installed.count(song.hash);
    entry.update({{"title", p.title.empty() ? s.file.name : p.title},
                  {"author", p.author},
                  {"songs", p.songs.size()},
                  {"installed", have},
                  {"hasImage", p.has_image}});
    json hashes = json::array(), missing = json::array();
    for (const auto& song : p.songs) {
      if (song.hash.empty()) continue;
      hashes.push_back(song.hash);
      if (!installed.count(song.hash)) {
        missing.push_back({{"hash", song.hash}, {"key", song.key}, {"name", song.name}});
      }
    }
    entry["hashes"] = std::move(hashes);
    entry["missing"] = std::move(missing);
    list.push_back(std::move(entry));
  }
  reply_json(res, 200, list);
}

void playlist_download(const PlaylistRoutes& r, const HeadsetBridge& bridge,
                       const std::string& file, httplib::Response& res) {
  check_file(file);
  // Called for its refusals; the folder it returns is not needed, since the shelf is given only
  // the bridge.
  ready_target(bridge);
  auto bytes = r.shelf.file(bridge, file);
  if (!bytes) throw ApiError(404, NOT_FOUND);
  res.status = 200;
  res.set_header("Content-Disposition", attachment(file));
  res.set_header("Cache-Control", "no-cache");
  res.set_content(*bytes, "application/json");
}

void playlist_image_route(const PlaylistRoutes& r, const HeadsetBridge& bridge,
                          const std::string& file, httplib::Response& res) {
  check_file(file);
  ready_target(bridge);
  auto bytes = r.shelf.file(bridge, file);
  // A file that is not there and a playlist without an image both end as the same 404.
  auto image = bytes ? playlist_image(*bytes) : std::nullopt;
  if (!image) throw ApiError(404, NOT_FOUND);
  res.status = 200;
  res.set_header("Cache-Control", "no-cache");
  res.set_content(image->bytes, image->content_type);
}

void delete_playlist(const PlaylistRoutes& r, const HeadsetBridge& bridge, const std::string& file,
                     httplib::Response& res) {
  check_file(file);
  ready_target(bridge);
  // False from the shelf means there was no such file and becomes a 404 below; a removal that
  // failed arrives as an exception and becomes DELETE_FAILED, except that an adb that could not
  // start passes on as it is.
  bool removed = false;
  try {
    removed = r.shelf.remove(bridge, file);
  } catch (const AdbTimeout&) {
    throw ApiError(500, DELETE_FAILED, "adb remove timed out");
  } catch (const AdbStartError&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw ApiError(500, DELETE_FAILED, e.what());
  }
  if (!removed) throw ApiError(404, NOT_FOUND);
  reply_json(res, 200, {{"ok", true}});
}

}  // namespace vxp
