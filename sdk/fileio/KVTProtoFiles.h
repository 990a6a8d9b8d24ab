#pragma once

// Files holding one serialised message: save, load with the file's modification date, stamp
// and delete. Run them on the file-I/O queue (KVTFileIOQueue.h) when they write.
//
// Bad input: a file that is missing, a directory, larger than kKVTMaxProtoFileSize or not a
// valid message of the class loads as nil; nothing is read beyond that size.
//
// Threads: any; calls on one path are not serialised here.

#include "platform/foundation/error.h"
#include "platform_messages/zrc_object.h"
#include "sdk/time/KVTTimeConversions.h"

#include <cstddef>
#include <filesystem>
#include <optional>

class KVTx_ZRCMessage;
struct ZRCClass;

// Failures of stamping and clearing the persisted client parameters.
inline constexpr char kKVTClientParametersRecoveryErrorDomain[] =
    "com.orbano.Maps.ClientParametersRecovery";
inline constexpr int kKVTClientParametersRecoveryNoDate = 1;
inline constexpr int kKVTClientParametersRecoveryNoPath = 2;
// The file-system domain of the platform layer; code 4: no file at the path.
inline constexpr char kKVTCocoaErrorDomain[] = "platform.foundation.Cocoa";
inline constexpr int kKVTCocoaErrorFileNoSuchFile = 4;

// Persisted messages are small; a larger file is not one of ours.
inline constexpr size_t kKVTMaxProtoFileSize = size_t{16} << 20;

// Writes the message's serialisation to the path, replacing the file atomically (a crash
// leaves the old file or the whole new one); YES on success.
bool KVTSaveProto(const KVTx_ZRCMessage& message, const std::filesystem::path& path);
// The message of `messageClass` in the file at `path`, or nil. When the path names a regular
// file and `modificationDate` is given, it receives the file's modification date (unset when
// the attributes cannot be read), whether or not the contents parse.
ZRCRef<KVTx_ZRCMessage> KVTLoadProtoModTime(const ZRCClass* messageClass,
                                            const std::filesystem::path& path,
                                            std::optional<KVTDate>* modificationDate);
ZRCRef<KVTx_ZRCMessage> KVTLoadProto(const ZRCClass* messageClass,
                                     const std::filesystem::path& path);
template <typename Message>
ZRCRef<Message> KVTLoadProtoOfClass(const std::filesystem::path& path,
                                    std::optional<KVTDate>* modificationDate = nullptr) {
  ZRCRef<KVTx_ZRCMessage> message =
      KVTLoadProtoModTime(&Message::kZRCClass, path, modificationDate);
  return ZRCRef<Message>::adopt(static_cast<Message*>(message.leak()));
}
// Sets the file's modification date. No date: recovery domain code 1; no path: code 2; a
// file-system failure: its error.
bool KVTSetLastUpdateTimestamp(std::optional<KVTDate> date,
                               const std::optional<std::filesystem::path>& path,
                               std::optional<platform::foundation::Error>* error);
// No path: recovery domain code 2; otherwise KVTDeleteProto.
bool KVTClearClientParameters(const std::optional<std::filesystem::path>& path,
                              std::optional<platform::foundation::Error>* error);
// Removes the item at the path. No or an empty path: the file-system domain's code 4,
// described "Nil or empty path argument. Path %@".
bool KVTDeleteProto(const std::optional<std::filesystem::path>& path,
                    std::optional<platform::foundation::Error>* error);
