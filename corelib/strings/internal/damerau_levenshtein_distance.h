#pragma once

#include "corelib/strings/string_view.h"

#include <cstdint>

namespace KVTx_corex {
namespace strings_internal {

// The edit distance between two strings counting insertions, deletions, substitutions and
// swaps of adjacent characters (each character taking part in at most one swap), capped:
// any distance above `cutoff` is reported as cutoff + 1. The cutoff is limited to 100, and a
// string longer than 100 characters gives cutoff + 1 at once. Allocates nothing.
uint8_t CappedDamerauLevenshteinDistance(string_view s1, string_view s2, uint8_t cutoff);

}  // namespace strings_internal
}  // namespace KVTx_corex
