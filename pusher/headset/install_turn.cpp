/*
 * Each taking gets a fresh number, and a Turn counts as held just while holder_ still equals its
 * id. Taking over from an idle holder simply overwrites holder_, and the old Turn finds out when
 * it next compares ids under mu_.
 */
#include "headset/install_turn.h"

#include <utility>

namespace vxp {

InstallTurn::Turn InstallTurn::take() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return holder_ == 0 || idle_; });
  // With turn 1 idle, this sets holder_ to 2, so turn 1's held() and keep() then give false.
  holder_ = next_id_++;
  idle_ = false;
  return Turn(this, holder_);
}

std::optional<InstallTurn::Turn> InstallTurn::take_early() {
  std::lock_guard lock(mu_);
  if (holder_ != 0) return std::nullopt;
  holder_ = next_id_++;
  idle_ = false;
  return Turn(this, holder_);
}

InstallTurn::Turn::Turn(Turn&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(std::exchange(other.id_, 0)) {}

InstallTurn::Turn& InstallTurn::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    // The turn held so far must end first, or holder_ would keep its id and block take().
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

InstallTurn::Turn::~Turn() {
  release();
}

bool InstallTurn::Turn::held() const {
  if (!owner_) return false;
  std::lock_guard lock(owner_->mu_);
  return owner_->holder_ == id_;
}

void InstallTurn::Turn::idle() {
  if (!owner_) return;
  std::lock_guard lock(owner_->mu_);
  if (owner_->holder_ != id_) return;
  owner_->idle_ = true;
  owner_->changed_.notify_all();
}

bool InstallTurn::Turn::keep() {
  if (!owner_) return false;
  std::lock_guard lock(owner_->mu_);
  if (owner_->holder_ == id_) {
    owner_->idle_ = false;
    return true;
  }
  owner_ = nullptr;
  id_ = 0;
  return false;
}

void InstallTurn::Turn::release() {
  if (!owner_) return;
  {
    std::lock_guard lock(owner_->mu_);
    // A turn that was passed on must not free its successor's.
    if (owner_->holder_ == id_) {
      owner_->holder_ = 0;
      owner_->idle_ = false;
      owner_->changed_.notify_all();
    }
  }
  owner_ = nullptr;
  id_ = 0;
}

}  // namespace vxp
