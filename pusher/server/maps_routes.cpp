/*
 * Turns HTTP requests about the headset's maps into calls on MapCatalog and MapRemovals, and their
 * results into JSON or image replies. Handlers that take folder ids decode them with folder_named
 * first and call ready_target second; the work on the catalog or the removals comes last. Changes
 * run inside changing, which gives their failures a code for the page, while refusals leave as
 * ApiError. Nothing is kept here between requests, except that the reply of list_maps holds its
 * listing until the last piece is written.
 */
#include "server/maps_routes.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/folder_id.h"
#include "base/free_memory.h"
#include "library/map_catalog.h"
#include "library/map_removals.h"
#include "library/reply_codes.h"
#include "server/api_error.h"
#include "server/replies.h"

namespace vxp {

namespace {

using json = nlohmann::json;

// The folder an id from the address names: one visible entry of the target folder, whatever
// bytes its name holds, or a refusal before the headset is asked anything.
std::string folder_named(const std::string& id) {
  // An id that does not decode gives no folder, and the test for that comes first because the
  // later ones read through the pointer. Refusing a leading dot covers "." and ".." as well as
  // hidden entries; a slash would name something deeper than one entry, and a zero byte would end
  // the name early wherever it is used as a C string.
  const auto folder = folder_of_id(id);
  const bool bad = !folder || folder->empty() || (*folder)[0] == '.' ||
                   folder->find('/') != std::string::npos ||
                   folder->find('\0') != std::string::npos;
  if (bad) throw ApiError(400, "bad_name");
  return *folder;
}

// One map as the listing's JSON. A broken map, or one whose Info.dat has no title, is titled by
// its folder name, so the page has something to show. An unknown bpm or length becomes null rather
// than 0, and "cover" only tells whether there is one; the image itself comes from map_cover.
json map_json(const InstalledMap& m) {
  json difficulties = json::array();
  for (const auto& d : m.info.difficulties) {
    difficulties.push_back({{"characteristic", d.characteristic}, {"difficulty", d.difficulty}});
  }
  // "folder" names it in the API, "name" is for reading (bytes that are not UTF-8 replaced).
  json j{{"folder", folder_id(m.folder)},
         {"name", m.folder},
         {"title", m.broken || m.info.title.empty() ? m.folder : m.info.title},
         {"subtitle", m.info.subtitle},
         {"artist", m.info.artist},
         {"mapper", m.info.mapper},
         {"bpm", m.info.bpm ? json(*m.info.bpm) : json(nullptr)},
         {"length", m.info.length ? json(*m.info.length) : json(nullptr)},
         {"difficulties", difficulties},
         {"hash", m.hash},
         {"bytes", m.bytes},
         {"modified", m.modified},
         {"cover", !m.cover.empty()}};
  // "broken" and "problem" are present only when they apply, so a reader must take a missing key
  // as "nothing wrong".
  if (m.broken) j["broken"] = true;
  if (!m.problem.empty()) j["problem"] = m.problem;
  return j;
}

// Runs a change of the headset's maps; its failures become ApiError(500, `code`) with the
// headset's words.
template <typename Change>
auto changing(const char* code, const char* timed_out, Change&& change) {
  // The handlers are tried from top to bottom, so the two adb cases must stay above the general
  // std::runtime_error. A timeout gets the caller's fixed text, an adb that could not be started
  // passes on unchanged, and what is no std::runtime_error is not caught here.
  try {
    return change();
  } catch (const AdbTimeout&) {
    throw ApiError(500, code, timed_out);
  } catch (const AdbStartError&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw ApiError(500, code, e.what());
  }
}

// Folder names go out as ids, the same form folder_named accepts, so the page can send them back
// as they are.
json ids_of(const std::vector<std::string>& folders) {
  json out = json::array();
  for (const auto& f : folders) out.push_back(folder_id(f));
  return out;
}

}  // namespace

std::string ready_target(const HeadsetBridge& bridge) {
  // The state is checked before the target is looked for, so a device that is not ready is refused
  // with the code of its state and "no_mods" is said only of one that is.
  if (auto state = bridge.device_state(); state != DeviceState::ok) {
    throw ApiError(400, state_code(state));
  }
  auto target = bridge.find_target();
  if (!target) throw ApiError(400, "no_mods");
  return *target;
}

// The listing is complete before the status is set, so a failure of ready_target or of the listing
// can still become an error reply. The pieces are written later, after this function has returned,
// which is why the provider shares ownership of the listing instead of referring to a local.
void list_maps(MapCatalog& maps, const HeadsetBridge& bridge, httplib::Response& res) {
  std::shared_ptr<const MapListing> listing =
      std::make_shared<const MapListing>(maps.list(bridge, ready_target(bridge)));
  // What reading the changed folders took goes back to the system.
  return_freed_memory();
  // Written a few maps at a time, never as one document: its text is as json_text would give
  // {"free_bytes": ..., "maps": [...]}.
  constexpr size_t MAPS_PER_PIECE = 64;
  res.status = 200;
  res.set_chunked_content_provider(
      "application/json",
      [listing, next = size_t{0}, started = false](size_t, httplib::DataSink& sink) mutable {
        std::string piece;
        if (!started) {
          const json free = listing->free_bytes ? json(*listing->free_bytes) : json(nullptr);
          piece = "{\"free_bytes\":" + json_text(free) + ",\"maps\":[";
          started = true;
        }
        const size_t end = std::min(listing->maps.size(), next + MAPS_PER_PIECE);
        for (; next < end; ++next) {
          // The comma depends on the index in the whole listing, not in the piece, so map 64 at
          // the start of the second piece is still separated from map 63.
          if (next > 0) piece += ',';
          piece += json_text(map_json(*listing->maps[next]));
        }
        const bool last = next == listing->maps.size();
        if (last) piece += "]}";
        // A failed write means the client is gone; returning false ends the reply.
        if (!sink.write(piece.data(), piece.size())) return false;
        if (last) {
          // After done() the provider is not called again, so the listing it reads may be
          // released.
          sink.done();
          // The listing goes, and what the reply took back to the system.
          listing.reset();
          return_freed_memory();
        }
        return true;
      });
}

void map_cover(MapCatalog& maps, const HeadsetBridge& bridge, const std::string& id,
               httplib::Response& res) {
  const std::string folder = folder_named(id);
  const std::string target = ready_target(bridge);
  // A folder that no listing has seen yet (the page lists first) is looked for once.
  if (!maps.seen(bridge, target, folder)) maps.list(bridge, target);
  auto cover = maps.cover(bridge, target, folder);
  if (!cover) throw ApiError(404, "not_found");
  res.status = 200;
  // With "no-cache" a browser may store the image but must ask again before using it, since the
  // same address can later stand for a changed cover.
  res.set_header("Cache-Control", "no-cache");
  res.set_content(cover->bytes, cover->content_type);
}

void delete_map(MapCatalog& maps, const HeadsetBridge& bridge, const std::string& id,
                httplib::Response& res) {
  const std::string folder = folder_named(id);
  const std::string target = ready_target(bridge);
  // Only the removal runs inside changing; ready_target stays outside so that its refusals keep
  // their own codes. This removal goes through the catalog and its reply has no token, unlike that
  // of remove_maps.
  const bool removed = changing("delete_failed", "adb remove timed out",
                                [&] { return maps.remove(bridge, target, folder); });
  if (!removed) throw ApiError(404, "not_found");
  reply_json(res, 200, {{"ok", true}});
}

void remove_maps(MapRemovals& removals, const HeadsetBridge& bridge, const std::string& body,
                 httplib::Response& res) {
  // Parsing without exceptions yields a discarded value for bad JSON, which is no object and so
  // ends in the same refusal as a missing list. The key must be known to exist before it is read,
  // because operator[] on a const object does not add it.
  const json doc = json::parse(body, nullptr, false);
  const json* ids = doc.is_object() && doc.contains("folders") ? &doc["folders"] : nullptr;
  if (!ids || !ids->is_array() || ids->empty()) {
    throw ApiError(400, "bad_request", "folders is no list of map folders");
  }
  std::vector<std::string> folders;
  // All ids are decoded before the headset is touched, so one bad id refuses the whole request and
  // nothing is moved. Repeats are dropped after decoding and the first mention keeps its place: a,
  // b, a becomes a, b.
  for (const auto& id : *ids) {
    if (!id.is_string()) throw ApiError(400, "bad_name");
    std::string f = folder_named(id.get<std::string>());
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
  }
  const std::string target = ready_target(bridge);
  const RemovalOutcome out = changing("delete_failed", "adb remove timed out",
                                      [&] { return removals.remove(bridge, target, folders); });
  json reply{{"removed", ids_of(out.removed)},
             {"missing", ids_of(out.missing)},
             {"keep_seconds", removals.keep().count() / 1000}};
  // Without a token there is nothing to hand to undo_removal, so the key is left out.
  if (!out.token.empty()) reply["token"] = out.token;
  reply_json(res, 200, reply);
}

void undo_removal(MapRemovals& removals, const std::string& token, httplib::Response& res) {
  const auto out =
      changing("undo_failed", "adb undo timed out", [&] { return removals.undo(token); });
  // No outcome for the token is answered with 404, apart from a failed undo, which changing has
  // already turned into a 500.
  if (!out) throw ApiError(404, "undo_expired");
  json restored = json::array();
  for (const auto& b : out->restored) {
    // Both the folder asked for and the one it has now are given, so the page can tell when they
    // differ.
    restored.push_back({{"folder", folder_id(b.folder)}, {"now", folder_id(b.now)}});
  }
  reply_json(res, 200, {{"restored", restored}, {"lost", ids_of(out->lost)}});
}

}  // namespace vxp
