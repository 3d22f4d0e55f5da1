/*
 * Runs the headset's preparation beside a listing of the installed maps, and makes that listing
 * again when removals have begun since.
 */
#include "library/prepared_install.h"

#include "library/joined_task.h"

namespace vxp {

PreparedInstall::PreparedInstall(InstallContext& context, const HeadsetBridge& bridge,
                                 std::string target, InstallTurn::Turn turn)
    : context_(context),
      bridge_(bridge),
      target_(std::move(target)),
      turn_(std::move(turn)),
      install_(bridge_, target_, context_.next_install_number()),
      removals_seen_(context_.catalog().removals_begun()) {
  // removals_seen_ was read before this starts, so a removal that begins during the listing is
  // noticed later.
  JoinedTask<MapListing> listing([this] { return context_.catalog().list(bridge_, target_); });
  install_.prepare();
  try {
    listing_ = listing.get();
  } catch (...) {
    // Kept for listing() to raise, since a fresh listing may replace the failed one.
    listing_failed_ = std::current_exception();
  }
}

void PreparedInstall::lend() {
  turn_.idle();
}

bool PreparedInstall::reclaim() {
  return turn_.keep();
}

MapListing& PreparedInstall::listing() {
  MapCatalog& catalog = context_.catalog();
  // Checked again after each listing, as another removal may begin meanwhile.
  while (catalog.removals_begun() != removals_seen_) {
    catalog.wait_for_removals();
    removals_seen_ = catalog.removals_begun();
    listing_failed_ = nullptr;
    listing_ = catalog.list(bridge_, target_);
  }
  if (listing_failed_) std::rethrow_exception(listing_failed_);
  return listing_;
}

}  // namespace vxp
