#include "platform/foundation/notification_center.h"

#include <algorithm>
#include <utility>

namespace platform::foundation {

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
  static const auto* const center =
      new std::shared_ptr<NotificationCenter>(std::make_shared<NotificationCenter>());
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* sender,
                                                          Observer observer) {
  MutexLock lock(mutex_);
  const uint64_t id = nextId_++;
  auto registration = std::make_shared<Registration>();
  registration->id = id;
  registration->sender = sender;
  registration->observer = std::move(observer);
  nameOf_.emplace(id, name);
  byName_[std::move(name)].push_back(std::move(registration));
  return Token(id);
}

void NotificationCenter::removeObserver(Token token) {
  std::shared_ptr<Registration> removed;
  {
    MutexLock lock(mutex_);
    const auto name = nameOf_.find(token.id_);
    if (name == nameOf_.end()) return;
    const auto list = byName_.find(name->second);
    auto& registrations = list->second;
    const auto it = std::find_if(registrations.begin(), registrations.end(),
                                 [&](const auto& r) { return r->id == token.id_; });
    removed = std::move(*it);
    registrations.erase(it);
    if (registrations.empty()) byName_.erase(list);
    nameOf_.erase(name);
    // A post that copied the list before this point checks the flag before each call.
    removed->removed.store(true, std::memory_order_release);
  }
  // The observer (and what it captured) is destroyed outside the lock, so that a destructor
  // that posts or removes does not deadlock.
}

void NotificationCenter::postNotification(const Notification& notification) {
  std::vector<std::shared_ptr<Registration>> targets;
  {
    MutexLock lock(mutex_);
    const auto list = byName_.find(notification.name);
    if (list == byName_.end()) return;
    targets.reserve(list->second.size());
    for (const auto& registration : list->second) {
      if (registration->sender == nullptr || registration->sender == notification.object.get()) {
        targets.push_back(registration);
      }
    }
  }
  // Observers run without the lock: they may post, add and remove observers themselves.
  for (const auto& registration : targets) {
    if (registration->removed.load(std::memory_order_acquire)) continue;
    registration->observer(notification);
  }
}

void NotificationCenter::postNotification(std::string name, std::shared_ptr<void> object,
                                          Dictionary userInfo) {
  postNotification(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

}  // namespace platform::foundation
