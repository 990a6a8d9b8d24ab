/*
 * Lets the first caller for an identifier build the instance while later ones wait for it. One
 * lock guards two tables: finished results, and a mutex for each build under way, which the
 * creator holds locked. A waiter blocks on that mutex, then looks in the results again; a factory
 * that threw leaves nothing there, and the waiter gets null with a report.
 */
#include "sdk/ServiceRegistry/Source/SRLMemoizingScope.h"

#include "sdk/ServiceRegistry/Source/Private/SRLReport.h"

using KVTx_corex::MutexLock;
using platform::foundation::Object;

constinit const platform::foundation::ObjectClass KVTx_SRLMemoizingScope::kClass{
    "KVTx_SRLMemoizingScope", &Object::kClass};

std::shared_ptr<Object>
KVTx_SRLMemoizingScope::instanceForIdentifier(const void* identifier, bool* instanceCreated,
                                              SRLInstanceBlockRef factoryBlock) {
  std::shared_ptr<std::mutex> creation;
  bool creator = false;
  {
    MutexLock lock(&lock_);
    if (auto it = instances_.find(identifier); it != instances_.end()) return it->second;
    auto [entry, inserted] = inProgress_.try_emplace(identifier);
    if (inserted) {
      entry->second = std::make_shared<std::mutex>();
      // Locked before the scope's lock is released, so a waiter that finds this entry cannot get
      // through it ahead of the creator.
      entry->second->lock();
      creator = true;
    }
    creation = entry->second;
  }
  if (instanceCreated != nullptr) *instanceCreated = creator;

  if (creator) {
    std::shared_ptr<Object> instance;
    try {
      instance = factoryBlock();
    } catch (...) {
      // Nothing is memoised; callers waiting meanwhile are released and find nothing.
      {
        MutexLock lock(&lock_);
        inProgress_.erase(identifier);
      }
      creation->unlock();
      throw;
    }
    {
      // Storing the result and dropping the entry under one lock leaves no moment in which a
      // newcomer finds neither and starts a second build.
      MutexLock lock(&lock_);
      instances_.insert_or_assign(identifier, instance);
      inProgress_.erase(identifier);
    }
    creation->unlock();
    return instance;
  }

  // Blocks until the creator is done.
  creation->lock();
  creation->unlock();
  MutexLock lock(&lock_);
  if (auto it = instances_.find(identifier); it != instances_.end()) return it->second;
  SRL_REPORT("We blocked waiting on instance creation but no instance was created.");
  return nullptr;
}

std::optional<std::shared_ptr<Object>>
KVTx_SRLMemoizingScope::memoisedInstance(const void* identifier) const {
  MutexLock lock(&lock_);
  if (auto it = instances_.find(identifier); it != instances_.end()) return it->second;
  return std::nullopt;
}

std::vector<std::shared_ptr<Object>> KVTx_SRLMemoizingScope::instances() const {
  MutexLock lock(&lock_);
  std::vector<std::shared_ptr<Object>> out;
  out.reserve(instances_.size());
  for (const auto& [identifier, instance] : instances_) {
    if (instance != nullptr) out.push_back(instance);
  }
  return out;
}
