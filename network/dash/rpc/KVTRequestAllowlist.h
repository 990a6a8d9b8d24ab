#pragma once

// KVTRequestAllowlist: which request message classes may travel as RPCs. Built from an override
// string ("A, -B, *": allow A, deny B, allow every message class); names that are not message
// classes are dropped on entry and never allowed. The deny entries of the override string win
// over everything, also over "*". The two shared lists are made once per process.
//
// Threads: every member may be called from any thread (the sets live under the list's monitor).

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct ZRCClass;

// The message classes the lists know by name. The message runtime keeps no table of class
// names, so a class that may be listed is made known here first; unknown names count as "not a
// message class".
void KVTRegisterAllowlistMessageClass(const ZRCClass* messageClass);
bool KVTIsAllowlistMessageClassName(std::string_view name);

class KVTRequestAllowlist {
 public:
  static std::shared_ptr<KVTRequestAllowlist>
  initWithOverrides(std::optional<std::string> overrides);
  static std::shared_ptr<KVTRequestAllowlist> init() { return initWithOverrides(std::nullopt); }

  // The allowed names become the base list plus every given message class name.
  void setAllowlistedEntries(const std::vector<std::string>& names);
  bool isRequestAllowlisted(std::string_view name) const;
  bool allowlistingEverything() const;
  void setAllowlistingEverything(bool everything);

 private:
  mutable platform::foundation::Mutex monitor_;
  std::set<std::string, std::less<>> baseAllowlist_ GUARDED_BY(monitor_);
  std::set<std::string, std::less<>> baseDenylist_ GUARDED_BY(monitor_);
  std::set<std::string, std::less<>> allowlist_ GUARDED_BY(monitor_);
  bool allowlistingEverything_ GUARDED_BY(monitor_) = false;
};

// The server list (built without the two device-registration exclusions of a service the kit
// does not have) and the second list; both from empty override strings.
std::shared_ptr<KVTRequestAllowlist> AZGRPCServerAllowlist();
std::shared_ptr<KVTRequestAllowlist> AZGRPCZevAllowlist();
