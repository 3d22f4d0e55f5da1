/*
 * Computes SHA-1 through OpenSSL's EVP interface: the constructor starts the digest, add() feeds
 * it in pieces of any size, and hex() finishes it, so it comes once and last.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "base/sha1.h"

namespace vxp {

struct Sha1::State {
  EVP_MD_CTX* ctx = nullptr;
};

Sha1::Sha1() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha1(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here; freeing
    // null does nothing.
    EVP_MD_CTX_free(state_->ctx);
    throw std::runtime_error("SHA-1 unavailable");
  }
}

Sha1::~Sha1() {
  EVP_MD_CTX_free(state_->ctx);
}

void Sha1::add(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1) {
    throw std::runtime_error("SHA-1 failed");
  }
}

std::string Sha1::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(state_->ctx, digest, &n) != 1) throw std::runtime_error("SHA-1 failed");
  return upper_hex(std::string_view(reinterpret_cast<const char*>(digest), n));
}

}  // namespace vxp
