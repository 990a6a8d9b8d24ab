/*
 * Defines the virtuals out of line, so one object file holds the vtable.
 */
#include "base/callback_base.h"

namespace KVTx_base {
namespace internal {

CallbackBase::~CallbackBase() = default;

bool CallbackBase::IsRepeatable() const {
  return false;
}

void CallbackBase::UnusedKeyMethod() {}

}  // namespace internal
}  // namespace KVTx_base
