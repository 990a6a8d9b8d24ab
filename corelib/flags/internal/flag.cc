#include "corelib/flags/internal/flag.h"

#include "corelib/base/raw_logging.h"

#include <string>

namespace KVTx_corex {
namespace flags_internal {

void FlagImpl::Init() const {
  call_once(init_once_, [this] {
    void* const value = make_default_();
    if (ops_->one_word) {
      word_.store(ops_->to_word(value), std::memory_order_release);
      ops_->destroy(value);
    } else {
      MutexLock lock(&mu_);
      heap_value_ = value;
    }
    initialized_.store(true, std::memory_order_release);
  });
}

bool FlagImpl::ReadOneBool() const {
  Init();
  return word_.load(std::memory_order_acquire) != 0;
}

int64_t FlagImpl::ReadOneWord() const {
  Init();
  return word_.load(std::memory_order_acquire);
}

void FlagImpl::Read(void* dst) const {
  Init();
  if (ops_->one_word) {
    ops_->from_word(word_.load(std::memory_order_acquire), dst);
    return;
  }
  MutexLock lock(&mu_);
  ops_->copy(heap_value_, dst);
}

void FlagImpl::Write(const void* src) {
  Init();
  MutexLock lock(&mu_);
  if (ops_->one_word) {
    word_.store(ops_->to_word(src), std::memory_order_release);
  } else {
    // Readers copy under the lock, so the old value can go at once.
    void* const old = heap_value_;
    heap_value_ = ops_->clone(src);
    ops_->destroy(old);
  }
  InvokeCallback();
}

void FlagImpl::SetCallback(FlagCallbackFunc callback) {
  Init();
  MutexLock lock(&mu_);
  callback_ = callback;
  InvokeCallback();
}

void FlagImpl::InvokeCallback() {
  const FlagCallbackFunc callback = callback_;
  if (callback == nullptr) return;
  // The callback may read this flag: run it without the flag's lock, one run at a time.
  mu_.unlock();
  {
    MutexLock callback_lock(&callback_mu_);
    callback();
  }
  mu_.lock();
}

void FlagImpl::AssertValidType(FlagFastTypeId type_id, const std::type_info* (*gen_rtti)()) const {
  if (ops_->type_id == type_id) return;
  const std::type_info* const own = ops_->rtti();
  const std::type_info* const other = gen_rtti();
  if (own == other || *own == *other) return;
  // The flags are defined without names.
  raw_log_internal::InternalLog(LogSeverity::kFatal, "third_party/corex/flags/internal/flag", 287,
                                "Flag '' is defined as one type and declared as another");
}

}  // namespace flags_internal
}  // namespace KVTx_corex
