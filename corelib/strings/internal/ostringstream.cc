/*
 * Passes stream output straight to the target string, runs through xsputn and single characters
 * through overflow; without a target the text is dropped and still reported as written.
 */
#include "corelib/strings/internal/ostringstream.h"

namespace KVTx_corex {
namespace strings_internal {

KVTx_OStringStream::Streambuf::~Streambuf() = default;

std::streamsize KVTx_OStringStream::Streambuf::xsputn(const char* s, std::streamsize n) {
  if (str_ != nullptr && n > 0) str_->append(s, static_cast<size_t>(n));
  return n;
}

KVTx_OStringStream::Streambuf::int_type KVTx_OStringStream::Streambuf::overflow(int_type c) {
  if (str_ != nullptr && !traits_type::eq_int_type(c, traits_type::eof())) {
    str_->push_back(traits_type::to_char_type(c));
  }
  // Anything but eof means success to the stream.
  return 1;
}

}  // namespace strings_internal
}  // namespace KVTx_corex
