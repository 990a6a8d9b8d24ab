/*
 * Collects seed words from the operating system, the environment and the build, and derives the
 * process salt from the first source that delivers. The readers report failure by returning false,
 * and the two that append leave the vector unchanged in that case. GetSaltMaterial tries the
 * environment, then the build, then the system device, and only the build number passes through
 * the mixing step.
 */
#include "corelib/random/internal/seed_material.h"

#include "corelib/base/raw_logging.h"
#include "corelib/build/build_data.h"
#include "corelib/strings/escaping.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace KVTx_corex {
namespace random_internal {
bool ReadSeedMaterialFromOSEntropy(std::span<uint32_t> values) {
  // Tested before emptiness, so an empty span with a null pointer fails while one with a real
  // pointer succeeds.
  if (values.data() == nullptr) return false;
  if (values.empty()) return true;
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    KVTX_RAW_LOG(ERROR, "Failed to open /dev/urandom.");
    return false;
  }
  uint8_t* buffer = reinterpret_cast<uint8_t*>(values.data());
  size_t remaining = values.size_bytes();
  bool success = true;
  while (remaining > 0) {
    const ssize_t result = read(fd, buffer, remaining);
    if (result < 0 && errno == EINTR) continue;
    // End of file counts as failure, since retrying on zero bytes would loop forever. Words read
    // before a failure stay overwritten.
    if (result <= 0) {
      success = false;
      break;
    }
    buffer += result;
    remaining -= static_cast<size_t>(result);
  }
  close(fd);
  return success;
}

bool ReadSeedMaterialFromEnv(const std::string& name, std::vector<uint32_t>* values) {
  if (name.empty() || values == nullptr) return false;
  const char* const env = std::getenv(name.c_str());
  if (env == nullptr) return false;
  std::string bytes;
  if (!WebSafeBase64Unescape(env, &bytes)) return false;
  // Rounds up to whole words: 5 bytes take 2 words, and the zeros from resize fill the last 3
  // bytes.
  const size_t words = (bytes.size() + sizeof(uint32_t) - 1) / sizeof(uint32_t);
  const size_t old_size = values->size();
  values->resize(old_size + words, 0);
  if (!bytes.empty()) std::memcpy(values->data() + old_size, bytes.data(), bytes.size());
  return true;
}

bool ReadSeedMaterialFromBuildData(std::vector<uint32_t>* values) {
  const int64_t changelist = KVTx_BuildData::ChangelistAsInt();
  if (changelist == -1) return false;
  // Keeps only the low 32 bits of the number.
  values->push_back(static_cast<uint32_t>(changelist));
  return true;
}

void MixIntoSeedMaterial(std::span<const uint32_t> sequence, std::span<uint32_t> seed_material) {
  constexpr uint32_t kInitVal = 0x43b0d7e5;
  constexpr uint32_t kHashMul = 0x931e8875;
  constexpr uint32_t kMixMulL = 0xca01f9dd;
  constexpr uint32_t kMixMulR = 0xb68c08eb;
  uint32_t hash_const = kInitVal;
  for (uint32_t seq_val : sequence) {
    for (uint32_t& elem : seed_material) {
      uint32_t x = seq_val ^ hash_const;
      // The constant changes at each step, so equal sequence words contribute differently by
      // position, and reordering the sequence changes the result.
      hash_const *= kHashMul;
      x *= hash_const;
      x ^= x >> 16;
      uint32_t result = kMixMulL * elem + kMixMulR * x;
      result ^= result >> 16;
      elem = result;
    }
  }
}

std::optional<uint32_t> GetSaltMaterial() {
  // Initialised once, even with concurrent callers; later changes to the environment have no
  // effect, and an empty result is kept as well.
  static const std::optional<uint32_t> salt = []() -> std::optional<uint32_t> {
    // An override that decodes to no bytes at all gives no word, so it counts as absent.
    std::vector<uint32_t> salt_value;
    if (ReadSeedMaterialFromEnv("COREX_RANDOM_SALT_OVERRIDE", &salt_value) && !salt_value.empty()) {
      return salt_value[0];
    }
    salt_value.clear();
    if (ReadSeedMaterialFromBuildData(&salt_value)) {
      uint32_t mixed = 0;
      MixIntoSeedMaterial(salt_value, std::span<uint32_t>(&mixed, 1));
      return mixed;
    }
    uint32_t entropy = 0;
    if (ReadSeedMaterialFromOSEntropy(std::span<uint32_t>(&entropy, 1))) return entropy;
    return std::nullopt;
  }();
  return salt;
}

}  // namespace random_internal
}  // namespace KVTx_corex
