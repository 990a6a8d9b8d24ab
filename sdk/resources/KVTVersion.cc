/*
 * Parses dotted text into four 64-bit integers, then compares, packs and prints them. Parsing
 * alternates ScanInteger and ScanFullStop over one position, which each moves only on success, and
 * components not reached stay 0. Comparison and equality use the full 64-bit values, while the
 * packed and printed forms narrow them, so unequal versions can share a hash or a string.
 */
#include "sdk/resources/KVTVersion.h"

#include "corelib/strings/str_format.h"

#include <cctype>
#include <limits>

constinit const platform::foundation::ObjectClass KVTVersion::kClass{
    "KVTVersion", &platform::foundation::Object::kClass};

namespace {

// Reads an optionally signed decimal integer at `*pos`, skipping leading white space as the
// platform's scanner does; an integer beyond 64 bits saturates. False (nothing consumed) when
// there is no integer.
bool ScanInteger(std::string_view text, size_t* pos, int64_t* out) {
  size_t i = *pos;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // A digit must follow the sign directly, so "- 5" fails; `*pos` is still untouched here, so the
  // sign is not consumed either.
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  int64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    // Tested before multiplying, because signed overflow is undefined. At 922337203685477580 a
    // further 7 still fits, giving the 64-bit maximum, while an 8 sets the flag. The loop then
    // keeps going without adding, so that the position ends after the whole number.
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
  }
  if (overflow) {
    // The lowest 64-bit value, written out in digits, also comes through here, since its magnitude
    // is one above the maximum; saturating gives exactly that value.
    value = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  } else if (negative) {
    value = -value;
  }
  *out = value;
  *pos = i;
  return true;
}

bool ScanFullStop(std::string_view text, size_t* pos) {
  size_t i = *pos;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i >= text.size() || text[i] != '.') return false;
  *pos = i + 1;
  return true;
}

}  // namespace

std::shared_ptr<KVTVersion> KVTVersion::versionWithString(std::optional<std::string_view> text) {
  auto version = std::make_shared<KVTVersion>();
  version->setWithVersionString(text);
  return version;
}

void KVTVersion::setWithVersionString(std::optional<std::string_view> text) {
  // Cleared before any return, so a short or null text leaves no component of an earlier version
  // behind.
  components_ = {0, 0, 0, 0};
  if (!text) return;
  size_t pos = 0;
  for (size_t i = 0; i < components_.size(); ++i) {
    // A full stop is required before every component but the first. "2.3.x" stores 2 and 3, takes
    // the second full stop, then stops at the x with the last two still 0. Text after a fourth
    // component is not looked at.
    if (i > 0 && !ScanFullStop(*text, &pos)) return;
    if (!ScanInteger(*text, &pos, &components_[i])) return;
  }
}

int64_t KVTVersion::componentAtIndex(size_t index) const {
  return index < components_.size() ? components_[index] : 0;
}

KVTVersion::ComparisonResult KVTVersion::compareVersion(const KVTVersion& other,
                                                        size_t count) const {
  for (size_t i = 0; i < count && i < components_.size(); ++i) {
    if (components_[i] < other.components_[i]) return kOrderedAscending;
    if (components_[i] > other.components_[i]) return kOrderedDescending;
  }
  return kOrderedSame;
}

int32_t KVTVersion::int32Value() const {
  // Unsigned arithmetic lets the major's high bits fall off the top. A major from 128 to 255 makes
  // the result negative, and 256 contributes nothing.
  const uint32_t packed = (static_cast<uint32_t>(components_[0]) << 24) |
                          ((static_cast<uint32_t>(components_[1]) & 0xFF) << 16) |
                          ((static_cast<uint32_t>(components_[2]) & 0xFF) << 8) |
                          (static_cast<uint32_t>(components_[3]) & 0xFF);
  return static_cast<int32_t>(packed);
}

std::string KVTVersion::stringValue() const {
  // The components print as 32-bit integers, as the packed form counts them.
  return KVTx_corex::StrFormat("%d.%d.%d.%d", static_cast<int>(components_[0]),
                               static_cast<int>(components_[1]), static_cast<int>(components_[2]),
                               static_cast<int>(components_[3]));
}

bool KVTVersion::didCrossBoundaryVersion(const KVTVersion& boundary,
                                         const KVTVersion& prior) const {
  if (boundary.majorComponent() == 0) return false;
  // Strict on the prior side and inclusive on this one, so a rising run of upgrades crosses a
  // boundary once: 2.9 to 3.0 crosses 3.0, and 3.0 to 3.1 does not.
  return prior.compare(boundary) == kOrderedAscending &&
         boundary.compare(*this) != kOrderedDescending;
}

bool KVTVersion::isEqual(const platform::foundation::Object* other) const {
  // The cast gives null for a null object or one of another class, and both compare unequal.
  const auto* version = dynamic_cast<const KVTVersion*>(other);
  return version != nullptr && version->components_ == components_;
}
