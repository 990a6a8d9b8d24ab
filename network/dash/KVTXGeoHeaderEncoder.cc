/*
 * Builds one header string from a list of descriptors: each is serialised, encoded by the member
 * encoder and appended as a token, and one that fails at any stage is dropped without losing the
 * others.
 */
#include "network/dash/KVTXGeoHeaderEncoder.h"

#include "platform/additions/string_encoding.h"
#include "platform/foundation/data.h"
#include "platform/foundation/kvt_exception.h"
#include "platform_messages/message.h"
#include "platform_messages/zrc_string.h"
#include "schemas/mobile_protocol/location_descriptor.schema.platform.h"
#include "sdk/errors/error_reporting.h"

KVTXGeoHeaderEncoder::KVTXGeoHeaderEncoder()
    : websafeBase64Encoder_(KVTx_HBXStringEncoding::rfc4648Base64WebsafeStringEncoding()) {
  // With padding on, 4 bytes would encode to 8 characters ending in "=="; off, they give 6.
  websafeBase64Encoder_->setDoPad(false);
}

KVTXGeoHeaderEncoder::~KVTXGeoHeaderEncoder() = default;

std::string KVTXGeoHeaderEncoder::encodeWithLocationDescriptors(
    const std::vector<ZRCRef<KVTx_LOCULocationDescriptor>>& descriptors) {
  std::string header;
  for (const auto& descriptor : descriptors) {
    if (descriptor == nullptr) continue;
    std::shared_ptr<platform::foundation::Data> bytes;
    try {
      ZRCRef<ZRCBytes> serialized = descriptor->data();
      bytes = serialized != nullptr
                  ? platform::foundation::Data::create(serialized->bytes(), serialized->length())
                  : platform::foundation::Data::create();
    } catch (const KVTException& exception) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                             "Exception trying to serialize: %@", exception.reason());
      continue;
    }
    std::optional<std::string> encoded;
    {
      // Guards only the encoder, which concurrent calls share; serialising and joining use locals
      // and stay outside the lock.
      platform::foundation::MutexLock lock(mutex_);
      encoded = websafeBase64Encoder_->encode(*bytes, nullptr);
    }
    // Empty bytes stop here too, since they would otherwise add a bare "w ".
    if (!encoded.has_value() || encoded->empty()) continue;
    // Testing the header, not the index, avoids a leading space when the first descriptors are
    // skipped.
    if (!header.empty()) header += ' ';
    header += "w ";
    header += *encoded;
  }
  return header;
}
