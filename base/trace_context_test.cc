/*
 * Exercises trace contexts and their tracers: the printed form, the mask arithmetic of trace
 * levels, reference counts, initiator ids and a tracer's stop time. A tracer subclass reports its
 * deletion through an outside counter, so a case can see when the last reference goes.
 */
#include "base/trace_context.h"
#include "base/tracer.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>

namespace {

using KVTx_base::NoopTracer;

// Counts what happens to it, and to its deletion.
class CountingTracer : public NoopTracer {
 public:
  explicit CountingTracer(int* deleted) : deleted_(deleted) {}
  ~CountingTracer() override { ++*deleted_; }
  void Attach() override { ++attached; }
  void Detach() override { ++detached; }
  void NotifyTraceConsumers() override { ++notified; }

  int attached = 0;
  int detached = 0;
  int notified = 0;

 private:
  // Points at a counter owned by the test, which must outlive the tracer so that the deletion can
  // still be seen.
  int* deleted_;
};

TEST_CASE("trace contexts print their ids and effective mask in fixed-width hex") {
  TraceContext context;
  CHECK(context.DebugString() ==
        "[rpc_id: 0x0000000000000000, parent_rpc_id: 0x0000000000000000, global_id: "
        "0x0000000000000000, mask: 0x00000000]");
  context.set_rpc_id(0xABC);
  context.set_global_id(0x1234567890ABCDEF);
  context.UpdateMask(0x801, 0);
  // Holds 39 characters and the terminator, which cuts the text inside "parent_rpc_id".
  char buffer[40];
  context.SignalSafeDebugString(buffer, sizeof(buffer));
  CHECK(std::string(buffer) == "[rpc_id: 0x0000000000000abc, parent_rpc");
  CHECK(context.DebugString().ends_with("global_id: 0x1234567890abcdef, mask: 0x00000801]"));
}

TEST_CASE("trace levels set and clear the tracing bits of the context's own mask") {
  // In the last row 0x8801 without 0x801 leaves 0x8000: bits other than the two tracing ones
  // survive.
  const struct {
    uint32_t mask;
    int level;
    uint32_t result;
  } cases[] = {
      {0x801, 1, 0x800}, {0x801, 0, 0x0},  {0x0, 2, 0x801},      {0x1, 3, 0x800},
      {0x10, -1, 0x10},  {0x10, 2, 0x811}, {0x8801, -5, 0x8000},
  };
  for (const auto& c : cases) {
    CAPTURE(c.mask);
    CAPTURE(c.level);
    TraceContext context;
    context.UpdateMask(c.mask, 0);
    context.SetTraceLevel(c.level);
    CHECK(context.mask() == c.result);
  }

  TraceContext::TraceLevel level;
  std::string error;
  CHECK(CorexParseFlag("TRANSIENT_TRACING", &level, &error));
  CHECK(level == TraceContext::TRANSIENT_TRACING);
  CHECK_FALSE(CorexParseFlag("transient_tracing", &level, &error));
  CHECK(error == "Unknown trace level.");
  CHECK(CorexUnparseFlag(TraceContext::PERSISTENT_TRACING) == "PERSISTENT_TRACING");
  CHECK(CorexUnparseFlag(static_cast<TraceContext::TraceLevel>(7)) == "7");
}

TEST_CASE("a dropped tracer leaves its mask in the context and goes with its last reference") {
  int deleted = 0;
  // Starts without a reference; ReplaceTracer takes the first, so the contexts alone decide its
  // lifetime.
  auto* tracer = new CountingTracer(&deleted);
  {
    TraceContext context;
    context.ReplaceTracer(tracer);
    context.UpdateMask(0x8011, 0);
    CHECK(tracer->attached == 1);
    CHECK(context.tracer() == tracer);
    {
      const TraceContext copy(context);  // shares the tracer
      CHECK(copy.attached_tracer() == tracer);
    }
    CHECK(deleted == 0);
    // The copy is gone, so this drops the last reference and deletes the tracer; `tracer` must not
    // be used after it.
    context.set_rpc_id(5);
    CHECK(context.attached_tracer() == nullptr);
    CHECK(context.mask() == 0x8011);
    CHECK(context.tracer() == KVTx_base::GetNoopTracer());
  }
  CHECK(deleted == 1);
}

TEST_CASE("only an interesting tracer with a real initiator has an initiator id") {
  // 0x10 shares a bit with 0x8011 and 7 is above 1, so that row has an id; 0x800 shares none, so
  // the same 7 is hidden.
  const struct {
    uint32_t mask;
    uint64_t word;
    bool present;
  } cases[] = {{0x8011, 0, false}, {0x8011, 1, false}, {0x10, 7, true}, {0x800, 7, false}};
  for (const auto& c : cases) {
    CAPTURE(c.mask);
    CAPTURE(c.word);
    int deleted = 0;
    auto* tracer = new CountingTracer(&deleted);
    tracer->set_inherited_initiator_id(c.word);
    TraceContext context;
    context.ReplaceTracer(tracer);
    // Set on the tracer itself, because initiator_id tests the tracer's mask, not the context's
    // own word.
    tracer->set_mask(c.mask);
    CHECK(context.initiator_id().has_value() == c.present);
    if (c.present) CHECK(*context.initiator_id() == c.word);
  }
}

TEST_CASE("a tracer's stop time, once set, stays; deleting a referenced tracer is fatal") {
  NoopTracer* tracer = KVTx_base::GetNoopTracerForTesting();
  const KVTx_corex::Time stop = tracer->start_time() + KVTx_corex::Seconds(2);
  tracer->SetStopTime(stop);
  // Comes too late to matter: the first stop time holds, so the elapsed time is exactly 2 seconds.
  tracer->SetStopTimeNow();
  CHECK(tracer->Elapsed() == KVTx_corex::Seconds(2));
  // Allowed because nobody took a reference.
  delete tracer;

  // One Ref leaves the count at 1, so the check for 0 on deletion fails.
  KVT_CHECK_DEATH(
      {
        NoopTracer* referenced = KVTx_base::GetNoopTracerForTesting();
        referenced->Ref();
        delete referenced;
      },
      "Check 0 == ref_count_.load(std::memory_order_relaxed) failed: Deleting a Tracer with a "
      "non-zero refcount");
}

}  // namespace
