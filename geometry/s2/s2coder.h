#pragma once

// The interface of the binary coders of geometry values.

#include "geometry/s2/s2error.h"
#include "util/coding/coder.h"

namespace s2coding {

template <typename T>
class KVTx_S2Coder {
 public:
  virtual ~KVTx_S2Coder() = default;
  // Appends the encoding of `value`, growing the encoder as needed.
  virtual void Encode(KVTx_Encoder& encoder, const T& value) const = 0;
  // Reads one value; on failure returns false and describes it in `error`.
  virtual bool Decode(Decoder& decoder, T& value, S2Error& error) const = 0;
};

}  // namespace s2coding
