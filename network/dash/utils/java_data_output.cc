/*
 * Encodes values into a growable buffer that the reader can decode in the same order. Fixed-width
 * writers put the value in big-endian order before appending, and the signed and floating forms
 * pass their bits on to them. Text is decoded to code points, split into UTF-16 units and encoded
 * as a whole before its length goes out. Nothing reaches a file until WriteToURL, which leaves the
 * buffer as it was, so the same content can be written again.
 */
#include "network/dash/utils/java_data_output.h"

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/string_format.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kvtcore::utils {

namespace {

// The largest value the 16-bit length prefix can hold.
constexpr size_t kMaxUTFLength = 65535;

// Decodes one UTF-8 character at `text[i]`, advancing `i`; malformed bytes give U+FFFD and
// advance by one.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  int n = 0;
  uint32_t cp = 0;
  uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  }
  // `n` is still 0 for a stray continuation byte and for leads 0xF8 to 0xFF. The size test keeps a
  // character cut off at the end from being read past the text.
  if (n == 0 || text.size() - i < static_cast<size_t>(n)) {
    i += 1;
    return 0xFFFD;
  }
  for (int k = 1; k < n; ++k) {
    const uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      // Advancing by one rather than by `n` keeps the characters after a broken lead: E2 41 42
      // gives U+FFFD, then A and B.
      i += 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` is the smallest code point that needs `n` bytes, so overlong forms are refused: C0 80
  // decodes to 0, below 0x80, and both bytes end up as U+FFFD. Surrogates and values past U+10FFFF
  // are refused too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    i += 1;
    return 0xFFFD;
  }
  i += n;
  return cp;
}

// `u` is one UTF-16 unit, at most 0xFFFF. A surrogate half takes the three-byte branch like any
// other large unit: 0xD83D becomes ED A0 BD.
void AppendUnit(std::string& out, uint32_t u) {
  // The two-byte form keeps zero bytes out of the encoded text.
  if (u == 0) {
    out += '\xC0';
    out += '\x80';
  } else if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::string ToModifiedUTF8(std::string_view text) {
  std::string out;
  // A starting size, not a limit: U+0000 grows from one byte to two, a malformed byte to three,
  // and a four-byte character to six.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const uint32_t cp = NextCodePoint(text, i);
    if (cp >= 0x10000) {
      // For U+1F600, `v` is 0xF600; its upper ten bits are 0x3D and its lower ten 0x200, giving
      // the pair D83D DE00.
      const uint32_t v = cp - 0x10000;
      AppendUnit(out, 0xD800 + (v >> 10));
      AppendUnit(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendUnit(out, cp);
    }
  }
  return out;
}

// write() may accept fewer bytes than asked, so the loop moves on by what was taken and repeats.
// An interrupted call is retried; on any other failure errno is left for the caller.
bool WriteAll(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Writes `bytes` to `path` with `flags`; a POSIX error when it cannot.
bool WriteFile(const std::string& path, int flags, const uint8_t* bytes, size_t length,
               std::optional<platform::foundation::Error>* error) {
  // The mode 0600 applies when the open creates the file; an existing file keeps its permissions.
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    platform::foundation::SetError(error,
                                   platform::foundation::POSIXError(errno, "open", path));
    return false;
  }
  const bool ok = WriteAll(fd, bytes, length);
  // close() may overwrite errno, so the write's error is saved first.
  const int saved = errno;
  ::close(fd);
  if (!ok) {
    platform::foundation::SetError(error,
                                   platform::foundation::POSIXError(saved, "write", path));
  }
  return ok;
}

}  // namespace

JavaDataOutput::JavaDataOutput() : buffer_(platform::foundation::MutableData::create()) {}

JavaDataOutput::JavaDataOutput(size_t capacity)
    : buffer_(platform::foundation::MutableData::create(capacity)) {}

const uint8_t* JavaDataOutput::bytes() const {
  return buffer_->bytes();
}

size_t JavaDataOutput::length() const {
  return buffer_->length();
}

void JavaDataOutput::WriteBoolean(bool value) {
  WriteByte(value ? 1 : 0);
}

void JavaDataOutput::WriteByte(int8_t value) {
  buffer_->appendBytes(&value, 1);
}

void JavaDataOutput::WriteChar(uint16_t value) {
  // 0xBEEF is stored as BE EF whatever the host's byte order.
  const uint16_t be = std::endian::native == std::endian::little ? __builtin_bswap16(value) : value;
  buffer_->appendBytes(&be, sizeof(be));
}

void JavaDataOutput::WriteShort(int16_t value) {
  WriteChar(static_cast<uint16_t>(value));
}

void JavaDataOutput::WriteInt(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const uint32_t be = std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
  buffer_->appendBytes(&be, sizeof(be));
}

void JavaDataOutput::WriteFloat(float value) {
  WriteInt(std::bit_cast<int32_t>(value));
}

void JavaDataOutput::WriteLong(int64_t value) {
  const uint64_t v = static_cast<uint64_t>(value);
  const uint64_t be = std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
  buffer_->appendBytes(&be, sizeof(be));
}

void JavaDataOutput::WriteDouble(double value) {
  WriteLong(std::bit_cast<int64_t>(value));
}

void JavaDataOutput::WriteUTF(std::string_view text) {
  const std::string encoded = ToModifiedUTF8(text);
  // The limit applies to the encoded size, not to the input: 32768 U+0000 characters take 65536
  // bytes and are refused. Checking before the prefix is written leaves the buffer unchanged when
  // this throws.
  if (encoded.size() > kMaxUTFLength) {
    throw KVTException("JavaDataOutput_Error_StringTooLong",
                       platform::foundation::StringWithFormat(
                           "String generated %lu bytes, 65535 is the limit",
                           static_cast<unsigned long>(encoded.size())));
  }
  WriteChar(static_cast<uint16_t>(encoded.size()));
  buffer_->appendBytes(encoded.data(), encoded.size());
}

void JavaDataOutput::WriteVarInt32(int32_t value) {
  // The unsigned copy makes the shift bring in zeros, so a negative value ends the loop too, after
  // five bytes.
  uint32_t v = static_cast<uint32_t>(value);
  uint8_t bytes[5];
  size_t n = 0;
  while (v >= 0x80) {
    // The cast keeps the low seven bits plus the continuation bit: 300 goes out as AC 02.
    bytes[n++] = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  bytes[n++] = static_cast<uint8_t>(v);
  buffer_->appendBytes(bytes, n);
}

void JavaDataOutput::WriteZigZag32(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  // `value >> 31` is all ones for a negative value and zero otherwise, so -3 becomes 0xFFFFFFFA ^
  // 0xFFFFFFFF = 5 and 3 becomes 6. Small magnitudes of either sign stay short.
  WriteVarInt32(static_cast<int32_t>((v << 1) ^ static_cast<uint32_t>(value >> 31)));
}

void JavaDataOutput::WriteBytes(const void* bytes, size_t length) {
  // A null pointer with length 0 is accepted here and never reaches the buffer.
  if (length != 0) buffer_->appendBytes(bytes, length);
}

void JavaDataOutput::WriteData(const platform::foundation::Data& data) {
  WriteBytes(data.bytes(), data.length());
}

bool JavaDataOutput::WriteToURL(const std::optional<std::string>& url, bool append,
                                std::optional<platform::foundation::Error>* error) const {
  if (!url.has_value()) {
    if (append) {
      throw KVTException(kInvalidArgumentException,
                         "*** -[KVTJavaDataOutput writeToURL:append:error:]: nil URL argument");
    }
    // Without `append`, an absent URL is an ordinary failure reported through `error`, not an
    // exception.
    platform::foundation::SetError(error, platform::foundation::POSIXError(EINVAL, "open"));
    return false;
  }
  std::string path;
  if (url->starts_with("file://")) {
    // Drops the seven characters of the prefix; the rest is used as the path as it stands.
    path = url->substr(7);
  } else if (url->starts_with("/")) {
    path = *url;
  } else {
    platform::foundation::SetError(
        error, platform::foundation::Error(kJavaDataOutputFileErrorDomain,
                                           kJavaDataOutputUnsupportedSchemeError,
                                           {{kJavaDataOutputURLKey, *url}}));
    return false;
  }
  if (append) {
    // An existing file takes the buffer at its end; a missing one is made whole.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // The open above has no O_CREAT, so a missing file fails here and is left to WriteFile below.
    if (fd >= 0) {
      const bool ok = WriteAll(fd, bytes(), length());
      const int saved = errno;
      ::close(fd);
      if (!ok) {
        platform::foundation::SetError(error,
                                       platform::foundation::POSIXError(saved, "write", path));
      }
      return ok;
    }
    // Clears an error left by an earlier call, so that after this one the slot holds a value only
    // if WriteFile fails.
    if (error != nullptr) error->reset();
  }
  // O_TRUNC empties an existing file first, so a shorter buffer leaves no old tail behind.
  return WriteFile(path, O_CREAT | O_TRUNC, bytes(), length(), error);
}

}  // namespace kvtcore::utils
