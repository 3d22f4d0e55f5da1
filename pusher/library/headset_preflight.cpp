/*
 * Checks the headset for one install and tries to have the install prepared before the upload
 * ends. run_early bets on the place from expected_place, prepares there beside the real check, and
 * keeps the result only if the two agree. ready_target then settles the check and prepared hands
 * out the install, so they are called in that order, after an optional start_early. done_ carries
 * the outcome from one to the other.
 */
#include "library/headset_preflight.h"

#include "library/install_failure.h"
#include "library/reply_codes.h"

namespace vxp {

HeadsetPreflight::HeadsetPreflight(InstallContext& context, const HeadsetBridge& bridge)
    : context_(context), bridge_(bridge) {}

std::optional<HeadsetPreflight::Place> HeadsetPreflight::expected_place() const {
  std::optional<Place> place;
  if (auto hinted = context_.hint().get()) place = Place{hinted->serial, hinted->target};
  // A device asked for overrides the hint; the hinted folder is kept only when it was found on
  // that same device.
  if (const auto asked = bridge_.serial(); asked && (!place || place->serial != *asked)) {
    return Place{*asked, std::nullopt};
  }
  return place;
}

// The first folder probe changes nothing either: when the device is expected it runs on that
// device beside the device list, and counts only when the list then chooses that very device
// ready.
HeadsetPreflight::Check HeadsetPreflight::check_headset(const std::optional<Place>& expected) {
  DeviceHint& hint = context_.hint();
  JoinedTask<bool> first;
  if (expected) first.start([&] { return bridge_.probe_on(expected->serial, QUEST_PATHS[0]); });
  Check c;
  c.state = bridge_.device_state();
  if (c.state == DeviceState::ok) {
    // Noted before the folder search, so the hint names this device even if the search throws.
    hint.set(bridge_.serial());
    if (first.valid() && bridge_.serial() == expected->serial) {
      c.target = first.get() ? std::optional(QUEST_PATHS[0]) : bridge_.find_target(1);
    } else {
      c.target = bridge_.find_target();
    }
    hint.set(*bridge_.serial(), c.target);
  }
  c.when = Clock::now();
  return c;
}

HeadsetPreflight::Early HeadsetPreflight::run_early() {
  const auto expected = expected_place();
  JoinedTask<std::unique_ptr<PreparedInstall>> ahead;
  if (expected && expected->target) {
    if (auto turn = context_.turn().take_early()) {
      // Held in a member so that it outlives this call, as the install prepared with it may.
      named_.emplace(bridge_.named(expected->serial));
      ahead.start([&, t = std::move(*turn)]() mutable {
        return std::make_unique<PreparedInstall>(context_, *named_, *expected->target,
                                                 std::move(t));
      });
    }
  }
  Early early;
  early.check = check_headset(expected);
  const bool ready = early.check.state == DeviceState::ok && early.check.target;
  if (ahead.valid()) {
    auto guessed = ahead.get();
    // A wrong guess is destroyed at the end of this block, before the turn is asked for again
    // below.
    if (ready && bridge_.serial() == expected->serial && early.check.target == expected->target) {
      early.prepared = std::move(guessed);
    }
  }
  if (ready && !early.prepared) {
    if (auto turn = context_.turn().take_early()) {
      early.prepared = std::make_unique<PreparedInstall>(context_, bridge_, *early.check.target,
                                                         std::move(*turn));
    }
  }
  if (early.prepared) early.prepared->lend();
  return early;
}

void HeadsetPreflight::start_early() {
  if (!early_.valid()) early_.start([this] { return run_early(); });
}

std::string HeadsetPreflight::ready_target(Clock::time_point arrived) {
  const bool started = early_.valid();
  if (started) done_ = early_.get();
  // A map that arrived before the check ended gives a negative age and passes; past check_keeps
  // the check is made anew and the early preparation is dropped with it.
  if (!started || arrived - done_.check.when > context_.options().check_keeps) {
    done_ = Early{check_headset(expected_place()), nullptr};
  }
  if (done_.check.state != DeviceState::ok) {
    throw InstallFailure(400, state_code(done_.check.state));
  }
  if (!done_.check.target) throw InstallFailure(400, "no_mods");
  return *done_.check.target;
}

std::unique_ptr<PreparedInstall> HeadsetPreflight::prepared() {
  std::unique_ptr<PreparedInstall> p = std::move(done_.prepared);
  if (!p || !p->reclaim()) {
    // The early install goes before the turn is waited for. The target below is read unchecked,
    // which holds only after ready_target has returned normally.
    p.reset();
    p = std::make_unique<PreparedInstall>(context_, bridge_, *done_.check.target,
                                          context_.turn().take());
  }
  return p;
}

}  // namespace vxp
