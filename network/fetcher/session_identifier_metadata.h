#pragma once

// Background-session identifiers carry the metadata needed to rebuild their fetcher after a
// relaunch: "<prefix>_<UUID>" optionally followed by "_" and the metadata as one line of
// compact JSON. The identifiers come back from the user defaults file, so they are outside
// input: reading one never crashes or hangs, and anything malformed reads as no metadata.
//
// Values: strings, booleans, numbers (integers as int64, or uint64 above its range; others
// as finite doubles), null, arrays and objects nested at most kMaxMetadataDepth deep.

#include "platform/foundation/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace kvt_session_identifier {

inline constexpr int kMaxMetadataDepth = 32;

// One line of compact JSON (no spaces, control characters escaped); non-finite doubles and
// byte buffers are written as null.
std::string EncodeMetadataJSON(const platform::foundation::Dictionary& metadata);

// The object the text holds (the whole text, nothing but blanks after it); nullopt for
// anything else.
std::optional<platform::foundation::Dictionary> ParseMetadataJSON(std::string_view text);

struct ParsedIdentifier {
  std::string uuid;
  platform::foundation::Dictionary metadata;
};

// Skips to the first "_", takes the text up to the next "_" as the UUID and the rest of the
// line as the metadata; nullopt when any step fails (also when there is no metadata part).
std::optional<ParsedIdentifier> ParseSessionIdentifier(std::string_view identifier);

}  // namespace kvt_session_identifier
