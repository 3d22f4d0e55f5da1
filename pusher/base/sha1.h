// Incremental SHA-1 with the digest as upper-case hex, on the platform's own crypto library.
// One object per thread: not shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vxp {

class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;
  void add(std::string_view bytes);
  // The digest of everything added; call once, last.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Upper-case hex of `bytes`.
std::string upper_hex(std::string_view bytes);

}  // namespace vxp
