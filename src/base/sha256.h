#pragma once
// SHA-256 digests, whole or fed piece by piece.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mirel {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
// Lower-case hexadecimal digest.
std::string sha256_hex(std::string_view bytes);

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // Ends this digest; the object starts over afterwards.
  Sha256Digest finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

std::string digest_hex(const Sha256Digest& digest);

}  // namespace mirel
