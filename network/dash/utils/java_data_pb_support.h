#pragma once

// kvtcore::dash::JavaDataInputPBSupport and JavaDataOutputPBSupport: message blocks inside a
// big-endian stream. A block is a signed 32-bit length L and |L| bytes: the serialised message
// when L >= 0, a zlib or gzip stream that inflates to it when L < 0 (only server replies
// compress; the writer never does).
//
// Both adapters point at a reader or writer they do not own. Running out of bytes throws the
// provider's NotEnoughDataException, as every read does; a block that does not inflate or parse
// is consumed and answered with null and an error.

#include "platform_messages/zrc_object.h"

#include <cstddef>
#include <memory>
#include <optional>

class KVTx_ZRCExtensionRegistry;
class KVTx_ZRCMessage;
struct ZRCClass;
namespace platform::foundation {
class Data;
class Error;
}  // namespace platform::foundation

namespace kvtcore::utils {
class JavaDataInput;
class JavaDataOutput;
}  // namespace kvtcore::utils

namespace kvtcore::dash {

class JavaDataInputPBSupport {
 public:
  // A compressed block that would inflate past `maxInflatedBytes` fails like one that does not
  // inflate (the DASH reply reader passes its reply limit).
  explicit JavaDataInputPBSupport(utils::JavaDataInput* input,
                                  size_t maxInflatedBytes = kDefaultMaxInflatedBytes)
      : input_(input), maxInflatedBytes_(maxInflatedBytes) {}

  // The block's message bytes (inflated when compressed), or null with the inflation error.
  std::shared_ptr<platform::foundation::Data>
  DataForSubdata(std::optional<platform::foundation::Error>* error);
  // A message of `messageClass` parsed from the next block with `registry` (may be null).
  ZRCRef<KVTx_ZRCMessage> ReadProtocolBufferOfClass(const ZRCClass* messageClass,
                                                    const KVTx_ZRCExtensionRegistry* registry,
                                                    std::optional<platform::foundation::Error>* error);
  // Reads the length and skips the block without inflating it.
  void SkipSubdata();

 private:
  static constexpr size_t kDefaultMaxInflatedBytes = size_t{256} << 20;

  utils::JavaDataInput* input_;
  size_t maxInflatedBytes_;
};

class JavaDataOutputPBSupport {
 public:
  explicit JavaDataOutputPBSupport(utils::JavaDataOutput* output) : output_(output) {}

  // The serialised length as L, then the bytes.
  void WriteProtocolBuffer(const KVTx_ZRCMessage& message);

 private:
  utils::JavaDataOutput* output_;
};

}  // namespace kvtcore::dash
