/*
 * Checks the tracing hooks, the multiplexer, the no-op listener, the printed names and the regions
 * flag. The multiplexer tests give several recorders one shared vector, so the order of its lines
 * is the order in which the listeners were called. The hook tests put a recorder into the thread's
 * active slot through ScopedActiveListener, because the hooks look there. Recorders that get
 * released are made with new, since release deletes them.
 */
#include "base/trace_events.h"
#include "base/trace_recorder_test_util.h"
#include "corelib/flags/kit_flags.h"
#include "corelib/synchronization/blocking_counter.h"
#include "corelib/synchronization/notification.h"

#include <doctest/doctest.h>

#include <sstream>
#include <string>
#include <vector>

namespace perfkit {
namespace tracing {
namespace {

using Log = std::vector<std::string>;
using testing::Recorder;

template <typename T>
std::string Print(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Installs a listener as the thread's active one for a scope.
class ScopedActiveListener {
 public:
  explicit ScopedActiveListener(TraceEventListener* listener)
      : saved_(internal::per_thread().active_listener) {
    internal::per_thread().active_listener = listener;
  }
  // Puts back the saved listener, null included, so scopes can nest. The scope must end on the
  // thread it began on, as the slot is per thread.
  ~ScopedActiveListener() { internal::per_thread().active_listener = saved_; }

 private:
  TraceEventListener* saved_;
};

TEST_CASE("barrier hooks report to the thread's listener with the object's barrier id") {
  int object = 0;
  // Without a listener nothing happens.
  KVTx_CorexInternalTraceWait(&object, 1);
  KVTx_CorexInternalTraceSignal(&object, 2);

  Log log;
  Recorder recorder(&log, "r");
  ScopedActiveListener active(&recorder);
  const uint64_t id = internal::BarrierId(&object);
  CHECK(id != reinterpret_cast<uintptr_t>(&object));
  // XOR with the address again leaves the salt. As that is odd, the id's lowest bit is the
  // opposite of the address's: 0 becomes 1.
  CHECK((id ^ reinterpret_cast<uintptr_t>(&object)) % 2 == 1);  // the salt is odd
  KVTx_CorexInternalTraceWait(&object, 1);
  KVTx_CorexInternalTraceContinue(&object, 1);
  KVTx_CorexInternalTraceSignal(&object, 2);
  // 9 names no known kind of object, so the label falls back to corex::Unknown; 1 and 2 give
  // BlockingCounter and Notification.
  KVTx_CorexInternalTraceObserved(&object, 9);
  // A null object is reported as barrier 0, not as a salted id. The kind 2 doesn't show in the
  // log, since continue carries no label.
  KVTx_CorexInternalTraceContinue(nullptr, 2);
  const std::string n = std::to_string(id);
  CHECK(log == Log{"r: wait corex::BlockingCounter " + n, "r: continue " + n,
                   "r: signal corex::Notification " + n, "r: observed corex::Unknown " + n,
                   "r: continue 0"});
}

TEST_CASE("notifications and blocking counters call the hooks") {
  Log log;
  Recorder recorder(&log, "r");
  ScopedActiveListener active(&recorder);
  KVTx_corex::Notification notification;
  // Notify comes before the wait because both run on this thread; the other way round the wait
  // would never return.
  notification.Notify();
  notification.WaitForNotification();
  KVTx_corex::BlockingCounter counter(1);
  counter.DecrementCount();
  counter.Wait();
  const std::string notified = std::to_string(internal::BarrierId(&notification));
  const std::string counted = std::to_string(internal::BarrierId(&counter));
  CHECK(std::find(log.begin(), log.end(), "r: signal corex::Notification " + notified) !=
        log.end());
  CHECK(std::find(log.begin(), log.end(), "r: signal corex::BlockingCounter " + counted) !=
        log.end());
}

TEST_CASE("a multiplexer forwards openings first-to-second and closings second-to-first") {
  Log log;
  auto* first = new Recorder(&log, "1");
  auto* second = new Recorder(&log, "2");
  TraceEventListener* mux = internal::MultiplexTraceEventListener(first, second);
  const StringImpl text = StringImpl::Literal("x");
  // Each row fires one event and says who must hear it first. Openings go to the first listener
  // and then the second, closings the other way, so the second one's spans nest inside the first
  // one's. The lambdas capture nothing, which lets them convert to plain function pointers.
  const struct {
    void (*fire)(TraceEventListener*, const StringImpl&);
    bool first_first;
  } kEvents[] = {
      {[](TraceEventListener* l, const StringImpl& t) { l->OnTraceBeginSync(1, t); }, true},
      {[](TraceEventListener* l, const StringImpl&) { l->OnTraceEndSync(1); }, false},
      {[](TraceEventListener* l, const StringImpl& t) { l->OnTraceEnterSync(1, t); }, true},
      {[](TraceEventListener* l, const StringImpl&) { l->OnTraceSuspendSync(1); }, false},
      {[](TraceEventListener* l, const StringImpl& t) { l->OnTraceResumeSync(1, t); }, true},
      {[](TraceEventListener* l, const StringImpl& t) { l->OnTraceSpawn(1, t); }, true},
      {[](TraceEventListener* l, const StringImpl& t) { l->OnTraceWait(1, t); }, true},
      {[](TraceEventListener* l, const StringImpl&) { l->OnTraceContinue(1); }, false},
      {[](TraceEventListener* l, const StringImpl& t) { l->OnTraceObserved(1, t); }, true},
      {[](TraceEventListener* l, const StringImpl& t) { l->OnTraceSignal(1, t); }, true},
      {[](TraceEventListener* l, const StringImpl& t) {
         l->OnTraceSend(t, MsgOrigin::kClient, 1, 2);
       },
       true},
      {[](TraceEventListener* l, const StringImpl& t) {
         l->OnTraceReceive(t, MsgOrigin::kServer, 1, 2);
       },
       true},
      {[](TraceEventListener* l, const StringImpl& t) {
         l->OnTraceSessionStart(t, 1, EndPoint::kStreamingClient);
       },
       true},
      {[](TraceEventListener* l, const StringImpl& t) {
         // A session end closes what the session start opened, so it runs in reverse, while sends
         // and receives are single events and go forward.
         l->OnTraceSessionEnd(t, 1, EndPoint::kStreamingServer);
       },
       false},
      {[](TraceEventListener* l, const StringImpl&) {
         l->OnTraceStreamingSend(MsgOrigin::kClient, 1, 2, kMsgFlagsDefault);
       },
       true},
      {[](TraceEventListener* l, const StringImpl&) {
         l->OnTraceStreamingReceive(MsgOrigin::kClient, 1, 2, kMsgFlagsControl);
       },
       true},
      {[](TraceEventListener* l, const StringImpl& t) { l->OnTraceMark(t); }, true},
      {[](TraceEventListener* l, const StringImpl& t) { l->OnTraceBeginRegion(t); }, true},
      {[](TraceEventListener* l, const StringImpl&) { l->OnTraceEndRegion(); }, false},
      {[](TraceEventListener* l, const StringImpl& t) {
         l->OnTraceControlFlow(t, ControlFlowType::kStart, 1, 2);
       },
       true},
  };
  for (const auto& event : kEvents) {
    log.clear();
    event.fire(mux, text);
    REQUIRE(log.size() == 2);
    // Names are one character long, so two characters hold name and colon: "1: begin 1" gives
    // "1:".
    CHECK(log[0].substr(0, 2) == (event.first_first ? "1:" : "2:"));
    CHECK(log[1].substr(0, 2) == (event.first_first ? "2:" : "1:"));
  }
  log.clear();
  // Release counts as a closing: the second listener goes first. Both recorders are deleted here
  // and must not be used afterwards.
  mux->ReleaseEventListener();
  CHECK(log == Log{"2: released", "1: released"});
}

TEST_CASE("a multiplexer hands out listeners for new threads from both sides") {
  Log log;
  auto* both = new Mux(new Recorder(&log, "a"), new Recorder(&log, "b"));
  TraceEventListener* spawned = both->GetEventListener(4);
  REQUIRE(dynamic_cast<Mux*>(spawned) != nullptr);
  spawned->OnTraceBeginSync(4, StringImpl());
  CHECK(log == Log{"a.4: begin 4", "b.4: begin 4"});
  spawned->ReleaseEventListener();
  both->ReleaseEventListener();

  auto* one = new Mux(new Recorder(&log, "c", false), new Recorder(&log, "d"));
  TraceEventListener* only = one->GetEventListener(5);
  // With only d answering, its child comes back bare. The cast would yield null if a multiplexer
  // were wrapped round it.
  CHECK(dynamic_cast<Recorder*>(only)->name() == "d.5");
  only->ReleaseEventListener();
  one->ReleaseEventListener();
  auto* none = new Mux(new Recorder(&log, "e", false), new Recorder(&log, "f", false));
  CHECK(none->GetEventListener(6) == nullptr);
  none->ReleaseEventListener();
}

TEST_CASE("cascading release removes a listener from a chain") {
  Log log;
  auto* a = new Recorder(&log, "a");
  auto* b = new Recorder(&log, "b");
  auto* c = new Recorder(&log, "c");
  // ((a, b), c)
  auto* inner = new Mux(a, b);
  TraceEventListener* chain = new Mux(inner, c);
  CHECK(chain->Contains(b));
  CHECK_FALSE(chain->Contains(nullptr));
  // Lives on the stack, which works only because it never joins the chain: a release would call
  // delete on it.
  Recorder stranger(&log, "s");
  CHECK_FALSE(chain->Contains(&stranger));

  TraceEventListener::CascadeResult result = chain->CascadingRelease(&stranger);
  CHECK_FALSE(result.removed);
  CHECK(result.remaining == chain);

  // b goes: the inner multiplexer collapses to a, in place.
  result = chain->CascadingRelease(b);
  CHECK(result.removed);
  CHECK(result.remaining == chain);
  // The chain is now (a, c): the outer multiplexer kept its address and holds a where the inner
  // one was.
  CHECK(static_cast<Mux*>(chain)->first() == a);
  CHECK(log == Log{"b: released"});

  // c goes: the outer multiplexer is freed and a remains.
  result = chain->CascadingRelease(c);
  CHECK(result.removed);
  // From here on chain is dangling; the caller has to carry on with result.remaining.
  CHECK(result.remaining == a);
  result = a->CascadingRelease(a);
  CHECK(result.removed);
  CHECK(result.remaining == nullptr);
  CHECK(log == Log{"b: released", "c: released", "a: released"});
}

TEST_CASE("the no-op listener ignores everything and stays") {
  TraceEventListener* noop = ScopedDisableTraceEvents::NoopListener();
  CHECK(noop == ScopedDisableTraceEvents::NoopListener());
  CHECK(noop->GetEventListener(3) == noop);
  noop->OnTraceBeginSync(1, StringImpl());
  // Release must not delete this shared object; the next line still uses it.
  noop->ReleaseEventListener();
  CHECK(noop->Contains(noop));
}

TEST_CASE("enumerations and texts print their names") {
  CHECK(Print(MsgOrigin::kServer) == "Server");
  CHECK(Print(static_cast<MsgOrigin>(9)) == "MsgOrigin?(9)");
  CHECK(Print(EndPoint::kStreamingClient) == "StreamingClient");
  CHECK(Print(static_cast<EndPoint>(0)) == "EndPoint?(0)");
  CHECK(Print(ControlFlowType::kContinue) == "Continue");
  CHECK(Print(static_cast<ControlFlowType>(6)) == "ControlFlowType?(6)");
  CHECK(Print(static_cast<MsgFlags>(3)) == "HalfClose|Control");
  CHECK(Print(kMsgFlagsControl) == "Control");
  CHECK(Print(kMsgFlagsDefault) == "Default");
  CHECK(Print(StringBase::Type::kSourceLocation) == "SourceLocation");
  // Here an unknown value falls back to a plain name, String, without its number; the unknown
  // content type below likewise prints Literal.
  CHECK(Print(static_cast<StringBase::Type>(8)) == "String");
  CHECK(Print(StringBase::ContentType::kImmortal) == "Immortal");
  CHECK(Print(static_cast<StringBase::ContentType>(9)) == "Literal");

  const StringImpl location = StringImpl::SourceLocation("tiles.cc", 42);
  CHECK(location.content_type() == StringBase::ContentType::kSourceLocation);
  // For a source location this field holds the line, 42, so text() can't take its length from it:
  // "tiles.cc" has 8 characters.
  CHECK(location.length_or_line() == 42);
  CHECK(location.text() == "tiles.cc");
  StringImpl dynamic = StringBase::Raw::CreateValue("abc");
  CHECK(dynamic.content_type() == StringBase::ContentType::kDynamic);
  StringImpl copy = StringBase::Raw::CopyValue(dynamic);
  // The copy has its own buffer, so each of the two values needs its own delete.
  CHECK(copy.data() != dynamic.data());
  CHECK(copy.text() == "abc");
  StringBase::Raw::KVTx_DeleteValue(&dynamic);
  StringBase::Raw::KVTx_DeleteValue(&copy);
  CHECK(copy.content_type() == StringBase::ContentType::kEmpty);
}

TEST_CASE("the regions flag sets the process switch") {
  // Relies on the flag being off at the start. The last Set turns it off again, so later tests in
  // the process find it unchanged.
  CHECK_FALSE(internal::UseRegions());
  FLAGS_trazzo_pe_use_regions.Set(true);
  CHECK(internal::UseRegions());
  FLAGS_trazzo_pe_use_regions.Set(false);
  CHECK_FALSE(internal::UseRegions());
}

}  // namespace
}  // namespace tracing
}  // namespace perfkit
