#pragma once

// Trace events: how units of work hand control to each other. A synchronisation thread
// begins, is suspended, resumes, ends or spawns another; a waiter waits on a barrier and
// continues; a signaller signals it; messages are sent and received; regions and marks are
// recorded. Events go to a listener; each thread has an active listener (usually none, and
// then every hook returns at once) and an active synchronisation id.
//
// Listeners are handed over by pointer and given up with ReleaseEventListener (never deleted
// by others): a listener may be shared, counted or static.

#include "corelib/strings/string_view.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace perfkit {
namespace tracing {

enum class MsgOrigin : int { kClient = 1, kServer = 2 };
enum class EndPoint : int { kStreamingClient = 1, kStreamingServer = 2 };
enum class ControlFlowType : int {
  kUndefined = 0,
  kGeneric = 1,
  kSchedule = 2,
  kContinue = 3,
  kStart = 4,
  kEnd = 5,
};
// Bits of a streaming message.
enum MsgFlags : uint32_t {
  kMsgFlagsDefault = 0,
  kMsgFlagsHalfClose = 1,
  kMsgFlagsControl = 2,
};

// "Client", "Server", else "MsgOrigin?(<n>)".
std::ostream& operator<<(std::ostream& os, MsgOrigin origin);
// "StreamingClient", "StreamingServer", else "EndPoint?(<n>)".
std::ostream& operator<<(std::ostream& os, EndPoint end_point);
// "Undefined", "Generic", "Schedule", "Continue", "Start", "End", else "ControlFlowType?(<n>)".
std::ostream& operator<<(std::ostream& os, ControlFlowType type);
// "HalfClose" and "Control" joined by "|"; "Default" for none.
std::ostream& operator<<(std::ostream& os, MsgFlags flags);

class StringImpl;

class StringBase {
 public:
  enum class Type : int { kEmpty = 0, kStringId = 1, kSourceLocation = 2, kString = 3 };
  enum class ContentType : uint32_t {
    kEmpty = 0,
    kStringId = 1,
    kSourceLocation = 2,
    kDynamic = 3,   // a heap copy owned by the value
    kImmortal = 4,  // text that lives for the process
    kLiteral = 5,
  };

  // Heap copies of texts.
  class Raw {
   public:
    // A heap copy of `text`, content type kDynamic.
    static StringImpl CreateValue(KVTx_corex::string_view text);
    // Another heap copy of a kDynamic value; other values are copied as they are.
    static StringImpl CopyValue(const StringImpl& value);
    // Frees a kDynamic value and empties it.
    static void KVTx_DeleteValue(StringImpl* value);
  };
};

// "Empty", "StringId", "SourceLocation", else "String".
std::ostream& operator<<(std::ostream& os, StringBase::Type type);
// "Empty", "StringId", "SourceLocation", "Dynamic", "Immortal", else "Literal".
std::ostream& operator<<(std::ostream& os, StringBase::ContentType type);

// A text passed with events: a pointer and one word whose low 32 bits are the content type and
// high 32 bits a length or (for a source location) a line number.
class StringImpl {
 public:
  constexpr StringImpl() : data_(nullptr), word_(0) {}

  static constexpr StringImpl Literal(KVTx_corex::string_view text) {
    return StringImpl(text.data(), StringBase::ContentType::kLiteral,
                      static_cast<uint32_t>(text.size()));
  }
  static constexpr StringImpl SourceLocation(const char* file, uint32_t line) {
    return StringImpl(file, StringBase::ContentType::kSourceLocation, line);
  }

  StringBase::ContentType content_type() const {
    return static_cast<StringBase::ContentType>(static_cast<uint32_t>(word_));
  }
  const char* data() const { return data_; }
  // The length of a text, or the line of a source location.
  uint32_t length_or_line() const { return static_cast<uint32_t>(word_ >> 32); }
  // The characters: the file name for a source location.
  KVTx_corex::string_view text() const;

 private:
  friend class StringBase::Raw;
  constexpr StringImpl(const char* data, StringBase::ContentType type, uint32_t high)
      : data_(data), word_(static_cast<uint64_t>(type) | (static_cast<uint64_t>(high) << 32)) {}

  const char* data_;
  uint64_t word_;
};

class TraceEventListener {
 public:
  // What CascadingRelease leaves: the listener that remains in place of this one (null for
  // none), and whether the released listener was found.
  struct CascadeResult {
    TraceEventListener* remaining;
    bool removed;
  };

  virtual ~TraceEventListener();

