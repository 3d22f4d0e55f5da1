/*
 * Sorts each link into map keys, playlist addresses or refusals, and gives all three lists to the
 * page in one go. Links are parsed before the mutex is taken, which guards only the lists.
 */
#include "server/site_links.h"

#include "library/playlist_url.h"
#include "site/one_click.h"

namespace vxp {

namespace {

// A refused link is shown, not used: a bounded, printable copy of it.
std::string shown(const std::string& link) {
  std::string out;
  // The cast matters where char is signed: UTF-8 bytes would be negative there and turn into '?'.
  for (char c : link.substr(0, 100)) {
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  }
  return link.size() > 100 ? out + "…" : out;
}

}  // namespace

bool SiteLinks::add(const std::string& link) {
  const auto key = one_click_key(link);
  const auto playlist = playlist_link_url(link);
  std::lock_guard<std::mutex> lock(mu_);
  if (key && waiting_.keys.size() < MAX_WAITING) {
    waiting_.keys.push_back(*key);
    return true;
  }
  if (playlist && waiting_.playlists.size() < MAX_WAITING) {
    waiting_.playlists.push_back(*playlist);
    return true;
  }
  if (waiting_.refused.size() < MAX_WAITING) waiting_.refused.push_back(shown(link));
  return false;
}

WaitingLinks SiteLinks::take() {
  std::lock_guard<std::mutex> lock(mu_);
  WaitingLinks out = std::move(waiting_);
  // A moved-from value is unspecified, so the lists are emptied explicitly.
  waiting_ = {};
  return out;
}

}  // namespace vxp
