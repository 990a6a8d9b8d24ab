/*
 * Decides by class name whether a request message may travel as an RPC. Names are checked against
 * a process-wide table of registered classes when they enter a list, so classes must be registered
 * before a list is built or given entries: a name unknown at that moment is dropped and not picked
 * up later. Each list keeps the base sets from its override string apart from the current allowed
 * set, which can be replaced, and a query combines them with the allow-everything switch.
 */
#include "network/dash/rpc/KVTRequestAllowlist.h"

#include "corelib/strings/ascii.h"
#include "platform_messages/descriptor_records.h"

#include <map>

using platform::foundation::Mutex;
using platform::foundation::MutexLock;

namespace kvt_request_allowlist {

// std::less<> lets a string_view be looked up without building a std::string first.
struct ClassTable {
  Mutex mutex;
  std::map<std::string, const ZRCClass*, std::less<>> classes GUARDED_BY(mutex);
};

ClassTable& Classes() {
  // Created on first use and never destroyed, so it stays valid for code that runs during process
  // exit.
  static ClassTable* table = new ClassTable;
  return *table;
}

// An empty string: no list entries beyond what the lists' owners add.
constexpr char kServerAllowlistOverrides[] = "";
constexpr char kZevAllowlistOverrides[] = "";

}  // namespace kvt_request_allowlist

void KVTRegisterAllowlistMessageClass(const ZRCClass* messageClass) {
  if (messageClass == nullptr || messageClass->name == nullptr) return;
  auto& table = kvt_request_allowlist::Classes();
  MutexLock lock(table.mutex);
  // emplace keeps an existing entry, so the first class registered under a name stays.
  table.classes.emplace(messageClass->name, messageClass);
}

bool KVTIsAllowlistMessageClassName(std::string_view name) {
  auto& table = kvt_request_allowlist::Classes();
  MutexLock lock(table.mutex);
  return table.classes.find(name) != table.classes.end();
}

std::shared_ptr<KVTRequestAllowlist>
KVTRequestAllowlist::initWithOverrides(std::optional<std::string> overrides) {
  auto list = std::make_shared<KVTRequestAllowlist>();
  // Without an override string the list starts empty and allows nothing.
  if (!overrides.has_value()) return list;
  std::set<std::string, std::less<>> allow;
  std::set<std::string, std::less<>> deny;
  bool everything = false;
  std::string_view rest = *overrides;
  while (true) {
    // For "A, -B" the first round takes "A" and leaves " -B"; the second finds no comma, takes the
    // whole rest and strips it to "-B". Empty entries, as in "A,,B", are skipped.
    const size_t comma = rest.find(',');
    std::string_view entry = KVTx_corex::StripAsciiWhitespace(rest.substr(0, comma));
    if (!entry.empty()) {
      if (entry.front() == '-') {
        // Whitespace was stripped before the minus sign was removed, so "- B" is looked up as "
        // B".
        entry.remove_prefix(1);
        if (KVTIsAllowlistMessageClassName(entry)) deny.emplace(entry);
      } else if (entry == "*") {
        everything = true;
      } else if (KVTIsAllowlistMessageClassName(entry)) {
        allow.emplace(entry);
      }
    }
    // Has to come before the next line: npos + 1 wraps to 0, which would remove nothing and repeat
    // the last entry forever.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  MutexLock lock(list->monitor_);
  // Copied before the move on the next line empties allow.
  list->baseAllowlist_ = allow;
  list->allowlist_ = std::move(allow);
  list->baseDenylist_ = std::move(deny);
  list->allowlistingEverything_ = everything;
  return list;
}

void KVTRequestAllowlist::setAllowlistedEntries(const std::vector<std::string>& names) {
  MutexLock lock(monitor_);
  // Starts from the base, not from the current set: with base {A}, setting {B} and then {C} leaves
  // {A, C}.
  std::set<std::string, std::less<>> allow = baseAllowlist_;
  for (const std::string& name : names) {
    if (KVTIsAllowlistMessageClassName(name)) allow.insert(name);
  }
  allowlist_ = std::move(allow);
}

bool KVTRequestAllowlist::isRequestAllowlisted(std::string_view name) const {
  MutexLock lock(monitor_);
  // Takes the table's mutex while holding monitor_. The table functions never take a list's
  // monitor, so the two locks are always taken in this order. With the switch on, the table is
  // asked at query time, so classes registered after the list was built count too.
  const bool allowed = allowlistingEverything_ ? KVTIsAllowlistMessageClassName(name)
                                               : allowlist_.find(name) != allowlist_.end();
  return allowed && baseDenylist_.find(name) == baseDenylist_.end();
}

bool KVTRequestAllowlist::allowlistingEverything() const {
  MutexLock lock(monitor_);
  return allowlistingEverything_;
}

void KVTRequestAllowlist::setAllowlistingEverything(bool everything) {
  MutexLock lock(monitor_);
  allowlistingEverything_ = everything;
}

std::shared_ptr<KVTRequestAllowlist> AZGRPCServerAllowlist() {
  // All callers share this one object, so a change made through it is seen by every one of them.
  static const auto* list = new std::shared_ptr<KVTRequestAllowlist>(
      KVTRequestAllowlist::initWithOverrides(kvt_request_allowlist::kServerAllowlistOverrides));
  return *list;
}

std::shared_ptr<KVTRequestAllowlist> AZGRPCZevAllowlist() {
  static const auto* list = new std::shared_ptr<KVTRequestAllowlist>(
      KVTRequestAllowlist::initWithOverrides(kvt_request_allowlist::kZevAllowlistOverrides));
  return *list;
}
