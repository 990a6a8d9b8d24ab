#pragma once

// strings::KVTx_OStringStream: a std::ostream that appends everything written to it straight
// to a caller-owned std::string (no buffer in between); destroying the stream leaves the
// string as it is.
//
//   std::string message;
//   strings::KVTx_OStringStream(&message) << "bad " << 3;

#include "corelib/strings/internal/ostringstream.h"

namespace strings {

using KVTx_OStringStream = KVTx_corex::strings_internal::KVTx_OStringStream;

}  // namespace strings
