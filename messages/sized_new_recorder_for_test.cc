#include "messages/sized_new_recorder_for_test.h"

#include "corelib/zalloc/sized_new.h"

#include <atomic>
#include <mutex>
#include <new>

namespace kvt_messages_testing {
namespace {

std::mutex recorder_mutex;
std::vector<size_t>* recorded = nullptr;  // guarded by recorder_mutex
std::atomic<bool> recording{false};
std::atomic<size_t> extra_bytes{0};

}  // namespace

SizedNewRecorder::SizedNewRecorder(size_t extra) {
  std::lock_guard<std::mutex> lock(recorder_mutex);
  recorded = new std::vector<size_t>();
  extra_bytes.store(extra);
  recording.store(true);
}

SizedNewRecorder::~SizedNewRecorder() {
  std::lock_guard<std::mutex> lock(recorder_mutex);
  recording.store(false);
  extra_bytes.store(0);
  delete recorded;
  recorded = nullptr;
}

std::vector<size_t> SizedNewRecorder::requests() const {
  std::lock_guard<std::mutex> lock(recorder_mutex);
  return *recorded;
}

void SizedNewRecorder::clear() {
  std::lock_guard<std::mutex> lock(recorder_mutex);
  recorded->clear();
}

}  // namespace kvt_messages_testing

// Replaces the weak default of the allocation library for this test program.
KVTx_sized_ptr_t KVTx___size_returning_new(size_t size) {
  using namespace kvt_messages_testing;
  size_t granted = size;
  if (recording.load()) {
    std::lock_guard<std::mutex> lock(recorder_mutex);
    if (recorded != nullptr) {
      recorded->push_back(size);
      granted += extra_bytes.load();
    }
  }
  return {::operator new(granted), granted};
}
