// An install on one device's custom-levels folder with the headset's turn, its stale-staging
// sweep, staging removal and free-space question done, and the look at the installed maps that
// ran beside them. A prepared install may lend its turn while it waits for its map (another
// install may then take the turn) and reclaims it before it goes on. One owner, one thread at
// a time; the bridge and the context outlive it.
#pragma once

#include <exception>
#include <string>

#include "headset/install.h"
#include "headset/install_turn.h"
#include "library/install_context.h"
#include "library/map_catalog.h"

namespace vxp {

class PreparedInstall {
 public:
  // Prepares on `target` of the device `bridge` speaks to, holding `turn` until destroyed.
  PreparedInstall(InstallContext& context, const HeadsetBridge& bridge, std::string target,
                  InstallTurn::Turn turn);
  PreparedInstall(const PreparedInstall&) = delete;
  PreparedInstall& operator=(const PreparedInstall&) = delete;

  // Runs nothing on the headset until reclaim(): another install may take the turn meanwhile.
  void lend();
  // Takes a lent turn back: false when another install had it meanwhile, and then what was
  // prepared no longer holds.
  bool reclaim();

  // The maps installed in the folder: as the listing beside the preparation saw them, or, when
  // a removal has begun since, as a listing made once the removals have ended shows them (the
  // map it removed may have been the one now installed again). A failed listing is raised
  // here. The installs made in this turn note their maps in it, so each map after them is
  // planned among them.
  MapListing& listing();

  HeadsetInstall& install() { return install_; }
  const std::string& target() const { return target_; }

 private:
  InstallContext& context_;
  const HeadsetBridge& bridge_;
  const std::string target_;
  InstallTurn::Turn turn_;  // released after the install below is gone
  HeadsetInstall install_;
  uint64_t removals_seen_;  // the catalog's count of removals begun when the listing began
  MapListing listing_;
  std::exception_ptr listing_failed_;
};

}  // namespace vxp
