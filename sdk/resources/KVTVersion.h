#pragma once

// KVTVersion: a dotted version number of up to four components (major.minor.patch.build), with
// ordering, equality, a packed 32-bit form and the test of whether an upgrade crossed a given
// version. Missing or unreadable components are 0: "2.3" and "2.3.x" read as 2.3.0.0.
//
// Thread safety: a version is changed only by setWithVersionString; a version that is no
// longer changed may be read from any thread.

#include "platform/foundation/object.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class KVTVersion : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Ordering results, as the platform's comparisons give them.
  enum ComparisonResult : int { kOrderedAscending = -1, kOrderedSame = 0, kOrderedDescending = 1 };

  // A null text gives 0.0.0.0.
  static std::shared_ptr<KVTVersion> versionWithString(std::optional<std::string_view> text);

  // Clears the components, then reads "major.minor.patch.build" from the start of the text,
  // stopping at the first integer or full stop that is not there.
  void setWithVersionString(std::optional<std::string_view> text);

  // 0 for an index outside 0-3.
  int64_t componentAtIndex(size_t index) const;
  int64_t majorComponent() const { return components_[0]; }
  int64_t minorComponent() const { return components_[1]; }

  // Compares the first `count` components (at most four); the first difference decides.
  ComparisonResult compareVersion(const KVTVersion& other, size_t count) const;
  ComparisonResult compare(const KVTVersion& other) const { return compareVersion(other, 4); }
  ComparisonResult compareMajorMinor(const KVTVersion& other) const {
    return compareVersion(other, 2);
  }
  ComparisonResult compareMajor(const KVTVersion& other) const { return compareVersion(other, 1); }

  // The major component in the top byte, then the low bytes of minor, patch and build.
  int32_t int32Value() const;
  // "major.minor.patch.build".
  std::string stringValue() const;

  // Whether an upgrade from `prior` to this version crossed `boundary`: prior < boundary <=
  // this. A boundary whose major component is 0 is never crossed.
  bool didCrossBoundaryVersion(const KVTVersion& boundary, const KVTVersion& prior) const;

  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override { return static_cast<size_t>(int32Value()); }
  std::string description() const override { return stringValue(); }

 private:
  std::array<int64_t, 4> components_ = {0, 0, 0, 0};
};
