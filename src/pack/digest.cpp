/*
 * Feeds a reader's bytes to libcrypto one buffer at a time and spells the SHA-256 result in hex; a
 * failure on the way throws, so no partial digest is returned.
 */
#include "pack/digest.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace tolbrix::pack {
namespace {

constexpr std::size_t READ_BYTES = std::size_t{64} * 1024;

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The EVP calls passed through here return 1 on success.
void require(int status) {
  if (status != 1) throw std::runtime_error("the SHA-256 digest could not be computed");
}

}  // namespace

std::string sha256Of(tool::ByteReader& bytes) {
  const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!context) throw std::bad_alloc();
  require(EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr));
  bytes.rewind();
  std::vector<char> buffer(READ_BYTES);
  std::uint64_t total = 0;
  for (std::size_t got; (got = bytes.read(buffer.data(), buffer.size())) > 0;) {
    require(EVP_DigestUpdate(context.get(), buffer.data(), got));
    total += got;
  }
  // A read of 0 ends the loop before the expected size too, and the digest would then cover just
  // the start of the file.
  if (total != bytes.size()) throw std::runtime_error("the file became shorter while it was read");
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  require(EVP_DigestFinal_ex(context.get(), digest.data(), &length));
  static constexpr char HEX[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first: the byte 0xA3 adds "a3".
    hex += HEX[digest[i] >> 4];
    hex += HEX[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace tolbrix::pack
