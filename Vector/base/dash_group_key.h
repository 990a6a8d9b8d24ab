#pragma once

// kvtcore::vector::DashGroupKey: the dash patterns of one tile's lines as one key, and the
// encoding the dash (and stipple) textures share. A pattern is a list of lengths, alternately
// dash and gap, starting with a dash, each at least 2, at most eight of them; its key packs
// entry k into bits 16k to 16k + 15. Key 0 is the solid line, and every pattern that breaks
// those rules (an entry below 2 or negative, more than eight entries, none at all) gets it.
//
// A group is an ordered set of keys that always holds 0, so its first row is the solid one.
// Each key is one texture row: 255 inside a dash, 0 inside a gap, and two edge texels at the
// start of every dash (63, 127) and every gap (127, 63).
//
// Thread safety: a plain value; the static functions keep no state.

#include <cstdint>
#include <set>
#include <span>

namespace kvtcore::vector {

using DashPatternKey = unsigned __int128;

class DashGroupKey {
 public:
  static constexpr int kMaxPatternEntries = 8;

  // The group {0}.
  DashGroupKey();

  void Insert(std::span<const int16_t> pattern);
  std::set<DashPatternKey>::const_iterator begin() const { return keys_.begin(); }
  std::set<DashPatternKey>::const_iterator end() const { return keys_.end(); }
  size_t size() const { return keys_.size(); }
  // The key's 0-based position in ascending order; 0 for a key not in the group.
  int IndexOfKey(DashPatternKey key) const;

  friend bool operator==(const DashGroupKey& a, const DashGroupKey& b) {
    return a.keys_ == b.keys_;
  }
  // Lexicographic order of the ascending keys (a proper prefix first).
  friend bool operator<(const DashGroupKey& a, const DashGroupKey& b) { return a.keys_ < b.keys_; }

  static DashPatternKey MakeSinglePatternKey(std::span<const int16_t> pattern);
  // Texels of one repetition: the sum over the key's units u of u / 2 + 2; 0 for key 0.
  static int PatternKeyLengthTexels(DashPatternKey key);
  // Writes one row of `width` texels; false (nothing written) for key 0, a unit below 2 at the
  // start, or no width.
  static bool FillRowDataUsingPatternKey(DashPatternKey key, int width, uint8_t* row);

 private:
  std::set<DashPatternKey> keys_;
};

}  // namespace kvtcore::vector
