/*
 * Carries trace events to the calling thread's active listener. The C hooks read that listener
 * from thread-local state, turn an object's address into a salted barrier id and report it; with
 * no listener they do nothing. Several listeners are joined by nesting Mux objects into a tree,
 * which forwards events to both sides, builds a counterpart for a new synchronisation thread and
 * shrinks when a listener is released. Event texts have no destructor, so heap copies must be
 * freed through StringBase::Raw.
 */
#include "base/trace_events.h"

#include "corelib/flags/kit_flags.h"
#include "corelib/hash/internal/hash.h"

#include <atomic>
#include <cstring>
#include <ostream>

namespace perfkit {
namespace tracing {

std::ostream& operator<<(std::ostream& os, MsgOrigin origin) {
  switch (origin) {
  case MsgOrigin::kClient:
    return os << "Client";
  case MsgOrigin::kServer:
    return os << "Server";
  }
  return os << "MsgOrigin?(" << static_cast<int>(origin) << ")";
}

std::ostream& operator<<(std::ostream& os, EndPoint end_point) {
  switch (end_point) {
  case EndPoint::kStreamingClient:
    return os << "StreamingClient";
  case EndPoint::kStreamingServer:
    return os << "StreamingServer";
  }
  return os << "EndPoint?(" << static_cast<int>(end_point) << ")";
}

std::ostream& operator<<(std::ostream& os, ControlFlowType type) {
  switch (type) {
  case ControlFlowType::kUndefined:
    return os << "Undefined";
  case ControlFlowType::kGeneric:
    return os << "Generic";
  case ControlFlowType::kSchedule:
    return os << "Schedule";
  case ControlFlowType::kContinue:
    return os << "Continue";
  case ControlFlowType::kStart:
    return os << "Start";
  case ControlFlowType::kEnd:
    return os << "End";
  }
  return os << "ControlFlowType?(" << static_cast<int>(type) << ")";
}

std::ostream& operator<<(std::ostream& os, MsgFlags flags) {
  // Only the two known bits count, so 4 prints "Default", while 3 prints "HalfClose|Control".
  if ((flags & (kMsgFlagsHalfClose | kMsgFlagsControl)) == 0) return os << "Default";
  const char* separator = "";
  if ((flags & kMsgFlagsHalfClose) != 0) {
    os << "HalfClose";
    separator = "|";
  }
  if ((flags & kMsgFlagsControl) != 0) os << separator << "Control";
  return os;
}

std::ostream& operator<<(std::ostream& os, StringBase::Type type) {
  switch (type) {
  case StringBase::Type::kEmpty:
    return os << "Empty";
  case StringBase::Type::kStringId:
    return os << "StringId";
  case StringBase::Type::kSourceLocation:
    return os << "SourceLocation";
  default:
    return os << "String";
  }
}

std::ostream& operator<<(std::ostream& os, StringBase::ContentType type) {
  switch (type) {
  case StringBase::ContentType::kEmpty:
    return os << "Empty";
  case StringBase::ContentType::kStringId:
    return os << "StringId";
  case StringBase::ContentType::kSourceLocation:
    return os << "SourceLocation";
  case StringBase::ContentType::kDynamic:
    return os << "Dynamic";
  case StringBase::ContentType::kImmortal:
    return os << "Immortal";
  default:
    return os << "Literal";
  }
}

KVTx_corex::string_view StringImpl::text() const {
  if (data_ == nullptr) return {};
  // The high half of the word is a line number here, so the length comes from the file name's
  // terminating NUL.
  if (content_type() == StringBase::ContentType::kSourceLocation) return data_;
  return KVTx_corex::string_view(data_, length_or_line());
}

// The value does not free its buffer; it has to go to KVTx_DeleteValue. "abc" takes 4 bytes with 3
// stored as the length, so text() leaves the terminator out.
StringImpl StringBase::Raw::CreateValue(KVTx_corex::string_view text) {
  char* copy = new char[text.size() + 1];
  // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return StringImpl(copy, ContentType::kDynamic, static_cast<uint32_t>(text.size()));
}

StringImpl StringBase::Raw::CopyValue(const StringImpl& value) {
  // Only kDynamic values own their characters. Sharing such a pointer would have two values free
  // the same buffer.
  if (value.content_type() != ContentType::kDynamic) return value;
  return CreateValue(value.text());
}

void StringBase::Raw::KVTx_DeleteValue(StringImpl* value) {
  // Emptying the value afterwards turns a second call on it into a no-op, but plain copies of it
  // still hold the freed pointer.
  if (value->content_type() == ContentType::kDynamic) delete[] value->data_;
  *value = StringImpl();
}

TraceEventListener::~TraceEventListener() = default;

// Tells the parent what to keep in this listener's place. The object may be gone after
// ReleaseEventListener, so the answer uses no member.
TraceEventListener::CascadeResult
TraceEventListener::CascadingRelease(TraceEventListener* listener) {
  if (listener != this) return {this, false};
  ReleaseEventListener();
  return {nullptr, true};
}

bool TraceEventListener::Contains(const TraceEventListener* listener) const {
  return listener == this;
}

// Openings go to the first listener, then the second; closings in the reverse order, so
// that the two nest.
void Mux::OnTraceBeginSync(uint32_t id, const StringImpl& location) {
  first_->OnTraceBeginSync(id, location);
  second_->OnTraceBeginSync(id, location);
}
void Mux::OnTraceEndSync(uint32_t id) {
  // With A first and B second, A and B begin, then B and A end, so B's span lies inside A's.
  second_->OnTraceEndSync(id);
  first_->OnTraceEndSync(id);
}
void Mux::OnTraceEnterSync(uint32_t id, const StringImpl& location) {
  first_->OnTraceEnterSync(id, location);
  second_->OnTraceEnterSync(id, location);
}
void Mux::OnTraceSuspendSync(uint32_t id) {
  // Suspending closes what entering or resuming opened, hence the reversed order.
  second_->OnTraceSuspendSync(id);
  first_->OnTraceSuspendSync(id);
}
void Mux::OnTraceResumeSync(uint32_t id, const StringImpl& location) {
  first_->OnTraceResumeSync(id, location);
  second_->OnTraceResumeSync(id, location);
}
void Mux::OnTraceSpawn(uint32_t id, const StringImpl& location) {
  first_->OnTraceSpawn(id, location);
  second_->OnTraceSpawn(id, location);
}
void Mux::OnTraceWait(uint64_t barrier, const StringImpl& label) {
  first_->OnTraceWait(barrier, label);
  second_->OnTraceWait(barrier, label);
}
void Mux::OnTraceContinue(uint64_t barrier) {
  second_->OnTraceContinue(barrier);
  first_->OnTraceContinue(barrier);
}
void Mux::OnTraceObserved(uint64_t barrier, const StringImpl& label) {
  first_->OnTraceObserved(barrier, label);
  second_->OnTraceObserved(barrier, label);
}
void Mux::OnTraceSignal(uint64_t barrier, const StringImpl& label) {
  first_->OnTraceSignal(barrier, label);
  second_->OnTraceSignal(barrier, label);
}
void Mux::OnTraceSend(const StringImpl& name, MsgOrigin origin, uint64_t message_id,
                      uint64_t size) {
  first_->OnTraceSend(name, origin, message_id, size);
  second_->OnTraceSend(name, origin, message_id, size);
}
void Mux::OnTraceReceive(const StringImpl& name, MsgOrigin origin, uint64_t message_id,
                         uint64_t size) {
  first_->OnTraceReceive(name, origin, message_id, size);
  second_->OnTraceReceive(name, origin, message_id, size);
}
void Mux::OnTraceSessionStart(const StringImpl& name, uint64_t session_id, EndPoint end_point) {
  first_->OnTraceSessionStart(name, session_id, end_point);
  second_->OnTraceSessionStart(name, session_id, end_point);
}
void Mux::OnTraceSessionEnd(const StringImpl& name, uint64_t session_id, EndPoint end_point) {
  second_->OnTraceSessionEnd(name, session_id, end_point);
  first_->OnTraceSessionEnd(name, session_id, end_point);
}
void Mux::OnTraceStreamingSend(MsgOrigin origin, uint64_t session_id, uint64_t size,
                               MsgFlags flags) {
  first_->OnTraceStreamingSend(origin, session_id, size, flags);
  second_->OnTraceStreamingSend(origin, session_id, size, flags);
}
void Mux::OnTraceStreamingReceive(MsgOrigin origin, uint64_t session_id, uint64_t size,
                                  MsgFlags flags) {
  first_->OnTraceStreamingReceive(origin, session_id, size, flags);
  second_->OnTraceStreamingReceive(origin, session_id, size, flags);
}
void Mux::OnTraceMark(const StringImpl& text) {
  first_->OnTraceMark(text);
  second_->OnTraceMark(text);
}
void Mux::OnTraceBeginRegion(const StringImpl& text) {
  first_->OnTraceBeginRegion(text);
  second_->OnTraceBeginRegion(text);
}
void Mux::OnTraceEndRegion() {
  second_->OnTraceEndRegion();
  first_->OnTraceEndRegion();
}
void Mux::OnTraceControlFlow(const StringImpl& text, ControlFlowType type, uint64_t id,
                             uint64_t size) {
  first_->OnTraceControlFlow(text, type, id, size);
  second_->OnTraceControlFlow(text, type, id, size);
}

// Each side picks its own listener for the new thread. A Mux is built only when both return one;
// otherwise the single listener, or null, is passed on. The receiver gives the result up with
// ReleaseEventListener.
TraceEventListener* Mux::GetEventListener(uint32_t id) {
  TraceEventListener* first = first_->GetEventListener(id);
  TraceEventListener* second = second_->GetEventListener(id);
  if (first != nullptr && second != nullptr) return new Mux(first, second);
  return first != nullptr ? first : second;
}

// Gives up both sides and then itself, so a Mux released this way must come from new and must not
// be touched afterwards.
void Mux::ReleaseEventListener() {
  second_->ReleaseEventListener();
  first_->ReleaseEventListener();
  delete this;
}

// Finds `listener` in the tree and closes the gap it leaves. Releasing B from Mux(Mux(A, B), C): C
// answers not found; the inner Mux sees B gone, deletes itself and returns A; the outer one stores
// A in first_ and stays. The caller must replace its pointer with `remaining`, as this Mux may
// have been deleted.
TraceEventListener::CascadeResult Mux::CascadingRelease(TraceEventListener* listener) {
  if (listener == this) {
    ReleaseEventListener();
    return {nullptr, true};
  }
  for (TraceEventListener** side : {&second_, &first_}) {
    const CascadeResult result = (*side)->CascadingRelease(listener);
    if (!result.removed) continue;
    if (result.remaining == nullptr) {
      // That side is gone entirely: the other one takes this multiplexer's place.
      TraceEventListener* other = side == &second_ ? first_ : second_;
      // A plain delete, not ReleaseEventListener: one side is already released and the other must
      // live on. `other` is read beforehand because the members go too.
      delete this;
      return {other, true};
    }
    *side = result.remaining;
    // Stops at the first hit, so a listener held on both sides loses just its place under second_.
    return {this, true};
  }
  return {this, false};
}

bool Mux::Contains(const TraceEventListener* listener) const {
  if (listener == nullptr) return false;
  if (listener == this) return true;
  return second_->Contains(listener) || first_->Contains(listener);
}

namespace {

// Returning itself keeps newly spawned threads silent too, and the empty release lets one static
// object be given up any number of times.
class NoopTraceEventListener final : public TraceEventListener {
 public:
  TraceEventListener* GetEventListener(uint32_t) override { return this; }
  void ReleaseEventListener() override {}
};

// The barrier salt: odd, so that it never maps an address to 0, and different in every run
// (it mixes the hash seed and addresses). Made when the program loads.
uint64_t barrier_salt = 0;
bool barrier_salt_ready = false;

// Runs as a dynamic initialiser. The two variables above are constant-initialised, so nothing
// resets them later; until this has run the salt is 0 and BarrierId returns the bare address.
[[maybe_unused]] const bool kBarrierSaltMade = [] {
  const uint64_t seed =
      reinterpret_cast<uintptr_t>(KVTx_corex::hash_internal::MixingHashState::kSeed);
  barrier_salt = KVTx_corex::hash_internal::Mix(seed ^ reinterpret_cast<uintptr_t>(&barrier_salt),
                                                reinterpret_cast<uintptr_t>(&barrier_salt_ready) ^
                                                    KVTx_corex::hash_internal::kMul) |
                 1;
  barrier_salt_ready = true;
  return true;
}();

// Atomic because the flag may change on one thread while others read; relaxed suffices, as the
// value guards no other data.
std::atomic<bool> use_regions{false};

[[maybe_unused]] const bool kRegionsFlagHooked = [] {
  FLAGS_trazzo_pe_use_regions.impl().SetCallback(
      [] { use_regions.store(FLAGS_trazzo_pe_use_regions.Get(), std::memory_order_relaxed); });
  return true;
}();

// constinit ensures static initialisation, so the hooks can read it even before this file's
// dynamic initialisers have run.
constinit thread_local internal::PerThread per_thread_state;

// The labels are literals, so listeners receive them without anyone having to free them.
constexpr StringImpl BarrierLabel(int kind) {
  return kind == 1   ? StringImpl::Literal("corex::BlockingCounter")
         : kind == 2 ? StringImpl::Literal("corex::Notification")
                     : StringImpl::Literal("corex::Unknown");
}

}  // namespace

TraceEventListener* ScopedDisableTraceEvents::NoopListener() {
  // Made once, on first use, and not destroyed at exit, so the pointer stays good for threads
  // still running then.
  static NoopTraceEventListener* const listener = new NoopTraceEventListener;
  return listener;
}

namespace internal {

PerThread& per_thread() {
  return per_thread_state;
}

TraceEventListener* MultiplexTraceEventListener(TraceEventListener* first,
                                                TraceEventListener* second) {
  // The new Mux takes over both listeners and releases them with itself. Neither may be null,
  // since Mux calls them unchecked.
  return new Mux(first, second);
}

uint64_t BarrierId(const void* object) {
  if (object == nullptr) return 0;
  // With an odd salt an even address gives an odd id, which cannot be the 0 kept for null: 0x1000
  // with salt 0x35 gives 0x1035. The salt is shared by all threads, so a wait and a signal on one
  // object carry the same id.
  return reinterpret_cast<uintptr_t>(object) ^ barrier_salt;
}

bool UseRegions() {
  return use_regions.load(std::memory_order_relaxed);
}

}  // namespace internal
}  // namespace tracing
}  // namespace perfkit