  virtual void OnTraceBeginSync(uint32_t id, const StringImpl& location) {}
  virtual void OnTraceEndSync(uint32_t id) {}
  virtual void OnTraceEnterSync(uint32_t id, const StringImpl& location) {}
  virtual void OnTraceSuspendSync(uint32_t id) {}
  virtual void OnTraceResumeSync(uint32_t id, const StringImpl& location) {}
  virtual void OnTraceSpawn(uint32_t id, const StringImpl& location) {}
  virtual void OnTraceWait(uint64_t barrier, const StringImpl& label) {}
  virtual void OnTraceContinue(uint64_t barrier) {}
  virtual void OnTraceObserved(uint64_t barrier, const StringImpl& label) {}
  virtual void OnTraceSignal(uint64_t barrier, const StringImpl& label) {}
  virtual void OnTraceSend(const StringImpl& name, MsgOrigin origin, uint64_t message_id,
                           uint64_t size) {}
  virtual void OnTraceReceive(const StringImpl& name, MsgOrigin origin, uint64_t message_id,
                              uint64_t size) {}
  virtual void OnTraceSessionStart(const StringImpl& name, uint64_t session_id,
                                   EndPoint end_point) {}
  virtual void OnTraceSessionEnd(const StringImpl& name, uint64_t session_id, EndPoint end_point) {}
  virtual void OnTraceStreamingSend(MsgOrigin origin, uint64_t session_id, uint64_t size,
                                    MsgFlags flags) {}
  virtual void OnTraceStreamingReceive(MsgOrigin origin, uint64_t session_id, uint64_t size,
                                       MsgFlags flags) {}
  virtual void OnTraceMark(const StringImpl& text) {}
  virtual void OnTraceBeginRegion(const StringImpl& text) {}
  virtual void OnTraceEndRegion() {}
  virtual void OnTraceControlFlow(const StringImpl& text, ControlFlowType type, uint64_t id,
                                  uint64_t size) {}

  // The listener for a new synchronisation thread `id`, or null.
  virtual TraceEventListener* GetEventListener(uint32_t id) = 0;
  // The caller gives this listener up.
  virtual void ReleaseEventListener() = 0;
  // Releases `listener` where it is found in this listener's chain. The base answers
  // (null, true) after releasing itself when `listener` is itself, else (this, false).
  virtual CascadeResult CascadingRelease(TraceEventListener* listener);
  // Whether `listener` is this one or part of it.
  virtual bool Contains(const TraceEventListener* listener) const;
};

// Forwards every event to two listeners.
class Mux final : public TraceEventListener {
 public:
  Mux(TraceEventListener* first, TraceEventListener* second) : first_(first), second_(second) {}

  void OnTraceBeginSync(uint32_t id, const StringImpl& location) override;
  void OnTraceEndSync(uint32_t id) override;
  void OnTraceEnterSync(uint32_t id, const StringImpl& location) override;
  void OnTraceSuspendSync(uint32_t id) override;
  void OnTraceResumeSync(uint32_t id, const StringImpl& location) override;
  void OnTraceSpawn(uint32_t id, const StringImpl& location) override;
  void OnTraceWait(uint64_t barrier, const StringImpl& label) override;
  void OnTraceContinue(uint64_t barrier) override;
  void OnTraceObserved(uint64_t barrier, const StringImpl& label) override;
  void OnTraceSignal(uint64_t barrier, const StringImpl& label) override;
  void OnTraceSend(const StringImpl& name, MsgOrigin origin, uint64_t message_id,
                   uint64_t size) override;
  void OnTraceReceive(const StringImpl& name, MsgOrigin origin, uint64_t message_id,
                      uint64_t size) override;
  void OnTraceSessionStart(const StringImpl& name, uint64_t session_id,
                           EndPoint end_point) override;
  void OnTraceSessionEnd(const StringImpl& name, uint64_t session_id, EndPoint end_point) override;
  void OnTraceStreamingSend(MsgOrigin origin, uint64_t session_id, uint64_t size,
                            MsgFlags flags) override;
  void OnTraceStreamingReceive(MsgOrigin origin, uint64_t session_id, uint64_t size,
                               MsgFlags flags) override;
  void OnTraceMark(const StringImpl& text) override;
  void OnTraceBeginRegion(const StringImpl& text) override;
  void OnTraceEndRegion() override;
  void OnTraceControlFlow(const StringImpl& text, ControlFlowType type, uint64_t id,
                          uint64_t size) override;

  TraceEventListener* GetEventListener(uint32_t id) override;
  void ReleaseEventListener() override;
  CascadeResult CascadingRelease(TraceEventListener* listener) override;
  bool Contains(const TraceEventListener* listener) const override;

  TraceEventListener* first() const { return first_; }
  TraceEventListener* second() const { return second_; }

 private:
  TraceEventListener* first_;
  TraceEventListener* second_;
};

class ScopedDisableTraceEvents {
 public:
  // The process-wide listener that ignores every event; it hands out itself for new
  // synchronisation threads and is never freed.
  static TraceEventListener* NoopListener();
};

namespace internal {

// The calling thread's tracing state.
struct PerThread {
  uint32_t active_sync_id = 0;                    // 0: none
  TraceEventListener* active_listener = nullptr;  // null: events are dropped
};
PerThread& per_thread();

// A new multiplexer of `first` and `second`.
TraceEventListener* MultiplexTraceEventListener(TraceEventListener* first,
                                                TraceEventListener* second);

// The id of a barrier object: its address XOR the process's odd salt; 0 for null.
uint64_t BarrierId(const void* object);

// The process-wide switch that the trazzo_pe_use_regions flag sets.
bool UseRegions();

}  // namespace internal
}  // namespace tracing
}  // namespace perfkit

// Called by the core library's blocking counters (kind 1) and notifications (kind 2) on every
// wait and signal; they report to the thread's active listener, if any.
extern "C" {
void KVTx_CorexInternalTraceWait(const void* object, int kind);
void KVTx_CorexInternalTraceContinue(const void* object, int kind);
void KVTx_CorexInternalTraceSignal(const void* object, int kind);
void KVTx_CorexInternalTraceObserved(const void* object, int kind);
}
