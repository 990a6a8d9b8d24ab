#include "strings/cord_varint.h"

#include "util/coding/varint.h"

using KVTx_corex::string_view;

namespace strings {
namespace {

// The 32-bit varint in the first `n` bytes of `p`, when they hold a whole valid one: returns
// its length, or 0 when the bytes end inside the value or the value is invalid.
int Decode32(const uint8_t* p, size_t n, uint32_t* value) {
  uint32_t result = 0;
  const size_t limit = n < 5 ? n : 5;
  for (size_t i = 0; i < limit; ++i) {
    if (i == 4 && p[i] > 0x0F) return 0;  // a continuation bit, or bits above bit 31
    result |= static_cast<uint32_t>(p[i] & 0x7F) << (7 * i);
    if (p[i] < 0x80) {
      *value = result;
      return static_cast<int>(i + 1);
    }
  }
  return 0;
}

int Decode64(const uint8_t* p, size_t n, uint64_t* value) {
  const char* begin = reinterpret_cast<const char*>(p);
  const char* end = Varint::KVTx_Parse64WithLimit(begin, begin + n, value);
  return end == nullptr ? 0 : static_cast<int>(end - begin);
}

template <typename T, int kMaxBytes, int (*kDecode)(const uint8_t*, size_t, T*)>
bool ReadVarint(KVTx_CordReader* reader, T* value) {
  const string_view chunk = reader->Peek();  // moves to the next chunk when this one is used up
  if (!chunk.empty()) {
    T result;
    const int used = kDecode(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), &result);
    if (used != 0) {
      reader->Skip(static_cast<size_t>(used));
      *value = result;
      return true;
    }
  }
  // The value runs past the chunk (or is invalid): gather it byte by byte.
  uint8_t gathered[kMaxBytes];
  for (int n = 0; n < kMaxBytes; ++n) {
    if (reader->Available() == 0) return false;
    reader->ReadN(1, reinterpret_cast<char*>(&gathered[n]));
    T result;
    if (kDecode(gathered, static_cast<size_t>(n + 1), &result) != 0) {
      *value = result;
      return true;
    }
  }
  return false;
}

template <typename T, int kMaxBytes, int (*kLength)(uint8_t),
          const char* (*kParse)(T, const char*, T*)>
bool ReadPrefixVarint(KVTx_CordReader* reader, T* value) {
  const string_view chunk = reader->Peek();
  if (chunk.empty()) return false;  // Peek is empty only at the end
  const auto first = static_cast<uint8_t>(chunk[0]);
  const size_t length = static_cast<size_t>(kLength(first));
  if (chunk.size() >= length) {
    T result;
    kParse(first, chunk.data(), &result);
    reader->Skip(length);
    *value = result;
    return true;
  }
  char gathered[kMaxBytes];
  if (reader->Available() < length) {
    reader->Skip(reader->Available());
    return false;
  }
  reader->ReadN(length, gathered);
  T result;
  kParse(first, gathered, &result);
  *value = result;
  return true;
}

}  // namespace

bool CordReaderReadVarint(KVTx_CordReader* reader, uint32_t* value) {
  return ReadVarint<uint32_t, Varint::kMax32, &Decode32>(reader, value);
}

bool CordReaderReadVarint(KVTx_CordReader* reader, uint64_t* value) {
  return ReadVarint<uint64_t, Varint::kMax64, &Decode64>(reader, value);
}

bool CordReaderReadPrefixVarint(KVTx_CordReader* reader, uint32_t* value) {
  return ReadPrefixVarint<uint32_t, PrefixVarint::kMax32, &PrefixVarint::Length32FromFirstByte,
                          &PrefixVarint::KVTx_Parse32Fallback>(reader, value);
}

bool CordReaderReadPrefixVarint(KVTx_CordReader* reader, uint64_t* value) {
  return ReadPrefixVarint<uint64_t, PrefixVarint::kMax64, &PrefixVarint::Length64FromFirstByte,
                          &PrefixVarint::Parse64Fallback>(reader, value);
}

void KVTx_CordAppendVarint(uint64_t value, KVTx_corex::Cord* cord) {
  char buffer[Varint::kMax64];
  const char* end = Varint::KVTx_Encode64(buffer, value);
  cord->Append(string_view(buffer, static_cast<size_t>(end - buffer)));
}

void CordAppendPrefixVarint32(uint32_t value, KVTx_corex::Cord* cord) {
  char buffer[PrefixVarint::kMax32];  // the fast encoder may use all of it
  const char* end = PrefixVarint::KVTx_Encode32(buffer, value);
  cord->Append(string_view(buffer, static_cast<size_t>(end - buffer)));
}

void CordAppendPrefixVarint64(uint64_t value, KVTx_corex::Cord* cord) {
  char buffer[PrefixVarint::kMax64];
  const char* end = PrefixVarint::KVTx_Encode64(buffer, value);
  cord->Append(string_view(buffer, static_cast<size_t>(end - buffer)));
}

}  // namespace strings
