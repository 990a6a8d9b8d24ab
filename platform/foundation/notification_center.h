#pragma once

// Broadcast of named notifications inside the process. Observers register for a name,
// optionally only from one sender, and are called synchronously on the posting thread, in
// the order they registered. An observer stays registered until it is removed by the token
// that registration returned.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::foundation {

struct Notification {
  std::string name;
  std::shared_ptr<void> object;  // the sender, or null
  Dictionary userInfo;
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;

  // Identifies one registration; a default token identifies none.
  class Token {
   public:
    Token() = default;
    explicit operator bool() const { return id_ != 0; }

   private:
    friend class NotificationCenter;
    explicit Token(uint64_t id) : id_(id) {}
    uint64_t id_ = 0;
  };

  // The process-wide centre.
  static std::shared_ptr<NotificationCenter> defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Calls `observer` for every notification named `name` whose object is `sender`, or for
  // any object when `sender` is null. The sender is compared by address and not retained.
  Token addObserver(std::string name, const void* sender, Observer observer);

  // After this returns the observer is not called for notifications posted later (a post
  // under way on another thread may still reach it). Unknown and default tokens are ignored.
  void removeObserver(Token token);

  void postNotification(const Notification& notification);
  void postNotification(std::string name, std::shared_ptr<void> object = nullptr,
                        Dictionary userInfo = {});

 private:
  struct Registration {
    uint64_t id;
    const void* sender;
    Observer observer;
    std::atomic<bool> removed{false};
  };

  Mutex mutex_;
  uint64_t nextId_ GUARDED_BY(mutex_) = 1;
  std::unordered_map<std::string, std::vector<std::shared_ptr<Registration>>>
      byName_ GUARDED_BY(mutex_);
  std::unordered_map<uint64_t, std::string> nameOf_ GUARDED_BY(mutex_);
};

}  // namespace platform::foundation
