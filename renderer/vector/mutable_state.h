#pragma once

// kvtcore::vector::MutableState: a change counter shared between an object that changes (the
// map camera) and the threads that watch it. MutableStateTracker remembers the last token it
// saw; a new tracker sees a change first.
//
// Thread safety: mutate_state and get_state_token may be called from any thread; a tracker
// belongs to one thread.

#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <atomic>
#include <cstdint>

namespace kvtcore::vector {

class MutableState : public KVTx_base::ReferenceCounted {
 public:
  void mutate_state() { state_token_.fetch_add(1, std::memory_order_acq_rel); }
  int32_t get_state_token() const { return state_token_.load(std::memory_order_acquire); }

 protected:
  ~MutableState() override = default;

 private:
  std::atomic<int32_t> state_token_{0};
};

class MutableStateTracker {
 public:
  explicit MutableStateTracker(KVTx_base::reffed_ptr<MutableState> state)
      : state_(std::move(state)),
        last_token_(static_cast<int32_t>(static_cast<uint32_t>(state_->get_state_token()) - 1)) {}

  // True when the state changed since the last call (or since construction); remembers the
  // current token.
  bool CheckForChange() {
    const int32_t token = state_->get_state_token();
    const bool changed = token != last_token_;
    last_token_ = token;
    return changed;
  }

 private:
  KVTx_base::reffed_ptr<MutableState> state_;
  int32_t last_token_;
};

}  // namespace kvtcore::vector
