/*
 * Implements counted ownership at two levels. Handles share one heap record per security context,
 * and the last handle deletes it; a SharedContext holds such a handle next to an address. A writer
 * gets a part of its own from ShallowCopy, and the setters insist on a count of one before they
 * change anything.
 */
#include "base/shared_context.h"

#include "corelib/log/internal/log_message.h"

namespace KVTx_base {

struct SecurityContextHandle::RefcountedSecurity {
  explicit RefcountedSecurity(std::unique_ptr<security::context::SecurityContext> c)
      : context(std::move(c)) {}
  std::unique_ptr<security::context::SecurityContext> context;
  std::atomic<int32_t> references{1};
};

SecurityContextHandle::InternalSecurityBase::~InternalSecurityBase() = default;

void SecurityContextHandle::InternalSecurityBase::UnusedKeyMethod() {}

SecurityContextHandle::SecurityContextHandle(
    std::unique_ptr<security::context::SecurityContext> context) {
  // No record is made for a null context, so a record always starts out holding one and get()
  // tests only the record.
  if (context != nullptr) record_ = new RefcountedSecurity(std::move(context));
}

SecurityContextHandle::SecurityContextHandle(const SecurityContextHandle& other)
    : record_(other.record_) {
  if (record_ != nullptr) record_->references.fetch_add(1, std::memory_order_relaxed);
}

SecurityContextHandle& SecurityContextHandle::operator=(const SecurityContextHandle& other) {
  if (other.record_ != nullptr) other.record_->references.fetch_add(1, std::memory_order_relaxed);
  Release();
  record_ = other.record_;
  return *this;
}

SecurityContextHandle& SecurityContextHandle::operator=(SecurityContextHandle&& other) noexcept {
  // Without this test a self-move would give up the reference and leave the handle empty.
  if (this != &other) {
    Release();
    record_ = std::exchange(other.record_, nullptr);
  }
  return *this;
}

SecurityContextHandle::~SecurityContextHandle() {
  Release();
}

const security::context::SecurityContext* SecurityContextHandle::get() const {
  return record_ != nullptr ? record_->context->Get() : nullptr;
}

void SecurityContextHandle::Release() {
  // Clears the pointer first, so a second call does nothing. Acquire-release ordering makes the
  // other owners' earlier accesses happen before the delete.
  RefcountedSecurity* const record = std::exchange(record_, nullptr);
  if (record != nullptr && record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete record;
  }
}

namespace internal {
namespace {

void CheckRefCountIsOne(const SharedContext& shared, int line) {
  if (shared.RefCountIsOne()) return;
  KVTx_corex::log_internal::LogMessageFatal failure("base/shared_context", line, "RefCountIsOne()");
  failure.Flush();
}

}  // namespace

SharedContext* SharedContext::ShallowCopy() const {
  auto* copy = new SharedContext;
  // Adds a reference to the security record instead of copying the context: a count of 1 becomes
  // 2.
  copy->security_context_ = security_context_;
  copy->privacy_context_rsd_address_ = privacy_context_rsd_address_;
  return copy;
}

void SharedContext::SetSecurityContext(SecurityContextHandle handle) {
  CheckRefCountIsOne(*this, 46);
  security_context_ = std::move(handle);
}

void SharedContext::SetPrivacyContextRsdAddress(uint64_t address) {
  CheckRefCountIsOne(*this, 51);
  privacy_context_rsd_address_ = address;
}

}  // namespace internal
}  // namespace KVTx_base
