// The playlists routes: POST /api/playlists (a playlist file, one made from maps, or one at an
// address), GET /api/playlists, GET /api/playlists/<file>, GET /api/playlists/<file>/image and
// DELETE /api/playlists/<file>. Thin handlers: refusals are thrown as ApiError and become
// replies in one place.
#pragma once

#include <httplib.h>

#include <string>

namespace vxp {

class HeadsetBridge;
class MapCatalog;
class PlaylistShelf;
class PlaylistSource;

// The longest body POST /api/playlists reads: a whole playlist file and a form around it.
inline constexpr size_t MAX_PLAYLIST_REQUEST = (10 << 20) + (64 << 10);

// What the playlists routes work with. `source` fetches playlists by address; never null.
struct PlaylistRoutes {
  PlaylistShelf& shelf;
  MapCatalog& maps;
  PlaylistSource* source;
};

void add_playlist(const PlaylistRoutes& r, const HeadsetBridge& bridge, const httplib::Request& req,
                  const httplib::ContentReader& reader, httplib::Response& res);
void list_playlists(const PlaylistRoutes& r, const HeadsetBridge& bridge, httplib::Response& res);
void playlist_download(const PlaylistRoutes& r, const HeadsetBridge& bridge,
                       const std::string& file, httplib::Response& res);
void playlist_image_route(const PlaylistRoutes& r, const HeadsetBridge& bridge,
                          const std::string& file, httplib::Response& res);
void delete_playlist(const PlaylistRoutes& r, const HeadsetBridge& bridge, const std::string& file,
                     httplib::Response& res);

}  // namespace vxp
