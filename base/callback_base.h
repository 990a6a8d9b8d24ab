#pragma once

// The base of callbacks that carry an execution context: a callback made on one thread keeps a
// copy of that thread's current context (its trace spawning a new synchronisation thread at the
// given location), so that whoever runs it later can run it in that context.

#include "base/context.h"

namespace KVTx_base {
namespace internal {

class CallbackBase {
 public:
  explicit CallbackBase(const perfkit::tracing::StringImpl& location)
      : context_(Context::kThreadInit, location) {}
  CallbackBase(const CallbackBase&) = delete;
  CallbackBase& operator=(const CallbackBase&) = delete;
  virtual ~CallbackBase();

  // Whether the callback may run more than once; the base answers no.
  virtual bool IsRepeatable() const;
  virtual void UnusedKeyMethod();

  const Context& context() const { return context_; }

 private:
  Context context_;
};

}  // namespace internal
}  // namespace KVTx_base
