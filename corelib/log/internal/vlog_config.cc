#include "corelib/log/internal/vlog_config.h"

#include "corelib/base/spinlock.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/strings/numbers.h"
#include "corelib/strings/str_split.h"
#include "corelib/synchronization/mutex.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KVTx_corex {
namespace log_internal {
namespace {

// A module entry whose level defers to the global level.
constexpr int kUseFlag = -32768;

struct VModuleInfo {
  VModuleInfo(string_view pattern, bool is_path, int level)
      : module_pattern(pattern), module_is_path(is_path), vlog_level(level) {}
  std::string module_pattern;
  bool module_is_path;  // the pattern contains "/": matched against the path
  int vlog_level;
};

// Guards the module list and the global level. Taken before the site-update mutex and
// released while that is held; never taken while holding it.
constinit base_internal::SpinLock mutex;
constinit int global_v GUARDED_BY(mutex) = 0;
// Absent until first set; never freed.
constinit std::vector<VModuleInfo>* vmodule_info GUARDED_BY(mutex) = nullptr;

// Guards the walk over the sites and the update callbacks.
constinit Mutex update_mutex;
constinit std::vector<std::function<void()>>* update_callbacks GUARDED_BY(update_mutex) = nullptr;

// What ends the site list. A registered site links to the next older site or to this marker,
// never to null, which marks a site that has not joined yet.
constinit VLogSite end_of_list(nullptr);
constinit std::atomic<VLogSite*> site_list_head{&end_of_list};

std::vector<VModuleInfo>& get_vmodule_info() EXCLUSIVE_LOCKS_REQUIRED(mutex) {
  if (vmodule_info == nullptr) vmodule_info = new std::vector<VModuleInfo>;
  return *vmodule_info;
}

int VLogLevel(string_view file, const std::vector<VModuleInfo>* infos, int current_global_v) {
  if (infos == nullptr || infos->empty()) return current_global_v;
  // The base name without its extensions ("x.pb.h" gives "x") and without "-inl"; the path
  // stem is the whole name shortened by as much.
  string_view basename = file;
  const size_t last_slash = basename.rfind('/');
  if (last_slash != string_view::npos) basename.remove_prefix(last_slash + 1);
  string_view stem_basename = basename;
  const size_t first_dot = stem_basename.find('.');
  if (first_dot != string_view::npos) stem_basename = stem_basename.substr(0, first_dot);
  constexpr string_view kInlSuffix = "-inl";
  if (stem_basename.size() >= kInlSuffix.size() &&
      stem_basename.substr(stem_basename.size() - kInlSuffix.size()) == kInlSuffix) {
    stem_basename.remove_suffix(kInlSuffix.size());
  }
  string_view stem = file;
  stem.remove_suffix(basename.size() - stem_basename.size());

  for (const VModuleInfo& info : *infos) {
    const bool matched = info.module_is_path ? FNMatch(info.module_pattern, stem)
                                             : FNMatch(info.module_pattern, stem_basename);
    if (matched) return info.vlog_level == kUseFlag ? current_global_v : info.vlog_level;
  }
  return current_global_v;
}

bool Contains(string_view text, char c) {
  return text.find(c) != string_view::npos;
}

}  // namespace

bool FNMatch(string_view pattern, string_view str) {
  bool after_star = false;
  for (;;) {
    if (pattern.empty()) return after_star || str.empty();
    if (str.empty()) return pattern.find_first_not_of('*') == string_view::npos;
    const char p = pattern.front();
    if (p == '*') {
      pattern.remove_prefix(1);
      after_star = true;
    } else if (p == '?') {
      pattern.remove_prefix(1);
      str.remove_prefix(1);
    } else if (after_star) {
      // The literal run goes to its first occurrence; later occurrences are not tried.
      string_view literal = pattern;
      const size_t literal_end = literal.find_first_of("*?");
      if (literal_end != string_view::npos) literal = literal.substr(0, literal_end);
      const size_t at = str.find(literal);
      if (at == string_view::npos) return false;
      pattern.remove_prefix(literal.size());
      str.remove_prefix(at + literal.size());
      after_star = false;
    } else {
      if (p != str.front()) return false;
      pattern.remove_prefix(1);
      str.remove_prefix(1);
    }
  }
}

// Entered with `mutex` held; releases it once the site-update mutex is taken, so that the
// walk over the sites does not block readers of the settings.
void UpdateVLogSites() UNLOCK_FUNCTION(mutex) {
  const std::vector<VModuleInfo> infos = get_vmodule_info();
  const int current_global_v = global_v;
  update_mutex.lock();
  mutex.unlock();

  // Sites of one file are often neighbours in the list: reuse the last result.
  const char* last_file = nullptr;
  int last_file_level = 0;
  VLogSite* n = site_list_head.load(std::memory_order_seq_cst);
  while (n != &end_of_list && n != nullptr) {
    if (n->file_ != last_file) {
      last_file = n->file_;
      last_file_level = VLogLevel(n->file_, &infos, current_global_v);
    }
    n->v_.store(last_file_level, std::memory_order_seq_cst);
    n = n->next_.load(std::memory_order_seq_cst);
  }
  if (update_callbacks != nullptr) {
    for (const std::function<void()>& cb : *update_callbacks) cb();
  }
  update_mutex.unlock();
}

int RegisterAndInitialize(VLogSite* site) {
  // Whoever sets the link first is the one thread that pushes the site.
  VLogSite* head = site_list_head.load(std::memory_order_seq_cst);
  VLogSite* unset = nullptr;
  if (site->next_.compare_exchange_strong(unset, head, std::memory_order_seq_cst,
                                          std::memory_order_seq_cst)) {
    while (!site_list_head.compare_exchange_weak(head, site, std::memory_order_seq_cst,
                                                 std::memory_order_seq_cst)) {
      site->next_.store(head, std::memory_order_seq_cst);
    }
  }
  int old_v = VLogSite::kUninitialized;
  int new_v = VLogLevel(site->file_);
  // Another thread, or an update of the settings, may have stored a level meanwhile.
  if (!site->v_.compare_exchange_strong(old_v, new_v, std::memory_order_seq_cst)) new_v = old_v;
  return new_v;
}

int VLogLevel(string_view file) NO_THREAD_SAFETY_ANALYSIS {
  base_internal::SpinLockHolder lock(&mutex);
  return VLogLevel(file, vmodule_info, global_v);
}

int UpdateGlobalVLogLevel(int v) {
  mutex.lock();
  const int old_global_v = global_v;
  if (v == old_global_v) {
    mutex.unlock();
    return old_global_v;
  }
  global_v = v;
  UpdateVLogSites();
  return old_global_v;
}

void UpdateVModule(string_view vmodule) {
  std::vector<std::pair<string_view, int>> glob_levels;
  for (string_view item : StrSplit(vmodule, ',')) {
    const size_t eq = item.rfind('=');
    if (eq == string_view::npos) continue;
    int level = 0;
    if (!numbers_internal::safe_strto32_base(item.substr(eq + 1), &level, 10)) continue;
    glob_levels.emplace_back(item.substr(0, eq), level);
  }
  mutex.lock();
  std::vector<VModuleInfo>& infos = get_vmodule_info();
  infos.clear();
  for (const auto& [glob, level] : glob_levels) {
    bool shadowed = false;
    for (const VModuleInfo& existing : infos) {
      if (FNMatch(existing.module_pattern, glob)) {
        shadowed = true;
        break;
      }
    }
    if (!shadowed) infos.emplace_back(glob, Contains(glob, '/'), level);
  }
  UpdateVLogSites();
}

int PrependVModule(string_view module_pattern, int log_level) {
  mutex.lock();
  std::vector<VModuleInfo>& infos = get_vmodule_info();
  int old_level = global_v;
  for (const VModuleInfo& info : infos) {
    if (FNMatch(info.module_pattern, module_pattern)) {
      old_level = info.vlog_level == kUseFlag ? global_v : info.vlog_level;
      break;
    }
  }
  infos.emplace(infos.begin(), module_pattern, Contains(module_pattern, '/'), log_level);
  // Later patterns that the new one matches can never decide again.
  for (auto it = infos.begin() + 1; it != infos.end();) {
    if (FNMatch(module_pattern, it->module_pattern)) {
      it = infos.erase(it);
    } else {
      ++it;
    }
  }
  UpdateVLogSites();
  return old_level;
}

void OnVLogVerbosityUpdate(std::function<void()> cb) {
  MutexLock lock(&update_mutex);
  if (update_callbacks == nullptr) update_callbacks = new std::vector<std::function<void()>>;
  update_callbacks->push_back(std::move(cb));
}

VLogSite* SetVModuleListHeadForTestOnly(VLogSite* head) {
  VLogSite* const old =
      site_list_head.exchange(head == nullptr ? &end_of_list : head, std::memory_order_seq_cst);
  return old == &end_of_list ? nullptr : old;
}

bool VLogSite::SlowIsEnabled(int stale_v, int level) {
  if (KVTX_PREDICT_TRUE(stale_v != kUninitialized)) return true;
  return RegisterAndInitialize(this) >= level;
}

bool VLogSite::SlowIsEnabled0(int stale_v) {
  return SlowIsEnabled(stale_v, 0);
}
bool VLogSite::SlowIsEnabled1(int stale_v) {
  return SlowIsEnabled(stale_v, 1);
}
bool VLogSite::SlowIsEnabled2(int stale_v) {
  return SlowIsEnabled(stale_v, 2);
}
bool VLogSite::SlowIsEnabled3(int stale_v) {
  return SlowIsEnabled(stale_v, 3);
}
bool VLogSite::SlowIsEnabled4(int stale_v) {
  return SlowIsEnabled(stale_v, 4);
}
bool VLogSite::SlowIsEnabled5(int stale_v) {
  return SlowIsEnabled(stale_v, 5);
}

}  // namespace log_internal
}  // namespace KVTx_corex
