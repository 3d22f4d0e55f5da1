// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <stdexcept>

#include "base/sha1.h"

namespace vxp {

namespace {

bool ok(NTSTATUS status) {
  // NTSTATUS failures have the top bit set and so are negative; success and informational codes
  // are zero or above.
  return status >= 0;
}

}  // namespace

struct Sha1::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha1::Sha1() : state_(std::make_unique<State>()) {
  if (!ok(BCryptOpenAlgorithmProvider(&state_->alg, BCRYPT_SHA1_ALGORITHM, nullptr, 0)) ||
      !ok(BCryptCreateHash(state_->alg, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    // The destructor does not run after this throw. Only the provider can be open here, since
    // creating the hash was the last step.
    if (state_->alg) BCryptCloseAlgorithmProvider(state_->alg, 0);
    throw std::runtime_error("SHA-1 unavailable");
  }
}

Sha1::~Sha1() {
  // The hash goes before the provider it was created from.
  BCryptDestroyHash(state_->hash);
  BCryptCloseAlgorithmProvider(state_->alg, 0);
}

void Sha1::add(std::string_view bytes) {
  // BCryptHashData takes a ULONG length: large inputs go in pieces.
  constexpr size_t PIECE = 1u << 30;
  // Empty input makes no call at all; 2.5 GiB goes as 1, 1 and 0.5 GiB.
  while (!bytes.empty()) {
    const size_t n = bytes.size() < PIECE ? bytes.size() : PIECE;
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (!ok(BCryptHashData(state_->hash, data, static_cast<ULONG>(n), 0))) {
      throw std::runtime_error("SHA-1 failed");
    }
    bytes.remove_prefix(n);
  }
}

std::string Sha1::hex() {
  // BCryptFinishHash wants the buffer to be exactly the digest's length, 20 bytes for SHA-1.
  unsigned char digest[20];
  if (!ok(BCryptFinishHash(state_->hash, digest, sizeof digest, 0))) {
    throw std::runtime_error("SHA-1 failed");
  }
  return upper_hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace vxp
