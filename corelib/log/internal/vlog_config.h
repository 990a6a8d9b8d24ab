#pragma once

// Per-file verbosity of VLOG statements. Each statement owns a static VLogSite that caches
// the level of its file; the level comes from the module list ("pattern=level" entries, set
// with UpdateVModule) or, failing a match, from the global level. Sites register themselves
// in a lock-free list the first time they are evaluated, and every change of the settings
// recomputes the level of every registered site.

#include "corelib/base/macros.h"
#include "corelib/strings/string_view.h"

#include <atomic>
#include <climits>
#include <functional>

namespace KVTx_corex {
namespace log_internal {

class VLogSite;

// Registers the site (once) and caches its level; returns the cached level.
int RegisterAndInitialize(VLogSite* site);

// The level of a file under the current module list and global level.
int VLogLevel(string_view file);

// Sets the global level and returns the previous one; a change recomputes every site.
int UpdateGlobalVLogLevel(int v);

// Replaces the module list with the comma-separated "pattern=level" items of `vmodule`. A
// pattern matches a file's base name without its extensions (and a trailing "-inl"), or, when
// it contains "/", the path without them; "*" and "?" are wildcards. The first matching pattern
// decides. Items without "=" or with a level that does not parse are skipped, as are patterns
// that an earlier one already matches.
void UpdateVModule(string_view vmodule);

// Puts one pattern in front of the module list, dropping later patterns it matches; returns
// the level the pattern had before.
int PrependVModule(string_view module_pattern, int log_level);

// Runs `cb` after every recomputation of the sites.
void OnVLogVerbosityUpdate(std::function<void()> cb);

// Replaces the head of the site list (null for an empty list) and returns the old head (null
// when the list was empty).
VLogSite* SetVModuleListHeadForTestOnly(VLogSite* head);

// "*" matches any run of characters, "?" any one character. The literal run after a "*" is
// placed at its first occurrence in the rest of the text, without backtracking.
bool FNMatch(string_view pattern, string_view str);

class VLogSite final {
 public:
  // `file` must outlive the site (a __FILE__ literal).
  explicit constexpr VLogSite(const char* file) : file_(file), v_(kUninitialized), next_(nullptr) {}
  VLogSite(const VLogSite&) = delete;
  VLogSite& operator=(const VLogSite&) = delete;

  // Whether a statement at `level` logs. Once the site's level is cached this is one relaxed
  // load and a compare.
  bool IsEnabled(int level) {
    const int stale_v = v_.load(std::memory_order_relaxed);
    if (KVTX_PREDICT_TRUE(level > stale_v)) return false;
    switch (level) {
    case 0:
      return SlowIsEnabled0(stale_v);
    case 1:
      return SlowIsEnabled1(stale_v);
    case 2:
      return SlowIsEnabled2(stale_v);
    case 3:
      return SlowIsEnabled3(stale_v);
    case 4:
      return SlowIsEnabled4(stale_v);
    case 5:
      return SlowIsEnabled5(stale_v);
    default:
      return SlowIsEnabled(stale_v, level);
    }
  }

 private:
  friend int RegisterAndInitialize(VLogSite* site);
  friend void UpdateVLogSites();
  friend VLogSite* SetVModuleListHeadForTestOnly(VLogSite* head);

  // The level is not computed yet: every level takes the slow path once.
  static constexpr int kUninitialized = INT_MAX;

  KVTX_ATTRIBUTE_NOINLINE bool SlowIsEnabled(int stale_v, int level);
  KVTX_ATTRIBUTE_NOINLINE bool SlowIsEnabled0(int stale_v);
  KVTX_ATTRIBUTE_NOINLINE bool SlowIsEnabled1(int stale_v);
  KVTX_ATTRIBUTE_NOINLINE bool SlowIsEnabled2(int stale_v);
  KVTX_ATTRIBUTE_NOINLINE bool SlowIsEnabled3(int stale_v);
  KVTX_ATTRIBUTE_NOINLINE bool SlowIsEnabled4(int stale_v);
  KVTX_ATTRIBUTE_NOINLINE bool SlowIsEnabled5(int stale_v);

  const char* const file_;
  std::atomic<int> v_;
  // Null until the site joins the list; the last site links to an end marker, never null, so
  // that a registered site can always be told from an unregistered one.
  std::atomic<VLogSite*> next_;
};

}  // namespace log_internal
}  // namespace KVTx_corex
