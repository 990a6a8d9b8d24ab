#pragma once

// Identifiers of map features (places, roads, buildings): the cell of the spatial index that
// owns the feature and the feature's fingerprint, as a plain value.
//
// A cell of 0 means only the fingerprint is known; a cell of all ones (with fingerprint 0) is
// the invalid identifier, which every parse failure gives. Texts, URLs and archives come from
// outside the process: a malformed one gives the invalid identifier, never a crash.
//
// Text forms:
//   display and requests  "0x<cell>:0x<fprint>" (lower-case hexadecimal, no padding)
//   server requests       the fingerprint in decimal when the cell is 0, else the display form
//   parsed                "0x<cell>:0x<fprint>", "0x<fprint>", "<number>,<number>,<fprint>"
//                         or "<fprint>" in decimal, each up to the end; leading white space is
//                         skipped before each part and trailing white space ignored. Numbers
//                         too large for 64 bits read as the largest value.
//
// Thread safety: stateless functions on values.

#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <string>
#include <string_view>

class GSFeatureIdProto;
class KVTx_ZJTTSHFeatureId;

namespace platform::foundation {
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace platform::foundation

struct KVTFeatureID {
  uint64_t cellID;
  uint64_t fprint;
};

inline constexpr KVTFeatureID kKVTFeatureIDInvalid = {~uint64_t{0}, 0};

// --- Construction

inline KVTFeatureID KVTFeatureIDMake(uint64_t cellID, uint64_t fprint) {
  return {cellID, fprint};
}
inline KVTFeatureID KVTFeatureIDMakeFromFprint(uint64_t fprint) {
  return {0, fprint};
}
// The message's cell and fingerprint; invalid for no message.
KVTFeatureID KVTFeatureIDMakeFromProto(const KVTx_ZJTTSHFeatureId* message);
KVTFeatureID KVTFeatureIDMakeFromGSProto(const GSFeatureIdProto* message);
// One of the parsed text forms above; invalid for anything else, the empty string included.
KVTFeatureID KVTFeatureIDMakeFromString(std::string_view string);
// The value of the URL's first "ftid" query item, or else of its last "cid" item, parsed as
// text; invalid without either, or when the string is not a URL.
KVTFeatureID KVTFeatureIDMakeFromURLString(std::string_view string);
// True when the whole string is "0x" followed by hexadecimal digits; the number goes to `out`.
bool KVTFingerprintOrCellIDFromHexString(std::string_view string, uint64_t* out);

// --- Conversion

// New messages with the cell and fingerprint; null for the invalid identifier.
ZRCRef<KVTx_ZJTTSHFeatureId> KVTFeatureIDToProto(KVTFeatureID id);
ZRCRef<GSFeatureIdProto> KVTFeatureIDToGSProto(KVTFeatureID id);
// "" for the invalid identifier.
std::string KVTFeatureIDToString(KVTFeatureID id);
std::string KVTFeatureIDToServerString(KVTFeatureID id);
std::string KVTFingerprintToString(uint64_t fprint);

// --- Tests

inline bool KVTFeatureIDIsValid(KVTFeatureID id) {
  return id.cellID != ~uint64_t{0};
}
inline bool KVTFeatureIDHasFprint(KVTFeatureID id) {
  return KVTFeatureIDIsValid(id) && id.fprint != 0;
}
inline bool KVTFeatureIDHasCellID(KVTFeatureID id) {
  return id.cellID != 0 && KVTFeatureIDIsValid(id);
}
// Both invalid, or the same cell and fingerprint.
bool KVTFeatureIDsAreIdentical(KVTFeatureID a, KVTFeatureID b);
// The same cell and fingerprint, and valid.
bool KVTFeatureIDsAreValidAndIdentical(KVTFeatureID a, KVTFeatureID b);
// Both invalid, or both valid with the same fingerprint and cells that are equal or where
// either is 0 (a missing cell matches any cell).
bool KVTFeatureIDsAreEqual(KVTFeatureID a, KVTFeatureID b);

// Indoor buildings and levels are named by feature identifiers, compared as above and hashed by
// their fingerprint.
inline bool KVTIndoorIDsAreEqual(KVTFeatureID a, KVTFeatureID b) {
  return KVTFeatureIDsAreEqual(a, b);
}
inline uint64_t KVTIndoorIDHash(KVTFeatureID id) {
  return id.fprint;
}
inline bool KVTIndoorIDIsValid(KVTFeatureID id) {
  return KVTFeatureIDIsValid(id);
}

// --- Hashes (0 for the invalid identifier)

// From the fingerprint alone, so that identifiers equal by KVTFeatureIDsAreEqual hash alike.
uint64_t KVTFeatureIDHash(KVTFeatureID id);
// From the cell and the fingerprint.
uint64_t KVTFeatureIDHashWithCellID(KVTFeatureID id);

// --- Keyed archives: the cell under prefix + "CellID", the fingerprint under prefix + "Fprint"

void KVTFeatureIDEncodeToCoder(KVTFeatureID id, platform::foundation::KeyedArchiver& coder,
                               std::string_view prefix);
bool KVTFeatureIDContainedInCoder(platform::foundation::KeyedUnarchiver& coder,
                                  std::string_view prefix);
// Both values when both keys are there, else the invalid identifier.
KVTFeatureID KVTFeatureIDDecodeFromCoder(platform::foundation::KeyedUnarchiver& coder,
                                         std::string_view prefix);