using perfkit::tracing::internal::BarrierId;

extern "C" {

// Uses only the object's address and does not read the object. The listener is tested first, so an
// untraced thread computes no id or label.
void KVTx_CorexInternalTraceWait(const void* object, int kind) {
  perfkit::tracing::TraceEventListener* listener =
      perfkit::tracing::per_thread_state.active_listener;
  if (listener != nullptr)
    listener->OnTraceWait(BarrierId(object), perfkit::tracing::BarrierLabel(kind));
}

// The kind is ignored: OnTraceContinue takes no label, and the barrier id alone ties it to the
// wait.
void KVTx_CorexInternalTraceContinue(const void* object, int) {
  perfkit::tracing::TraceEventListener* listener =
      perfkit::tracing::per_thread_state.active_listener;
  if (listener != nullptr) listener->OnTraceContinue(BarrierId(object));
}

// Reports to the signalling thread's listener, which may differ from the waiter's; the equal
// barrier id links the two.
void KVTx_CorexInternalTraceSignal(const void* object, int kind) {
  perfkit::tracing::TraceEventListener* listener =
      perfkit::tracing::per_thread_state.active_listener;
  if (listener != nullptr) {
    listener->OnTraceSignal(BarrierId(object), perfkit::tracing::BarrierLabel(kind));
  }
}

void KVTx_CorexInternalTraceObserved(const void* object, int kind) {
  perfkit::tracing::TraceEventListener* listener =
      perfkit::tracing::per_thread_state.active_listener;
  if (listener != nullptr) {
    listener->OnTraceObserved(BarrierId(object), perfkit::tracing::BarrierLabel(kind));
  }
}

}  // extern "C"
