#pragma once

namespace KVTx_corex {
namespace debugging_internal {

struct DecodeRustPunycodeOptions {
  const char* punycode_begin;
  const char* punycode_end;
  char* out_begin;
  char* out_end;
};

// Decodes a Punycode identifier of a Rust symbol ('_' in place of the usual '-' delimiter)
// into UTF-8 in [out_begin, out_end) and returns a pointer to the terminator written after
// it, or null when the text is malformed, decodes to an invalid code point, would hold more
// than 256 code points, or does not fit together with its terminator.
char* DecodeRustPunycode(DecodeRustPunycodeOptions options);

}  // namespace debugging_internal
}  // namespace KVTx_corex
