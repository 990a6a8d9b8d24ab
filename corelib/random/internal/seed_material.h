#pragma once

// Sources of seed material: the operating system's entropy, an environment variable holding
// web-safe Base64 words, and the build's changelist number; a mix that folds one list of words
// into another; and the process salt.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace random_internal {

// Fills `values` from the operating system's random device. False when the device cannot be
// opened or read (or the span has a null pointer); an empty span needs nothing.
bool ReadSeedMaterialFromOSEntropy(std::span<uint32_t> values);

// Appends the words of the web-safe Base64 value of environment variable `name` (the last
// word zero-filled). False when the name is empty, `values` is null, the variable is unset or
// its value does not decode.
bool ReadSeedMaterialFromEnv(const std::string& name, std::vector<uint32_t>* values);

// Appends the build's changelist number; false when the build has none.
bool ReadSeedMaterialFromBuildData(std::vector<uint32_t>* values);

// Folds every word of `sequence` into every word of `seed_material`.
void MixIntoSeedMaterial(std::span<const uint32_t> sequence, std::span<uint32_t> seed_material);

// The process-wide salt, computed once: the first word of "COREX_RANDOM_SALT_OVERRIDE" when
// it decodes to at least one word, else the build data mixed into a zero word, else one word
// of operating-system entropy; empty when none of these is available.
std::optional<uint32_t> GetSaltMaterial();

}  // namespace random_internal
}  // namespace KVTx_corex
