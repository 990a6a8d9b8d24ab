#pragma once

// User defaults: small persistent settings by key. The standard defaults and each named
// suite keep their values in one file of their own, "<name>.defaults" in the defaults
// directory (by default the file manager's preferences directory), readable and writable by
// the owner only.
//
// Every change is written through at once, atomically, so a process that ends right after a
// set leaves either the old or the new file, and another process that opens the same suite
// (or calls `synchronize`) reads what was written. Values are property-list values (see
// value.h); setting a null value removes the key.
//
// Several writers of one file: a process holds one object per file (asking for a suite again
// answers the live object), and every change is stored under an advisory lock on
// "<name>.defaults.lock" beside the file: re-read the file, apply the one changed key, write
// it atomically, keep what was written. So changes of other processes are never overwritten,
// only the key that changed is; they show here at the next change or `synchronize`. The lock
// file is created by the first writer and never removed (removing it would let two writers
// lock two different files).
//
// The file is outside input: one that is damaged, not a regular file, or larger than
// kMaxUserDefaultsFileSize is reported to the system log and read as empty (and replaced by the
// next change).
//
// Thread safety: every member may be called from any thread; changes are serialised per
// object.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

inline constexpr size_t kMaxUserDefaultsFileSize = 4 << 20;

class UserDefaults final : public Object {
  struct Private {};

 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }

  // The process's standard defaults ("standard.defaults").
  static std::shared_ptr<UserDefaults> standardUserDefaults();
  // A named suite's defaults; null for an empty name or one that is not a plain file name
  // ("", ".", "..", anything with '/' or NUL). The same object while one is alive.
  static std::shared_ptr<UserDefaults> initWithSuiteName(std::string_view name);

  // Where defaults files live; affects objects made afterwards.
  static void setDirectory(std::filesystem::path directory);
  static std::filesystem::path directory();

  UserDefaults(Private, std::filesystem::path file);

  // Null when the key is absent.
  Value objectForKey(std::string_view key) const;
  // A null value removes the key.
  void setObject(Value value, std::string_view key);
  void removeObjectForKey(std::string_view key) { setObject(Value(), key); }

  // Typed reads convert as settings are usually read: numbers and booleans into each other,
  // strings through StringBoolValue/StringIntegerValue; anything else reads as false or 0.
  bool boolForKey(std::string_view key) const;
  int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  // The value only when it has that type.
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::shared_ptr<Data> dataForKey(std::string_view key) const;
  std::optional<Array> arrayForKey(std::string_view key) const;
  std::optional<Dictionary> dictionaryForKey(std::string_view key) const;

  void setBool(bool value, std::string_view key) { setObject(Value(value), key); }
  void setInteger(int64_t value, std::string_view key) { setObject(Value(value), key); }
  void setDouble(double value, std::string_view key) { setObject(Value(value), key); }

  Dictionary dictionaryRepresentation() const;

  // Reads the file again, replacing the values in memory; false when it could not be read
  // (a missing file reads as empty and succeeds).
  bool synchronize();

  const std::filesystem::path& filePath() const { return file_; }

 private:
  static std::shared_ptr<UserDefaults> make(std::string_view name);
  // The file's values, or nullopt when it could not be read (reported); a missing file reads
  // as empty.
  std::optional<Dictionary> read() const;
  bool load() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Stores one change (a null value removes the key) merged into what the file holds now.
  void store(std::string_view key, const Value& value) EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const std::filesystem::path file_;
  mutable Mutex mutex_;
  Dictionary values_ GUARDED_BY(mutex_);
};

}  // namespace platform::foundation
