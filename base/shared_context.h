#pragma once

// The shared part of an execution context: its security context and privacy-context address,
// counted and shared between copies of a context. A shared part is never changed while
// shared: writers first make it private (copy on write).
//
// Threads: counts are atomic, so copies of one context may live on several threads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace security {
namespace context {
class SecurityContext;
}  // namespace context
}  // namespace security

namespace KVTx_base {

class SecurityContextHandle {
 public:
  // What every security context derives from; what a context holds is its own business.
  class InternalSecurityBase {
   public:
    virtual ~InternalSecurityBase();
    // The security context itself.
    virtual const security::context::SecurityContext* Get() const = 0;
    virtual void UnusedKeyMethod();
  };

  SecurityContextHandle() = default;
  // Owns `context`; a null context gives an empty handle.
  explicit SecurityContextHandle(std::unique_ptr<security::context::SecurityContext> context);
  SecurityContextHandle(const SecurityContextHandle& other);
  SecurityContextHandle(SecurityContextHandle&& other) noexcept
      : record_(std::exchange(other.record_, nullptr)) {}
  SecurityContextHandle& operator=(const SecurityContextHandle& other);
  SecurityContextHandle& operator=(SecurityContextHandle&& other) noexcept;
  ~SecurityContextHandle();

  // The security context, or null.
  const security::context::SecurityContext* get() const;

 private:
  struct RefcountedSecurity;
  void Release();

  RefcountedSecurity* record_ = nullptr;
};

namespace internal {

class SharedContext {
 public:
  SharedContext() = default;
  SharedContext(const SharedContext&) = delete;
  SharedContext& operator=(const SharedContext&) = delete;

  // A private copy: the same security context and address, count 1.
  SharedContext* ShallowCopy() const;

  void Ref() { references_.fetch_add(1, std::memory_order_relaxed); }
  void Unref() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  bool RefCountIsOne() const { return references_.load(std::memory_order_acquire) == 1; }

  const SecurityContextHandle& security_context() const { return security_context_; }
  uint64_t privacy_context_rsd_address() const { return privacy_context_rsd_address_; }
  // Both are fatal while the part is shared.
  void SetSecurityContext(SecurityContextHandle handle);
  void SetPrivacyContextRsdAddress(uint64_t address);

 private:
  std::atomic<int32_t> references_{1};
  SecurityContextHandle security_context_;
  uint64_t privacy_context_rsd_address_ = 0;
};

}  // namespace internal
}  // namespace KVTx_base

namespace security {
namespace context {

// The base of the security contexts that execution contexts carry.
class SecurityContext : public KVTx_base::SecurityContextHandle::InternalSecurityBase {
 public:
  const SecurityContext* Get() const override { return this; }
};

}  // namespace context
}  // namespace security
