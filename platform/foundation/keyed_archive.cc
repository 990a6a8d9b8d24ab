#include "platform/foundation/keyed_archive.h"

#include <cstdint>
#include <cstring>

namespace platform::foundation {
namespace {

constexpr std::string_view kMagic = "KVTA";

void AppendLength(std::string* out, size_t length) {
  const uint32_t n = static_cast<uint32_t>(length);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

// Takes a length-prefixed piece off the front of `data`; false when it does not fit.
bool TakePiece(std::string_view* data, std::string* piece) {
  if (data->size() < 4) return false;
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i)
    length |= static_cast<uint32_t>(static_cast<uint8_t>((*data)[i])) << (8 * i);
  data->remove_prefix(4);
  if (length > data->size()) return false;
  piece->assign(data->substr(0, length));
  data->remove_prefix(length);
  return true;
}

}  // namespace

void KeyedArchiver::encodeBytes(std::string_view key, std::string_view bytes) {
  entries_.insert_or_assign(std::string(key), std::string(bytes));
}

std::string KeyedArchiver::encodedData() const {
  std::string out(kMagic);
  for (const auto& [key, value] : entries_) {
    AppendLength(&out, key.size());
    out += key;
    AppendLength(&out, value.size());
    out += value;
  }
  return out;
}

std::unique_ptr<KeyedUnarchiver>
KeyedUnarchiver::unarchiverForReadingFromData(std::string_view data, std::optional<Error>* error) {
  auto unarchiver = std::make_unique<KeyedUnarchiver>();
  bool valid = data.starts_with(kMagic);
  data.remove_prefix(valid ? kMagic.size() : 0);
  while (valid && !data.empty()) {
    std::string key, value;
    valid = TakePiece(&data, &key) && TakePiece(&data, &value);
    if (valid) unarchiver->entries_.insert_or_assign(std::move(key), std::move(value));
  }
  if (!valid) {
    SetError(error, Error(kKeyedArchiveErrorDomain, kKeyedArchiveErrorCorrupt,
                          {{kLocalizedDescriptionKey, "The data is not a keyed archive."}}));
    return nullptr;
  }
  return unarchiver;
}

std::optional<std::string> KeyedUnarchiver::decodeBytesForKey(std::string_view key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void KeyedUnarchiver::failWithError(Error error) {
  if (!error_) error_ = std::move(error);
}

}  // namespace platform::foundation
