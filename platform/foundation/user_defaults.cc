#include "platform/foundation/user_defaults.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/string_values.h"
#include "platform/oslog/system_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform::foundation {

constinit const ObjectClass UserDefaults::kClass{"UserDefaults", &Object::kClass};

namespace {

std::mutex& DirectoryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::filesystem::path>& DirectoryOverride() {
  static std::optional<std::filesystem::path> directory;
  return directory;
}

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

void Report(const std::string& message) {
  platform::oslog::Log(platform::oslog::Level::kError, message);
}

}  // namespace

void UserDefaults::setDirectory(std::filesystem::path directory) {
  std::lock_guard<std::mutex> lock(DirectoryMutex());
  DirectoryOverride() = std::move(directory);
}

std::filesystem::path UserDefaults::directory() {
  {
    std::lock_guard<std::mutex> lock(DirectoryMutex());
    if (DirectoryOverride()) return *DirectoryOverride();
  }
  return FileManager::homeDirectory() / "Library/Preferences";
}

UserDefaults::UserDefaults(Private, std::filesystem::path file) : file_(std::move(file)) {}

std::shared_ptr<UserDefaults> UserDefaults::make(std::string_view name) {
  // One object per file: two objects of one file would each keep their own copy of the
  // values, and each change of one would be invisible to the other.
  static std::mutex live_mutex;
  static std::map<std::filesystem::path, std::weak_ptr<UserDefaults>> live;
  std::filesystem::path file = directory() / (std::string(name) + ".defaults");
  std::lock_guard<std::mutex> live_lock(live_mutex);
  std::weak_ptr<UserDefaults>& slot = live[file];
  if (auto existing = slot.lock()) return existing;
  auto defaults = std::make_shared<UserDefaults>(Private{}, std::move(file));
  {
    MutexLock lock(defaults->mutex_);
    defaults->load();
  }
  slot = defaults;
  // Entries of objects that are gone are dropped as others are made, so the map stays as
  // small as the number of live suites.
  std::erase_if(live, [](const auto& entry) { return entry.second.expired(); });
  return defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  static const std::shared_ptr<UserDefaults> standard = make("standard");
  return standard;
}

std::shared_ptr<UserDefaults> UserDefaults::initWithSuiteName(std::string_view name) {
  if (!IsPlainFileName(name)) return nullptr;
  return make(name);
}

std::optional<Dictionary> UserDefaults::read() const {
  std::optional<Error> error;
  auto bytes = ReadFileAtMost(file_, kMaxUserDefaultsFileSize, &error);
  if (!bytes) {
    if (error->domain() == kPOSIXErrorDomain && error->code() == ENOENT) return Dictionary();
    Report("user defaults: " + error->localizedDescription() + "; reading as empty");
    return std::nullopt;
  }
  auto value = KeyedUnarchiver::unarchivedValue(*Data::create(std::move(*bytes)), &error);
  if (value && value->getIf<Dictionary>() != nullptr) {
    return std::move(*value->getIf<Dictionary>());
  }
  Report("user defaults: " + file_.native() + " is damaged (" +
         (error ? error->localizedDescription() : std::string("not a dictionary")) +
         "); reading as empty");
  return std::nullopt;
}

bool UserDefaults::load() {
  std::optional<Dictionary> values = read();
  values_ = values ? std::move(*values) : Dictionary();
  return values.has_value();
}

namespace {

// An exclusive advisory lock on "<file>.lock", held for the lifetime of the object. Without
// the lock file (a directory that cannot be written) the store goes ahead unlocked: it would
// fail to write the defaults file itself anyway.
class DefaultsFileLock {
 public:
  explicit DefaultsFileLock(const std::filesystem::path& file) {
    const std::string lock_path = file.native() + ".lock";
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~DefaultsFileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  DefaultsFileLock(const DefaultsFileLock&) = delete;
  DefaultsFileLock& operator=(const DefaultsFileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

void UserDefaults::store(std::string_view key, const Value& value) {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  DefaultsFileLock file_lock(file_);
  // What other writers stored since this object last read the file stays; only `key` changes.
  // A file that cannot be read (damaged: reported) is replaced by what this object holds.
  if (std::optional<Dictionary> current = read()) values_ = std::move(*current);
  if (value.isNull()) {
    const auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
  } else {
    values_.insert_or_assign(std::string(key), value);
  }
  std::optional<Error> error;
  const auto bytes = KeyedArchiver::archivedDataWithRootValue(Value(values_));
  if (!WriteFileAtomically(file_, bytes->view(), 0600, &error)) {
    Report("user defaults: " + error->localizedDescription());
  }
}

Value UserDefaults::objectForKey(std::string_view key) const {
  MutexLock lock(mutex_);
  const auto it = values_.find(key);
  return it == values_.end() ? Value() : it->second;
}

void UserDefaults::setObject(Value value, std::string_view key) {
  MutexLock lock(mutex_);
  store(key, value);
}

bool UserDefaults::boolForKey(std::string_view key) const {
  const Value v = objectForKey(key);
  if (const auto* b = v.getIf<bool>()) return *b;
  if (const auto* s = v.getIf<std::string>()) return StringBoolValue(*s);
  return integerForKey(key) != 0;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
  const Value v = objectForKey(key);
  if (const auto* i = v.getIf<int64_t>()) return *i;
  if (const auto* u = v.getIf<uint64_t>()) {
    return *u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(*u);
  }
  if (const auto* d = v.getIf<double>()) {
    // Out-of-range and NaN values would be undefined as a cast.
    if (!(*d > -9.2e18 && *d < 9.2e18)) return 0;
    return static_cast<int64_t>(*d);
  }
  if (const auto* b = v.getIf<bool>()) return *b ? 1 : 0;
  if (const auto* s = v.getIf<std::string>()) return StringIntegerValue(*s);
  return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
  const Value v = objectForKey(key);
  if (const auto* d = v.getIf<double>()) return *d;
  if (const auto* u = v.getIf<uint64_t>()) return static_cast<double>(*u);
  if (const auto* s = v.getIf<std::string>()) return std::strtod(s->c_str(), nullptr);
  return static_cast<double>(integerForKey(key));
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  const Value v = objectForKey(key);
  if (const auto* s = v.getIf<std::string>()) return *s;
  return std::nullopt;
}

std::shared_ptr<Data> UserDefaults::dataForKey(std::string_view key) const {
  const Value v = objectForKey(key);
  if (const auto* d = v.getIf<std::shared_ptr<Data>>()) return *d;
  return nullptr;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
  const Value v = objectForKey(key);
  if (const auto* a = v.getIf<Array>()) return *a;
  return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  const Value v = objectForKey(key);
  if (const auto* d = v.getIf<Dictionary>()) return *d;
  return std::nullopt;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  MutexLock lock(mutex_);
  return values_;
}

bool UserDefaults::synchronize() {
  MutexLock lock(mutex_);
  return load();
}

}  // namespace platform::foundation
