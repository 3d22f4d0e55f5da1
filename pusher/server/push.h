// POST /api/push: installs one uploaded map archive on the headset.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vxp {

class DeviceHint;
class HeadsetBridge;
class InstallProgress;
class MapCatalog;
class SpoolFile;
struct InstalledMap;
struct MapInfo;
struct ServiceOptions;

// What a caller adds to an install: its own folder name, a check of the unpacked map before
// anything on the headset changes, and a folder to put the map in place of. The checks throw
// ApiError to refuse.
struct InstallChoices {
  std::optional<std::string> name;  // a clean folder name (clean_name), in place of the archive's
  std::function<void(const std::filesystem::path& folder, const MapInfo& info,
                     const std::string& hash)>
      check;
  std::optional<std::string> replace;  // an installed folder; ApiError 404 when there is none
  std::function<void(const InstalledMap& old)> check_replace;
};

// One install of a map archive that arrives as a file (an upload, a download): the headset is
// asked about and the install prepared while it arrives (arriving()), and finish() installs it
// once it is whole, through the same checks, staging and move as every install, answering as
// POST /api/push does. One per request, used from one thread; the destructor waits for what
// arriving() started.
class ArchiveInstall {
 public:
  ArchiveInstall(const ServiceOptions& options, const HeadsetBridge& bridge, MapCatalog& maps,
                 InstallProgress& progress, DeviceHint& hint);
  ~ArchiveInstall();
  ArchiveInstall(const ArchiveInstall&) = delete;
  ArchiveInstall& operator=(const ArchiveInstall&) = delete;

  // The archive has begun to arrive: the headset checks start beside it (once).
  void arriving();
  // Installs the archive in `file`, whose name as the user knows it is `filename`. Throws
  // ApiError as push() does.
  nlohmann::json finish(std::unique_ptr<SpoolFile> file, const std::string& filename,
                        const InstallChoices& choices = {});

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The folder for work folders and spool files.
std::filesystem::path temp_folder(const ServiceOptions& options);

// Reads the multipart upload (file part "map") through `reader`, installs it and returns the
// reply's body, telling `progress` what it does while it has the headset. Refusals and failed
// device commands are thrown as ApiError; any other exception becomes the generic 500. `maps`
// tells which maps are installed already; `hint` keeps the device last found ready.
nlohmann::json push(const ServiceOptions& options, const HeadsetBridge& bridge, MapCatalog& maps,
                    InstallProgress& progress, DeviceHint& hint, const httplib::Request& req,
                    const httplib::ContentReader& reader);

}  // namespace vxp
