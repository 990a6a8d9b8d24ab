/*
 * Supplies the defaults for backward writers: no truncation, and long doubles turned into text.
 */
#include "bytes/plenko/bytes/backward_writer.h"

#include "corelib/strings/str_format.h"

#include <cmath>
#include <limits>

namespace KVTx_plenko {

BackwardWriter::~BackwardWriter() = default;

bool BackwardWriter::SupportsTruncate() {
  return false;
}

bool BackwardWriter::Write(long double src) {
  // A NaN prints without its sign.
  if (std::isnan(src)) src = std::numeric_limits<long double>::quiet_NaN();
  // Written as one piece, the text keeps its digits in order.
  return WriteFormatted(KVTx_corex::StrFormat("%g", src));
}

}  // namespace KVTx_plenko
