/*
 * Takes the maps unpacked from one archive and puts them on the headset, from examining their
 * files to the final move. install_map_file orders the early stages and hands over to
 * finish_install, which walks the maps and calls install_one for those it tries. They share the
 * listing held by `prepared`: note_installed rewrites it after a successful install, so a later
 * map of a pack is planned against what the earlier ones left. Failures travel as InstallFailure,
 * and finish_install decides whether one ends the run, becomes an outcome or also holds back the
 * rest.
 */
#include "library/map_install.h"

#include <cctype>
#include <cstdio>

#include "base/text.h"
#include "headset/map_copy.h"
#include "library/install_failure.h"
#include "library/install_plan.h"
#include "library/uploaded_map.h"

namespace vxp {

namespace {

// As the page writes sizes: decimal units, as file managers show them.
std::string format_size(uint64_t bytes) {
  if (bytes < 1000) return bytes == 1 ? "1 byte" : std::to_string(bytes) + " bytes";
  const char* units[] = {"kB", "MB", "GB"};
  double value = static_cast<double>(bytes) / 1000;
  size_t unit = 0;
  // The limit is 999.95 and not 1000 because "%.1f" rounds up from there: 999,950 bytes would
  // print as "1000.0 kB" but become "1.0 MB", while 999,949 stay "999.9 kB". GB is the last unit,
  // so larger values just grow, as in "1500.0 GB".
  while (unit < 2 && value >= 999.95) {
    value /= 1000;
    ++unit;
  }
  char out[32];
  std::snprintf(out, sizeof out, "%.1f %s", value, units[unit]);
  return out;
}

// Publishes the install's phase while it has the headset's turn; idle again when it ends.
class ProgressScope {
 public:
  ProgressScope(InstallProgress& p, std::string serial) : p_(p) { p_.begin(std::move(serial)); }
  ~ProgressScope() { p_.end(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  InstallProgress& p_;
};

// The listing as it stands once `map` went in as `plan` says: the next map of a pack is
// planned among it.
void note_installed(MapListing& listing, const InstallPlan& plan, const UploadedMap& map) {
  // `plan.old` points into the listing: the erase may free the map it names.
  const std::optional<std::string> old_folder =
      plan.old ? std::optional<std::string>(plan.old->folder) : std::nullopt;
  // Drops whatever the new map took the place of: an entry under the same folder name in any
  // letter case, and the old folder when the map went in under another name. With no old folder
  // the second comparison is against an empty optional, which equals no name.
  std::erase_if(listing.maps, [&](const SharedMap& m) {
    return same_ignoring_case(m->folder, plan.folder) || m->folder == old_folder;
  });
  InstalledMap now;
  now.folder = plan.folder;
  now.info = map.info;
  now.hash = map.hash;
  // Only files directly in the map's folder are listed; a name such as "sub/a.ogg" is passed over.
  for (const auto& [name, size] : map.sizes) {
    if (name.find('/') == std::string::npos) now.files.emplace_back(name, size);
  }
  sort_file_sizes(now.files);
  listing.maps.insert(listing.maps.begin(), std::make_shared<const InstalledMap>(std::move(now)));
}

// One map checked, planned among `listing`, copied and moved into place.
InstallOutcome install_one(InstallContext& context, const HeadsetBridge& bridge,
                           PreparedInstall& prepared, const ExtractedMap& map, MapListing& listing,
                           const InstallChoices& choices, std::string& title) {
  InstallProgress& progress = context.progress();
  const auto check_cancel = [&] {
    if (choices.job) choices.job->check();
  };
  check_cancel();
  const FolderFiles files = list_folder_files(map.folder);
  UploadedMap uploaded = examine(map.folder);
  // Written to the caller's variable before anything below can refuse the map, so a failed outcome
  // in a pack still carries the song's title.
  title = uploaded.info.title;
  // Must be filled before the caller's check, which receives `uploaded`, and before
  // note_installed, which builds the listing's file sizes from it.
  uploaded.sizes = files.sizes;
  progress.set_title(uploaded.info.title);
  if (choices.check) choices.check(map.folder, uploaded);
  const InstallPlan plan = plan_install(listing, uploaded, choices.name.value_or(map.name),
                                        choices.replace, choices.new_version);
  // Returns before the space check and the copy; the listing needs no change as the map is already
  // in it.
  if (plan.kind == InstallPlan::Kind::already_installed) return {plan.folder, true, false, false};
  if (plan.kind == InstallPlan::Kind::no_such_folder) throw InstallFailure(404, "not_found");
  if (plan.kind == InstallPlan::Kind::new_version) {
    InstallFailure offer(409, "new_version",
                         "“" + plan.old->folder + "” holds an earlier version of this song");
    offer.folder = plan.old->folder;
    throw offer;
  }
  if (choices.replace && choices.check_replace) choices.check_replace(*plan.old);

  HeadsetInstall& install = prepared.install();
  // A false answer from fits must mean that the free space is known, since the message
  // dereferences it.
  if (!install.fits(files.total)) {
    throw InstallFailure(
        400, "no_space",
        format_size(files.total) + " needed, " + format_size(*install.free_space()) + " free");
  }

  // Copy into the staging folder, then swap it into place.
  check_cancel();
  progress.set("copying", plan.folder, 0, files.total);
  try {
    // The job's flag goes to the copy alone. Nothing looks at it once move_into_place has begun,
    // so a cancel cannot leave the swap half done.
    install.copy(
        map.folder, files, context.options().copy,
        [&](uint64_t done, uint64_t) { progress.set_done(done); },
        choices.job ? &choices.job->flag() : nullptr);
    progress.set("moving", plan.folder, files.total, files.total);
    // Held to the end of the try block, so the catalog counts the folder as moving until the new
    // map has been remembered too.
    const auto moving = context.catalog().moving(bridge, prepared.target(), plan.folder);
    // The map counts as installed even when this returns nothing; the catalog then just has
    // nothing to remember.
    if (auto placed = install.move_into_place(plan.folder)) {
      context.catalog().remember(bridge, prepared.target(), plan.folder, *placed, uploaded.info,
                                 uploaded.hash);
    }
  } catch (const InstallCancelled& e) {
    // The words of a clean-up that failed, when it did.
    const std::string text = e.what();
    throw InstallFailure(409, "cancelled",
                         text == "cancelled" ? std::nullopt : std::optional<std::string>(text));
  } catch (const InstallError& e) {
    throw InstallFailure(500, e.headset_lost ? "headset_lost" : "push_failed", e.what(), e.details);
  }
  const InstallOutcome outcome{plan.folder, false, plan.kind == InstallPlan::Kind::replace,
                               plan.kind == InstallPlan::Kind::repair};
  note_installed(listing, plan, uploaded);
  return outcome;
}

}  // namespace

// The length test keeps substr in range, and a bare ".zip" passes. The cast to unsigned char is
// needed because tolower is undefined for negative values, which bytes of non-ASCII names can be.
bool is_zip_name(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".zip";
}

std::vector<MapOutcome> finish_install(InstallContext& context, const HeadsetBridge& bridge,
                                       PreparedInstall& prepared, MapWorkspace& work,
                                       const InstallChoices& choices) {
  ProgressScope publish(context.progress(), bridge.serial().value_or(""));
  if (choices.job) choices.job->check();
  std::vector<ExtractedMap> maps = work.unpacked();
  if (choices.first_map_only) maps.resize(1);
  MapListing& listing = prepared.listing();
  std::vector<MapOutcome> outcomes;
  std::optional<std::string> copy_failed;  // the map whose copy failed: the rest wait
  for (const ExtractedMap& map : maps) {
    MapOutcome& out = outcomes.emplace_back();
    if (maps.size() > 1) {
      // u8string gives UTF-8 on every host, while string() would use the native narrow encoding on
      // Windows. Its characters are char8_t in C++20, hence the copy by range.
      const std::u8string folder = map.folder.filename().u8string();
      out.source.assign(folder.begin(), folder.end());
    }
    // With maps A, B and C where the copy of B fails, A stays installed, B reports its own failure
    // and C gets this one, without the headset being tried again.
    if (copy_failed) {
      out.failure = InstallFailure(
          500, "push_failed", "not copied: the copy of “" + *copy_failed + "” failed before it");
      continue;
    }
    // The maps before this one may have used up space. The current outcome is already in the
    // vector, so a size of 1 means the first map, which needs no recount.
    if (outcomes.size() > 1) prepared.install().recount_free_space();
    try {
      out.installed = install_one(context, bridge, prepared, map, listing, choices, out.title);
    } catch (const InstallFailure& e) {
      if (maps.size() == 1 || e.code == "cancelled") throw;  // a cancel stops the pack
      out.failure = e;
      // Only failures of the copy or move stop the rest. After "no_space", say, the next map is
      // still tried, as it may be smaller.
      if (e.code == "push_failed" || e.code == "headset_lost") copy_failed = out.source;
    }
  }
  return outcomes;
}

std::vector<MapOutcome> install_map_file(InstallContext& context, const HeadsetBridge& bridge,
                                         const std::string& file_name, const SaveArchive& save_as,
                                         const InstallChoices& choices) {
  if (!is_zip_name(file_name)) throw InstallFailure(400, "not_zip");
  // Made before the workspace, so the headset checks can go on while the archive is saved and
  // unpacked. ready_target comes before check_saved to let a headset problem be reported ahead of
  // a host one.
  HeadsetPreflight preflight(context, bridge);
  MapWorkspace work(context.options().temp_dir, save_as, file_name);
  preflight.ready_target(HeadsetPreflight::Clock::now());
  work.check_saved();
  const auto prepared = preflight.prepared();
  return finish_install(context, bridge, *prepared, work, choices);
}

}  // namespace vxp
