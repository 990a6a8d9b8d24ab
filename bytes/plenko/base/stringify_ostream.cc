/*
 * Appends stream output straight to the caller's string, runs through xsputn and single characters
 * through overflow.
 */
#include "bytes/plenko/base/stringify_ostream.h"

namespace KVTx_plenko {

std::streamsize
StringifyOStream<StringStringifySink>::StringStreambuf::xsputn(const char* src,
                                                               std::streamsize length) {
  dest_->append(src, static_cast<size_t>(length));
  return length;
}

StringifyOStream<StringStringifySink>::StringStreambuf::int_type
StringifyOStream<StringStringifySink>::StringStreambuf::overflow(int_type ch) {
  // An eof argument carries no character, and returning eof would signal failure.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  dest_->push_back(traits_type::to_char_type(ch));
  return ch;
}

}  // namespace KVTx_plenko
