/*
 * Carries serialised messages as length-prefixed blocks over a borrowed reader or writer. Reading
 * takes the signed length and the block, inflates it when the length is negative, and parses the
 * result into a new message; skipping follows the same length rule without looking at the content.
 * Each call must start at a block's length field.
 */
#include "network/dash/utils/java_data_pb_support.h"

#include "network/dash/utils/java_data_input.h"
#include "network/dash/utils/java_data_output.h"
#include "platform/additions/data_zlib_additions.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform_messages/message.h"
#include "platform_messages/zrc_string.h"

#include <cstdlib>

namespace kvtcore::dash {

namespace {

// |L| without overflow: -2^31 is 2^31 bytes.
size_t BlockLength(int32_t length) {
  return length < 0 ? static_cast<size_t>(-static_cast<int64_t>(length))
                    : static_cast<size_t>(length);
}

}  // namespace

std::shared_ptr<platform::foundation::Data>
JavaDataInputPBSupport::DataForSubdata(std::optional<platform::foundation::Error>* error) {
  const int32_t length = input_->ReadInt();
  // The whole block is taken before inflation is tried, so a bad one still leaves the stream at
  // the next block. A length of FF FF FF FD is -3 and takes three bytes.
  std::shared_ptr<platform::foundation::Data> block = input_->ReadDataOfLength(BlockLength(length));
  if (length >= 0) return block;
  return KVTx_hbx_dataByInflatingData(block, error, maxInflatedBytes_);
}

ZRCRef<KVTx_ZRCMessage>
JavaDataInputPBSupport::ReadProtocolBufferOfClass(const ZRCClass* messageClass,
                                                  const KVTx_ZRCExtensionRegistry* registry,
                                                  std::optional<platform::foundation::Error>* error) {
  std::shared_ptr<platform::foundation::Data> data = DataForSubdata(error);
  if (data == nullptr) {
    // An empty compressed block inflates to nothing without an error; it is still no message.
    if (error != nullptr && !error->has_value()) {
      *error = platform::foundation::Error(kHBXNSDataZlibErrorDomain, kHBXNSDataZlibErrorInternal);
    }
    return nullptr;
  }
  ZRCRef<KVTx_ZRCMessage> message = KVTx_ZRCMessage::createInstanceOf(messageClass);
  // The merge goes into a fresh instance, which is dropped if parsing fails, so a half-filled
  // message never gets out.
  if (!message->mergeFromData(data->view(), registry, error)) return nullptr;
  return message;
}

void JavaDataInputPBSupport::SkipSubdata() {
  const int32_t length = input_->ReadInt();
  // The sign does not matter here: 3 and -3 both skip three bytes.
  if (length != 0) input_->SkipBytes(BlockLength(length));
}

void JavaDataOutputPBSupport::WriteProtocolBuffer(const KVTx_ZRCMessage& message) {
  ZRCRef<ZRCBytes> bytes = message.data();
  // A null serialisation counts as empty and is written as a bare zero length.
  const size_t length = bytes == nullptr ? 0 : bytes->length();
  output_->WriteInt(static_cast<int32_t>(length));
  if (length != 0) output_->WriteBytes(bytes->bytes(), length);
}

}  // namespace kvtcore::dash
