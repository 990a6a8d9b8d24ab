#pragma once

// The device token and client instance identifier the kit derives from two strings: the
// SHA-256 digest of the first string's bytes, the second's, then the kit's fixed 19-byte tag
// "KVTClientInstanceV1" (no terminators), and that digest as 64 lower-case hexadecimal digits.
//
// Thread safety: pure functions; any thread.

#include <array>
#include <cstdint>
#include <string>

inline constexpr char kZJCSClientInstanceTag[] = "KVTClientInstanceV1";

// Both arguments are NUL-terminated byte strings; a null pointer reads as the empty string.
std::array<uint8_t, 32> ZJCSComputeUserDeviceToken(const char* a, const char* b);
std::string ZJCSComputeClientInstanceId(const char* a, const char* b);
