#pragma once

// kvtcore::utils::JavaDataOutput: writes the big-endian framing that JavaDataInput reads
// (fixed-width values, varints, modified-UTF-8 strings with a 16-bit byte length, raw bytes)
// by appending to a growable buffer that the writer owns and that may be read at any time.
//
// A string whose modified-UTF-8 form exceeds 65535 bytes cannot be framed: WriteUTF throws
// KVTException "JavaDataOutput_Error_StringTooLong" and appends nothing.
//
// Thread safety: one thread at a time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {
class Data;
class Error;
class MutableData;
}  // namespace platform::foundation

namespace kvtcore::utils {

// The domain and code of WriteToURL's refusal of a URL that is not a file URL.
inline constexpr char kJavaDataOutputFileErrorDomain[] = "platform.foundation.File";
inline constexpr int kJavaDataOutputUnsupportedSchemeError = 518;
// The user-info key that carries the refused URL.
inline constexpr char kJavaDataOutputURLKey[] = "URL";

class JavaDataOutput {
 public:
  JavaDataOutput();
  explicit JavaDataOutput(size_t capacity);
  JavaDataOutput(const JavaDataOutput&) = delete;
  JavaDataOutput& operator=(const JavaDataOutput&) = delete;

  void WriteBoolean(bool value);
  void WriteByte(int8_t value);
  void WriteChar(uint16_t value);
  void WriteShort(int16_t value);
  void WriteInt(int32_t value);
  void WriteFloat(float value);
  void WriteLong(int64_t value);
  void WriteDouble(double value);
  // `text` is UTF-8 (bytes that are not are written as U+FFFD); each UTF-16 unit is encoded
  // on its own, U+0000 as C0 80, so characters outside the basic plane take six bytes.
  void WriteUTF(std::string_view text);
  void WriteVarInt32(int32_t value);
  void WriteZigZag32(int32_t value);
  void WriteBytes(const void* bytes, size_t length);
  void WriteData(const platform::foundation::Data& data);

  // Writes the whole buffer to `url` (a "file:" URL or an absolute path). Without `append` the
  // file is replaced. With `append` the buffer goes to the end of an existing file, or makes
  // the file; a URL of another scheme fails with kJavaDataOutputUnsupportedSchemeError. An
  // absent URL with `append` is misuse (KVTException).
  bool WriteToURL(const std::optional<std::string>& url, bool append,
                  std::optional<platform::foundation::Error>* error) const;

  const std::shared_ptr<platform::foundation::MutableData>& buffer() const { return buffer_; }
  const uint8_t* bytes() const;
  size_t length() const;

 private:
  std::shared_ptr<platform::foundation::MutableData> buffer_;
};

}  // namespace kvtcore::utils
