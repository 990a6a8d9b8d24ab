/*
 * Reads follow one pattern: Require checks the length and throws before anything moves, the bytes
 * are copied or lent, and Consume advances. The fixed-width reads go through ReadBytes and so
 * share its check. ReadData rests on the provider's own ReadBytesRaw, so a short read throws
 * before a block is created.
 */
#include "network/dash/utils/data_input_provider.h"

#include "base/report_error.h"
#include "platform/foundation/data.h"

#include <cstring>

namespace kvtcore::utils {

const char* DataInputProvider::NotEnoughDataException::what() const noexcept {
  return "DataInputProviderNotEnoughDataException";
}

std::shared_ptr<platform::foundation::Data> DataInputProvider::ReadData(size_t length) {
  std::shared_ptr<platform::foundation::Data> data;
  ReadBytesRaw(
      length, [&](const void* bytes) { data = platform::foundation::Data::create(bytes, length); });
  return data;
}

void PtrDataInputProvider::Require(size_t length) const {
  if (length <= remaining_) return;
  KVTCLogInternal(__func__, __FILE__, __LINE__, "Needed %zu bytes, only %zu left", length,
                  static_cast<size_t>(remaining_));
  throw NotEnoughDataException();
}

uint8_t PtrDataInputProvider::ReadUnsignedByte() {
  Require(1);
  const uint8_t value = *current_;
  Consume(1);
  return value;
}

uint16_t PtrDataInputProvider::ReadBEUnsignedShort() {
  uint16_t value;
  // Copying avoids an unaligned load. The bytes 01 02 give 0x0201 on a little-endian machine.
  ReadBytes(&value, sizeof(value));
  return value;
}

uint32_t PtrDataInputProvider::ReadBEInt() {
  uint32_t value;
  ReadBytes(&value, sizeof(value));
  return value;
}

uint64_t PtrDataInputProvider::ReadBELong() {
  uint64_t value;
  ReadBytes(&value, sizeof(value));
  return value;
}

void PtrDataInputProvider::ReadBytes(void* destination, size_t length) {
  Require(length);
  // memcpy must not be given a null pointer, even for 0 bytes.
  if (length != 0) std::memcpy(destination, current_, length);
  Consume(length);
}

void PtrDataInputProvider::ReadBytesRaw(size_t length,
                                        const std::function<void(const void*)>& visitor) {
  Require(length);
  // Runs before Consume, so a visitor that throws leaves the position unchanged.
  visitor(current_);
  Consume(length);
}

void PtrDataInputProvider::SkipBytes(size_t length) {
  Require(length);
  Consume(length);
}

}  // namespace kvtcore::utils
