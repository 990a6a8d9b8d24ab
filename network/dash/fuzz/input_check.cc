/*
 * Replays one input through the DASH reply reader and aborts the process when one of its checks
 * fails. The first byte chooses a chunk size, the rest goes into a provider in chunks of that
 * size, and a reader over the same provider then takes the version word and the parts in table
 * order. The provider is filled and closed before the first read, so an input that ends early
 * shows up as an exception, which counts as "failed" and not as a fault.
 */
#include "network/dash/fuzz/input_check.h"

#include "network/dash/dash_data_input_provider.h"
#include "network/dash/utils/java_data_input.h"
#include "network/dash/utils/java_data_pb_support.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform_messages/message.h"
#include "schemas/mobile_protocol/client_properties.schema.platform.h"
#include "schemas/photo_places/status.schema.platform.h"

#include <cstdio>
#include <cstdlib>

namespace kvt_dash_fuzz {

namespace checks {

// Aborts instead of returning a result, so a fuzzer or test runner sees a crash; unlike assert, it
// also works in builds that define NDEBUG.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "DASH reply check failed: %s\n", what);
    std::abort();
  }
}

// Reads one message block as a request reads it; false when the stream is no longer usable.
bool ReadBlock(kvtcore::utils::JavaDataInput& input, const ZRCClass* messageClass) {
  kvtcore::dash::JavaDataInputPBSupport blocks(&input, kFuzzReplyLimit);
  std::optional<platform::foundation::Error> error;
  ZRCRef<KVTx_ZRCMessage> message = blocks.ReadProtocolBufferOfClass(messageClass, nullptr, &error);
  // Fails both when neither is given and when both are.
  Require((message == nullptr) == error.has_value(), "a block gives a message or an error");
  if (message != nullptr) {
    Require(message->serializedSize() <= kFuzzReplyLimit, "a message stays within the limit");
  }
  return true;
}

}  // namespace checks

std::string CheckDASHReplyInput(const uint8_t* data, size_t size) {
  if (size < 1) return "failed";
  // Never zero, or the loop below would not advance: byte 0 gives 1, 63 gives 64, 64 gives 1
  // again.
  const size_t chunk = static_cast<size_t>(data[0] % 64) + 1;
  kvtcore::dash::DASHDataInputProvider provider(kFuzzReplyLimit);
  // With 10 bytes and a first byte of 3 the chunk is 4, and the appends are 4, 4 and 1 bytes.
  for (size_t at = 1; at < size; at += chunk) {
    provider.AppendBytes(data + at, std::min(chunk, size - at));
  }
  provider.DoneAdding();
  const size_t received = provider.BytesAdded();
  checks::Require(received <= kFuzzReplyLimit, "no more is kept than the limit");

  struct Part {
    int32_t id;
    const ZRCClass* messageClass;  // null: a user cookie
  };
  const Part parts[] = {{15, nullptr},
                        {62, &KVTx_RNVClientPropertiesResponseProto::kZRCClass},
                        {75, &KVTx_UTILStatusProto::kZRCClass},
                        {39, &KVTx_UTILStatusProto::kZRCClass}};
  kvtcore::utils::JavaDataInput input(&provider);
  bool complete = false;
  try {
    if (input.ReadShort() == 24) {
      complete = true;
      for (const Part& part : parts) {
        if (static_cast<uint16_t>(input.ReadShort()) != part.id) {
          complete = false;
          break;
        }
        if (part.messageClass == nullptr) {
          input.ReadLong();
        } else {
          checks::ReadBlock(input, part.messageClass);
        }
      }
    }
  } catch (const kvtcore::utils::DataInputProvider::NotEnoughDataException&) {
    // The flag was already raised before the parts were read, so a short read has to lower it
    // again.
    complete = false;
  }
  checks::Require(provider.BytesConsumed() <= received, "the reader consumed what arrived");
  return complete ? "read" : "failed";
}

}  // namespace kvt_dash_fuzz
