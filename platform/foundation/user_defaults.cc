#include "platform/foundation/user_defaults.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/process_exit.h"
#include "platform/foundation/string_values.h"
#include "platform/oslog/system_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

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

std::mutex& WriteObserverMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const std::filesystem::path&)>& WriteObserver() {
  static std::function<void(const std::filesystem::path&)> observer;
  return observer;
}

}  // namespace

// The process's one thread that writes defaults files, each when its object's write is due.
// Never destroyed: objects queue writes until the process ends, and a detached thread must
// not outlive what it waits on. At a normal exit the exit hook (process_exit.h) writes what is
// still queued and waits for a write under way, so no write runs while the process's statics
// go.
class DefaultsWriter {
 public:
  static DefaultsWriter& shared() {
    static DefaultsWriter* const writer = new DefaultsWriter();
    return *writer;
  }

  // Whether this process is a fork of one that used defaults. A forked child writes through
  // at once: a thread started after a fork of a threaded process is not safe everywhere (the
  // sanitizers refuse it), and children often end with _exit, which runs no exit handler.
  static bool inForkedChild() { return forkedChild().load(std::memory_order_relaxed); }

  // Installs the fork handlers; once, before the first write.
  static bool install() {
    // A fork while the writer thread holds a lock would leave the child's copy locked for
    // good: the fork waits for a write under way and holds the queue's lock across it.
    ::pthread_atfork([] { shared().holdIdle(); }, [] { shared().mutex_.unlock(); },
                     [] {
                       shared().mutex_.unlock();
                       forkedChild().store(true, std::memory_order_relaxed);
                     });
    return true;
  }

  void enqueue(std::weak_ptr<UserDefaults> defaults, TimePoint due) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (exiting_) return;  // the object writes through (setObject)
    if (!threadStarted_) {
      threadStarted_ = true;
      AtProcessExit(ExitStage::kQueues, [] { shared().flushAtExit(); });
      std::thread([this] { run(); }).detach();
    }
    queue_.emplace(due, std::move(defaults));
    wake_.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!exiting_) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const TimePoint due = queue_.begin()->first;
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      std::weak_ptr<UserDefaults> next = std::move(queue_.begin()->second);
      queue_.erase(queue_.begin());
      busy_ = true;
      lock.unlock();
      if (std::shared_ptr<UserDefaults> defaults = next.lock()) defaults->persistPending(true);
      lock.lock();
      busy_ = false;
      wake_.notify_all();
    }
  }

  void holdIdle() NO_THREAD_SAFETY_ANALYSIS {
    std::unique_lock<std::mutex> lock(mutex_);
    while (busy_) wake_.wait(lock);
    lock.release();  // unlocked after the fork
  }

  void flushAtExit() {
    std::multimap<TimePoint, std::weak_ptr<UserDefaults>> queued;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      exiting_ = true;
      wake_.notify_all();
      while (busy_) wake_.wait(lock);
      queued.swap(queue_);
    }
    for (auto& [due, weak] : queued) {
      if (std::shared_ptr<UserDefaults> defaults = weak.lock()) defaults->persistPending(false);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<TimePoint, std::weak_ptr<UserDefaults>> queue_;
  bool threadStarted_ = false;
  bool busy_ = false;
  bool exiting_ = false;

  static std::atomic<bool>& forkedChild() {
    static std::atomic<bool> forked{false};
    return forked;
  }
};

namespace {
// At start-up, so that a child forked before the first write knows it is one.
[[maybe_unused]] const bool defaults_writer_installed = DefaultsWriter::install();
}  // namespace

void UserDefaults::setWriteObserver(std::function<void(const std::filesystem::path&)> observer) {
  std::lock_guard<std::mutex> lock(WriteObserverMutex());
  WriteObserver() = std::move(observer);
}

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

UserDefaults::~UserDefaults() {
  persistPending(false);
}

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
  // The load and the next write both read a damaged file: one report says it.
  auto unreadable = [&](const std::string& message) -> std::optional<Dictionary> {
    if (!reportedUnreadable_.exchange(true)) Report(message);
    return std::nullopt;
  };
  std::optional<Error> error;
  auto bytes = ReadFileAtMost(file_, kMaxUserDefaultsFileSize, &error);
  if (!bytes) {
    if (error->domain() == kPOSIXErrorDomain && error->code() == ENOENT) {
      reportedUnreadable_ = false;
      return Dictionary();
    }
    return unreadable("user defaults: " + error->localizedDescription() + "; reading as empty");
  }
  auto value = KeyedUnarchiver::unarchivedValue(*Data::create(std::move(*bytes)), &error);
  if (value && value->getIf<Dictionary>() != nullptr) {
    reportedUnreadable_ = false;
    return std::move(*value->getIf<Dictionary>());
  }
  return unreadable("user defaults: " + file_.native() + " is damaged (" +
                    (error ? error->localizedDescription() : std::string("not a dictionary")) +
                    "); reading as empty");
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

