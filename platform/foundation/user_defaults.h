#pragma once

// User defaults: small persistent settings by key. The standard defaults and each named
// suite keep their values in one file of their own, "<name>.defaults" in the defaults
// directory (by default the file manager's preferences directory), readable and writable by
// the owner only.
//
// A change shows in this object at once and is persisted later, off the calling thread: a
// write makes two fsyncs, and the callers are often the host's main thread, setting one value
// per user action. Changes are coalesced: a file is written at most once per
// kUserDefaultsWriteInterval, and setting the value a key already holds writes nothing.
// `synchronize`, the object's end and the process's normal exit persist what is pending; a
// process that ends otherwise (a crash, _exit) loses at most the last interval's changes. Each
// write is atomic: the file is always either the old or the new one. Values are property-list
// values (see value.h); setting a null value removes the key.
//
// Several writers of one file: a process holds one object per file (asking for a suite again
// answers the live object), and every write is made under an advisory lock on
// "<name>.defaults.lock" beside the file: re-read the file, apply the keys changed since the
// last write, write it atomically, keep what was written. So changes of other processes are
// never overwritten, only the keys that changed here are; they show here after the next write
// or `synchronize`. The lock file is created by the first writer and never removed (removing
// it would let two writers lock two different files).
//
// The file is outside input: one that is damaged, not a regular file, or larger than
// kMaxUserDefaultsFileSize is reported to the system log and read as empty (and replaced by the
// next change). It is reported once: the reads before the next change find the same damage.
//
// Thread safety: every member may be called from any thread; changes are serialised per
// object. Writes run on one background thread of the process (or in `synchronize`).

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

inline constexpr size_t kMaxUserDefaultsFileSize = 4 << 20;
// The shortest time between two writes of one defaults file.
inline constexpr Duration kUserDefaultsWriteInterval = std::chrono::seconds(1);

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
  // Persists what is pending.
  ~UserDefaults() override;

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

  // Persists pending changes (waiting for a write under way), then reads the file again,
  // replacing the values in memory; false when it could not be read (a missing file reads as
  // empty and succeeds).
  bool synchronize();

  const std::filesystem::path& filePath() const { return file_; }

  // Called just before each write of a defaults file, on the thread that writes; empty to stop.
  // For tests that watch which thread writes and how often.
  static void setWriteObserver(std::function<void(const std::filesystem::path&)> observer);

 private:
  static std::shared_ptr<UserDefaults> make(std::string_view name);
  // The file's values, or nullopt when it could not be read (reported, unless the last read
  // reported it already); a missing file reads as empty.
  std::optional<Dictionary> read() const;
  bool load() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Writes the pending changes merged into what the file holds now (under the file's lock),
  // and keeps the merged values. `due_only`: only once the write interval has passed since the
  // last write (otherwise queued for then).
  void persistPending(bool due_only);
  // Applies pending_ to values_ read from the file.
  void applyPending() EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const std::filesystem::path file_;
  // Held for a whole write, so that writes of one object never interleave; taken before mutex_.
  Mutex write_mutex_;
  mutable Mutex mutex_;
  Dictionary values_ GUARDED_BY(mutex_);
  // Keys changed since the last write, with their new values (null: removed).
  std::map<std::string, Value, std::less<>> pending_ GUARDED_BY(mutex_);
  // Whether a write of pending_ is queued on the writer thread.
  bool writeQueued_ GUARDED_BY(mutex_) = false;
  TimePoint lastWrite_ GUARDED_BY(mutex_){};
  // Whether the last read found the file unreadable, and said so.
  mutable std::atomic<bool> reportedUnreadable_{false};

  friend class DefaultsWriter;
};

}  // namespace platform::foundation
