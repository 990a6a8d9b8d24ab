#include "metrics/logging/visual_element_descriptors.h"

#include "corelib/strings/escaping.h"
#include "platform/oslog/system_log.h"
#include "schemas/logging_flags/click_tracking_cgi.schema.platform.h"
#include "schemas/logging_flags/eventid.schema.platform.h"

#include <charconv>
#include <optional>

namespace {

// The addresses of the serving machines are all within 10.0.0.0/8: their offset is short.
constexpr uint32_t kServerIpBase = 0x0A000000;
constexpr int64_t kMicrosPerSecond = 1000000;

std::string WebSafeBase64(std::string_view bytes, bool padding) {
  std::string text;
  KVTx_corex::WebSafeBase64Escape(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()), &text, padding);
  return text;
}

std::string RecordBytes(const KVTx_LOGClickTrackingCGI& record) {
  return std::string(record.data()->view());
}

std::string PaddedDescriptor(const KVTx_LOGClickTrackingCGI& record) {
  return "0" + WebSafeBase64(RecordBytes(record), /*padding=*/true);
}

template <typename Number>
std::optional<Number> ParseDecimal(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

void AppendVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Reads one varint of at most 10 bytes at `at`; nullopt when the bytes end or run too long.
std::optional<uint64_t> ReadVarint(std::string_view bytes, size_t& at) {
  uint64_t value = 0;
  for (int shift = 0; shift < 70 && at < bytes.size(); shift += 7) {
    const uint8_t byte = static_cast<uint8_t>(bytes[at++]);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

ZRCRef<KVTx_LOGClickTrackingCGI> DecodeKeyValueDescriptor(std::string_view pairs) {
  ZRCRef<KVTx_LOGClickTrackingCGI> record = KVTx_LOGClickTrackingCGI::create();
  while (true) {
    const size_t comma = pairs.find(',');
    const std::string_view pair = pairs.substr(0, comma);
    if (pair.size() < 3 || pair[1] != ':') return {};
    const std::optional<int32_t> value = ParseDecimal<int32_t>(pair.substr(2));
    if (!value) return {};
    switch (pair[0]) {
      case 'e': record->setElementIndex(*value); break;
      case 'i': record->setVeIndex(*value); break;
      case 'r': record->setResultIndex(*value); break;
      case 's': record->setPageStart(*value); break;
      case 't': record->setVeType(*value); break;
      case 'y': record->setKembrelSeLinker(*value); break;
      default: break;
    }
    if (comma == std::string_view::npos) return record;
    pairs.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string KVTEncodeVED(const KVTx_LOGClickTrackingCGI* record) {
  if (record == nullptr) return "0";
  return (record->hasVeOffsetIdentifier() ? "2" : "0") +
         WebSafeBase64(RecordBytes(*record), /*padding=*/false);
}

std::string KVTMakeVED(int32_t veType) {
  ZRCRef<KVTx_LOGClickTrackingCGI> record = KVTx_LOGClickTrackingCGI::create();
  record->setVeType(veType);
  return KVTEncodeVED(record.get());
}

std::string KVTOffroadVed(int32_t veIndex, int32_t veType) {
  ZRCRef<KVTx_LOGClickTrackingCGI> record = KVTx_LOGClickTrackingCGI::create();
  record->setVeIndex(veIndex);
  record->setVeType(veType);
  return PaddedDescriptor(*record);
}

std::string KVTLocalVed(int32_t elementIndex, int32_t veIndex, int32_t veType,
                        int32_t kembrelSeLinker) {
  ZRCRef<KVTx_LOGClickTrackingCGI> record = KVTx_LOGClickTrackingCGI::create();
  record->setPageStart(0);
  record->setElementIndex(elementIndex);
  record->setVeIndex(veIndex);
  record->setVeType(veType);
  if (kembrelSeLinker != -1) record->setKembrelSeLinker(kembrelSeLinker);
  return PaddedDescriptor(*record);
}

ZRCRef<KVTx_LOGClickTrackingCGI> KVTDecodeVED(std::string_view token) {
  if (token.empty()) return {};
  const char lead = token.front();
  const std::string_view rest = token.substr(1);
  if (lead == '1') return DecodeKeyValueDescriptor(rest);
  if (lead != '0' && lead != '2') {
    platform::oslog::Log(platform::oslog::Level::kError,
                         "Unknown leading character attempting to parse VED " + std::string(token));
    return {};
  }
  // The unpadded form drops the "=" padding; the decoder takes both.
  std::string bytes;
  if (!KVTx_corex::WebSafeBase64Unescape(rest, &bytes)) return {};
  std::optional<platform::foundation::Error> error;
  return KVTx_LOGClickTrackingCGI::parseFromData(bytes, &error);
}

std::string KVTEncodeEventIDMessage(const KVTx_EIDEventIdMessage& message) {
  const int64_t time = message.timeUsec();
  const uint32_t seconds = static_cast<uint32_t>(time / kMicrosPerSecond);
  const int32_t micros = static_cast<int32_t>(time % kMicrosPerSecond);
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(seconds >> shift));
  // An int32 varint: a negative value takes the ten bytes of its 64-bit extension.
  AppendVarint(bytes, static_cast<uint64_t>(static_cast<int64_t>(micros)));
  AppendVarint(bytes, static_cast<uint32_t>(message.serverIp() - kServerIpBase));
  AppendVarint(bytes, message.processId());
  return WebSafeBase64(bytes, /*padding=*/false);
}

ZRCRef<KVTx_EIDEventIdMessage> KVTDecodeEventIdMessage(std::string_view text) {
  if (text.empty() || text.find(':') != std::string_view::npos) return {};
  std::string bytes;
  if (!KVTx_corex::WebSafeBase64Unescape(text, &bytes) || bytes.size() < 4) return {};
  uint32_t seconds = 0;
  for (int i = 0; i < 4; ++i) seconds |= uint32_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
  size_t at = 4;
  const std::optional<uint64_t> micros = ReadVarint(bytes, at);
  const std::optional<uint64_t> server = micros ? ReadVarint(bytes, at) : std::nullopt;
  const std::optional<uint64_t> process = server ? ReadVarint(bytes, at) : std::nullopt;
  if (!process || at != bytes.size() || *server > UINT32_MAX || *process > UINT32_MAX) return {};
  ZRCRef<KVTx_EIDEventIdMessage> message = KVTx_EIDEventIdMessage::create();
  message->setTimeUsec(int64_t{seconds} * kMicrosPerSecond +
                       static_cast<int32_t>(static_cast<int64_t>(*micros)));
  message->setServerIp(static_cast<uint32_t>(*server) + kServerIpBase);
  message->setProcessId(static_cast<uint32_t>(*process));
  return message;
}

std::string KVTEncodeClientEventIdMessage(const KVTx_EIDClientEventIdMessage& message) {
  const std::string base = message.hasBase() ? KVTEncodeEventIDMessage(*message.base()) : "";
  return base + ":" + std::to_string(message.clientCounter());
}

ZRCRef<KVTx_EIDClientEventIdMessage> KVTDecodeClientEventIdMessage(std::string_view text) {
  if (text.empty()) return {};
  const size_t colon = text.find(':');
  const std::string_view first = text.substr(0, colon);
  const std::string_view second =
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (second.find(':') != std::string_view::npos) return {};
  ZRCRef<KVTx_EIDClientEventIdMessage> message = KVTx_EIDClientEventIdMessage::create();
  if (!first.empty()) {
    ZRCRef<KVTx_EIDEventIdMessage> base = KVTDecodeEventIdMessage(first);
    if (!base) return {};
    message->setBase(std::move(base));
  }
  if (!second.empty()) {
    const std::optional<int64_t> counter = ParseDecimal<int64_t>(second);
    if (!counter) return {};
    message->setClientCounter(*counter);
  }
  return message;
}