void UserDefaults::persistPending(bool due_only) {
  MutexLock write_lock(write_mutex_);
  std::map<std::string, Value, std::less<>> changes;
  Dictionary held;
  {
    MutexLock lock(mutex_);
    if (pending_.empty()) return;
    // A queued write that comes early (an earlier one was made by synchronize, or was under
    // way when this one was queued) waits its turn. The writer has taken this object's entry
    // off its queue, so it goes back on whatever writeQueued_ says.
    if (due_only && Clock::now() < lastWrite_ + kUserDefaultsWriteInterval) {
      writeQueued_ = true;
      DefaultsWriter::shared().enqueue(std::static_pointer_cast<UserDefaults>(shared_from_this()),
                                       lastWrite_ + kUserDefaultsWriteInterval);
      return;
    }
    changes.swap(pending_);
    writeQueued_ = false;
    held = values_;
  }

  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  Dictionary merged;
  {
    DefaultsFileLock file_lock(file_);
    // What other writers stored since this object last read the file stays; only the keys
    // changed here change. A file that cannot be read (damaged: reported) is replaced by what
    // this object holds.
    std::optional<Dictionary> current = read();
    merged = current ? *current : held;
    for (const auto& [key, value] : changes) {
      if (value.isNull()) {
        if (const auto it = merged.find(key); it != merged.end()) merged.erase(it);
      } else {
        merged.insert_or_assign(key, value);
      }
    }
    if (!current || merged != *current) {
      {
        std::lock_guard<std::mutex> lock(WriteObserverMutex());
        if (WriteObserver()) WriteObserver()(file_);
      }
      std::optional<Error> error;
      const auto bytes = KeyedArchiver::archivedDataWithRootValue(Value(merged));
      if (!WriteFileAtomically(file_, bytes->view(), 0600, &error)) {
        Report("user defaults: " + error->localizedDescription());
      }
    }
  }

  MutexLock lock(mutex_);
  // The interval runs from the end of this write, so however long a write takes the next
  // one starts at least an interval after it.
  lastWrite_ = Clock::now();
  values_ = std::move(merged);
  applyPending();
}

void UserDefaults::applyPending() {
  for (const auto& [key, value] : pending_) {
    if (value.isNull()) {
      if (const auto it = values_.find(key); it != values_.end()) values_.erase(it);
    } else {
      values_.insert_or_assign(key, value);
    }
  }
}

Value UserDefaults::objectForKey(std::string_view key) const {
  MutexLock lock(mutex_);
  const auto it = values_.find(key);
  return it == values_.end() ? Value() : it->second;
}

void UserDefaults::setObject(Value value, std::string_view key) {
  {
    MutexLock lock(mutex_);
    const auto it = values_.find(key);
    // Callers set the same value again and again (the same map instance at every event): only
    // a change is worth a write.
    if (value.isNull() ? it == values_.end() : it != values_.end() && it->second == value) return;
    if (value.isNull()) {
      values_.erase(it);
    } else {
      values_.insert_or_assign(std::string(key), value);
    }
    pending_.insert_or_assign(std::string(key), std::move(value));
    // A forked child writes through at once, and so does a process that is ending: the writer
    // takes no more work, and no destructor of a defaults object runs at exit.
    if (DefaultsWriter::inForkedChild() || ProcessIsExiting()) {
      // Written below, once the lock is released.
    } else {
      if (!writeQueued_) {
        writeQueued_ = true;
        DefaultsWriter::shared().enqueue(
            std::static_pointer_cast<UserDefaults>(shared_from_this()),
            std::max(Clock::now(), lastWrite_ + kUserDefaultsWriteInterval));
      }
      return;
    }
  }
  persistPending(false);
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
  persistPending(false);
  MutexLock lock(mutex_);
  const bool loaded = load();
  applyPending();  // changes made since the write above
  return loaded;
}

}  // namespace platform::foundation
