#pragma once

// kvtcore::utils::JavaDataInput: reads the big-endian framing of the DASH protocol and of the
// kit's cached formats (fixed-width values, varints, strings in modified UTF-8 with a 16-bit
// byte length, counted arrays) from a DataInputProvider.
//
// The reader is a short-lived object over a provider that outlives it; it never checks for the
// end of the data: when bytes run out the provider throws
// DataInputProvider::NotEnoughDataException, after which the stream position is undefined.
// Reading outside input therefore happens inside a try block.
//
// Malformed text is no exception: it is consumed and answered with "no string" (ReadUTF), an
// empty string (ReadUTF8) or -1, after one "Bad UTF 8 String" log line.
//
// Thread safety: one thread at a time, like its provider.

#include "network/dash/utils/data_input_provider.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {
class Data;
}  // namespace platform::foundation

namespace kvtcore::utils {

class JavaDataInput {
 public:
  explicit JavaDataInput(DataInputProvider* provider) : provider_(provider) {}

  DataInputProvider* provider() const { return provider_; }

  uint8_t ReadUnsignedByte() { return provider_->ReadUnsignedByte(); }
  int16_t ReadShort();
  uint16_t ReadUnsignedShort();
  int32_t ReadInt();
  int64_t ReadLong();
  float ReadFloat();
  double ReadDouble();

  // `n` values into `out`.
  void ReadShorts(int16_t* out, size_t n);
  // A varint count, then the values. A negative count is malformed: it throws
  // NotEnoughDataException like a short stream, and nothing is allocated for it.
  std::vector<int16_t> ReadShorts();
  std::vector<uint32_t> ReadUnsignedInts();

  // Base-128, least significant group first. Five bytes make the value (the fifth's upper
  // bits fall off); any further bytes with the continuation bit are read and dropped.
  int32_t ParseVarInt32();
  int32_t ParseZigZag32();

  // A 16-bit byte length, then the text. Malformed text yields none.
  std::optional<std::string> ReadUTF();
  // The same; malformed text yields the empty string.
  std::string ReadUTF8();
  // Converts the next `length` bytes of modified UTF-8 into `buffer` (room for `length`
  // bytes always suffices); answers the UTF-8 length or -1 for malformed text. The bytes are
  // consumed either way.
  int64_t ReadModifiedJavaUTF8AndConvertToUTF8(char* buffer, size_t length);

  // Checks the length against the bytes left before allocating.
  std::shared_ptr<platform::foundation::Data> ReadDataOfLength(size_t n);
  void SkipBytes(size_t n) { provider_->SkipBytes(n); }

 private:
  // A count for a counted array: a varint that must not be negative.
  size_t ReadCount();

  DataInputProvider* provider_;
};

// The modified-UTF-8 conversion on its own: `length` input bytes into `out` (room for
// `length` bytes), answering the output length or -1.
int64_t ConvertModifiedUTF8ToUTF8(const uint8_t* in, size_t length, char* out);

}  // namespace kvtcore::utils
