#include "server/push.h"

#include <chrono>

#include "base/folder_id.h"
#include "library/headset_preflight.h"
#include "library/install_jobs.h"
#include "library/map_install.h"
#include "library/map_workspace.h"
#include "server/api_error.h"
#include "server/replies.h"
#include "server/upload.h"

namespace vxp {

namespace {

using json = nlohmann::json;

json map_entry(const MapOutcome& map) {
  json entry;
  if (map.installed) {
    const InstallOutcome& outcome = *map.installed;
    // "folder" names the folder as the maps routes do; "name" is for reading.
    entry = {{"ok", true}, {"folder", folder_id(outcome.name)}, {"name", outcome.name}};
    if (outcome.already_installed) entry["already_installed"] = true;
    if (outcome.replaced) entry["replaced"] = true;
    if (outcome.repaired) entry["repaired"] = true;
  } else {
    entry = install_failure_body(*map.failure);
    entry["ok"] = false;
  }
  if (!map.source.empty()) entry["source"] = map.source;
  if (!map.title.empty()) entry["title"] = map.title;
  return entry;
}

}  // namespace

NewVersion new_version_choice(const std::optional<std::string>& answer) {
  if (!answer) return NewVersion::ask;
  if (*answer == "replace") return NewVersion::replace;
  if (*answer == "keep") return NewVersion::keep;
  throw ApiError(400, "bad_request", "new_version is neither replace nor keep");
}

json install_reply(const std::vector<MapOutcome>& maps) {
  // An archive of one map answers as it always has (a failure was thrown as it came).
  if (maps.size() == 1) {
    json body = map_entry(maps.front());
    body.erase("title");
    return body;
  }
  json entries = json::array();
  bool any_in = false;
  for (const MapOutcome& map : maps) {
    entries.push_back(map_entry(map));
    any_in = any_in || map.installed.has_value();
  }
  if (!any_in) {
    const InstallFailure& first = *maps.front().failure;
    json more = entries.front();
    more.erase("error_code");
    more.erase("error");
    more["maps"] = entries;
    throw ApiError(first.status, first.code, first.text, false, std::move(more));
  }
  json body = entries.front();
  body["maps"] = std::move(entries);
  return body;
}

std::string job_of(const httplib::Request& req) {
  if (!req.has_param("job")) return "";
  std::string id = req.get_param_value("job");
  if (!valid_job_id(id)) throw ApiError(400, "bad_job", std::nullopt, true);
  return id;
}

nlohmann::json push(InstallContext& context, size_t max_content_length, const HeadsetBridge& bridge,
                    const httplib::Request& req, const httplib::ContentReader& reader) {
  // 1. The whole upload is read first, into a file nobody can see yet. A body that is no form
  // at all carries no "map" part either. Once the map part's name ends in .zip the headset is
  // asked about and the install prepared while the rest arrives; their outcome counts only
  // after the upload has been checked, so a wrong name or a broken upload still comes first.
  // (Declared before the upload: a refused upload waits for them.)
  if (!req.is_multipart_form_data()) throw ApiError(400, "not_zip", std::nullopt, true);
  const InstallJobs::Entry job(context.jobs(), job_of(req));
  HeadsetPreflight preflight(context, bridge);
  Upload upload = receive_upload(
      reader, context.options().temp_dir, max_content_length,
      [&](const std::string& name) {
        if (is_zip_name(name)) preflight.start_early();
      },
      &job.flag());
  const auto arrived = HeadsetPreflight::Clock::now();
  if (!upload.has_map || !is_zip_name(upload.filename)) throw ApiError(400, "not_zip");
  InstallChoices choices;
  choices.new_version = new_version_choice(upload.new_version);

  // 2. The work folder takes the archive and unpacks it while the headset is asked about.
  MapWorkspace work(
      context.options().temp_dir,
      [&](const auto& as) {
        upload.file->save_as(as);
        upload.file.reset();
      },
      upload.filename);
  upload.file.reset();  // also when the save failed

  // 3. The headset: its state and folder, then the host's space, then the prepared install.
  preflight.ready_target(arrived);
  work.check_saved();
  job.check();
  const auto prepared = preflight.prepared();

  // 4. The map checked, planned among those installed, copied and moved into place.
  choices.job = &job;
  return install_reply(finish_install(context, bridge, *prepared, work, choices));
}

}  // namespace vxp
