/*
 * Turns each trace event into a line of the form "name: event id" and appends it to a vector the
 * test owns. Recorders that share a vector thus leave one combined order of calls, which the tests
 * compare. A recorder made for a new thread writes to the same vector under a longer name, and
 * release logs a last line before deleting the object.
 */
#pragma once

// A listener for the tracing tests that writes every event it gets to a shared log.

#include "base/trace_events.h"

#include <string>
#include <vector>

namespace perfkit {
namespace tracing {
namespace testing {

class Recorder : public TraceEventListener {
 public:
  // `spawn`: whether GetEventListener hands out new recorders.
  Recorder(std::vector<std::string>* log, std::string name, bool spawn = true)
      : log_(log), name_(std::move(name)), spawn_(spawn) {}

  void OnTraceBeginSync(uint32_t id, const StringImpl&) override { Add("begin", id); }
  void OnTraceEndSync(uint32_t id) override { Add("end", id); }
  void OnTraceEnterSync(uint32_t id, const StringImpl&) override { Add("enter", id); }
  void OnTraceSuspendSync(uint32_t id) override { Add("suspend", id); }
  void OnTraceResumeSync(uint32_t id, const StringImpl&) override { Add("resume", id); }
  void OnTraceSpawn(uint32_t id, const StringImpl&) override { Add("spawn", id); }
  // Keeps the label, as it names the kind of barrier: "r: wait corex::BlockingCounter 7" for
  // barrier 7.
  void OnTraceWait(uint64_t barrier, const StringImpl& label) override {
    Add("wait " + std::string(label.text()), barrier);
  }
  void OnTraceContinue(uint64_t barrier) override { Add("continue", barrier); }
  void OnTraceObserved(uint64_t barrier, const StringImpl& label) override {
    Add("observed " + std::string(label.text()), barrier);
  }
  void OnTraceSignal(uint64_t barrier, const StringImpl& label) override {
    Add("signal " + std::string(label.text()), barrier);
  }
  void OnTraceSend(const StringImpl&, MsgOrigin, uint64_t id, uint64_t) override {
    Add("send", id);
  }
  void OnTraceReceive(const StringImpl&, MsgOrigin, uint64_t id, uint64_t) override {
    Add("receive", id);
  }
  void OnTraceSessionStart(const StringImpl&, uint64_t id, EndPoint) override {
    Add("session start", id);
  }
  void OnTraceSessionEnd(const StringImpl&, uint64_t id, EndPoint) override {
    Add("session end", id);
  }
  void OnTraceStreamingSend(MsgOrigin, uint64_t id, uint64_t, MsgFlags) override {
    Add("streaming send", id);
  }
  void OnTraceStreamingReceive(MsgOrigin, uint64_t id, uint64_t, MsgFlags) override {
    Add("streaming receive", id);
  }
  // Marks and regions have no id, so they log 0.
  void OnTraceMark(const StringImpl&) override { Add("mark", 0); }
  void OnTraceBeginRegion(const StringImpl&) override { Add("begin region", 0); }
  void OnTraceEndRegion() override { Add("end region", 0); }
  void OnTraceControlFlow(const StringImpl&, ControlFlowType, uint64_t id, uint64_t) override {
    Add("control flow", id);
  }

  // Recorder "a" asked for id 4 yields "a.4", which the caller must release. Null means that this
  // listener has none to offer for the new thread.
  TraceEventListener* GetEventListener(uint32_t id) override {
    if (!spawn_) return nullptr;
    return new Recorder(log_, name_ + "." + std::to_string(id), spawn_);
  }
  // Logs first, because name_ and log_ are gone after the delete. Needs an object made with new.
  void ReleaseEventListener() override {
    log_->push_back(name_ + ": released");
    delete this;
  }

  const std::string& name() const { return name_; }

 private:
  void Add(const std::string& event, uint64_t id) {
    log_->push_back(name_ + ": " + event + " " + std::to_string(id));
  }

  // Not owned; it has to outlive the recorder, which writes to it even on release.
  std::vector<std::string>* log_;
  std::string name_;
  bool spawn_;
};

}  // namespace testing
}  // namespace tracing
}  // namespace perfkit
