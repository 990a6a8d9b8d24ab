#include "messages/packed_varint_run.h"

namespace KVTx_proto2 {
namespace internal {
namespace packed_varint_internal {

#if defined(__x86_64__)

// Read before main, so that the processor model is known here rather than left to its own
// initialiser.
const bool kHasShuffle = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

#else

const bool kHasShuffle = false;
const bool kHasAvx2 = false;

#endif  // defined(__x86_64__)

// Constant-initialised, so that a parse before this file's initialisers have run takes the
// portable decoder; then set from the processor model.
constinit std::atomic<RunDecoder> run_decoder{RunDecoder::kOneByOne};
namespace {
const bool kRunDecoderSet = [] {
  run_decoder.store(BestRunDecoder(), std::memory_order_relaxed);
  return true;
}();
}  // namespace

}  // namespace packed_varint_internal
}  // namespace internal
}  // namespace KVTx_proto2
