/*
 * Exercises the ambient per-thread context through its scoped setters, its builder and its counted
 * shared part. Cases that install scopes run on a new thread, so each begins without a context and
 * leaves the test thread's own context alone. The sharing cases work on local context values and
 * need no thread. They observe copy-on-write through the reference count and lifetime through a
 * destructor counter. Misordered scopes end the process, so that case relies on subprocess
 * helpers.
 */
#include "base/callback_base.h"
#include "base/context.h"
#include "corelib/flags/kit_flags.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <thread>

namespace KVTx_base {
namespace {

const perfkit::tracing::StringImpl kHere = perfkit::tracing::StringImpl::SourceLocation("t", 1);

// Runs `body` on a new thread, whose current context starts fresh and ends with the thread.
template <typename F>
void OnFreshThread(F body) {
  std::thread thread(body);
  thread.join();
}

TEST_CASE("scoped setters install for the scope, and a later deadline changes nothing") {
  OnFreshThread([] {
    CHECK(CurrentThreadStatus() == nullptr);
    CHECK(CurrentTraceContextNoAlloc() == nullptr);  // asking made no context
    const KVTx_corex::Time soon = KVTx_corex::Now() + KVTx_corex::Seconds(10);
    {
      WithDeadline first(soon);
      CHECK(CurrentContext().deadline() == soon);
      {
        // One second later than the deadline in force, so this scope swaps nothing in and its
        // destructor must put nothing back. The check after the block would catch a restore that
        // dropped the outer deadline.
        WithDeadline later(soon + KVTx_corex::Seconds(1));
        CHECK(CurrentContext().deadline() == soon);
      }
      CHECK(CurrentContext().deadline() == soon);
      WithThreadStatus status("loading tiles");
      CHECK(std::string(CurrentThreadStatus()) == "loading tiles");
    }
    CHECK(CurrentContext().deadline() == KVTx_corex::InfiniteFuture());
    CHECK(CurrentThreadStatus() == nullptr);

    Context inner = ContextBuilder().set_thread_status("inner").BuildValue();
    {
      WithContext scope(inner, kHere);
      CHECK(std::string(CurrentThreadStatus()) == "inner");
      // A callback carries the context it was made in.
      internal::CallbackBase callback(kHere);
      CHECK(std::string(callback.context().thread_status()) == "inner");
      CHECK_FALSE(callback.IsRepeatable());
    }
    CHECK(CurrentThreadStatus() == nullptr);
  });
}

TEST_CASE("scopes of installed contexts that end out of order are fatal unless unhardened") {
  const auto out_of_order = [] {
    OnFreshThread([] {
      auto outer = std::make_unique<WithContext>(Context(), kHere);
      auto inner = std::make_unique<WithContext>(Context(), kHere);
      // Ends the outer scope while the inner one's context is still current. The outer destructor
      // finds a context other than the one it installed, which is fatal while hardening is on.
      outer.reset();
      inner.reset();
    });
  };
  KVT_CHECK_DEATH(out_of_order(), "Illegally scoped `base::WithContext`. Use "
                                  "--noharden_with_context to disable this hardening");
  // The flag is cleared inside the child, so the parent and later cases keep hardening on. A
  // normal exit with code 0 shows that the same misordering is then tolerated.
  const auto child = kvt_testing::RunInChild([&] {
    FLAGS_harden_with_context.Set(false);
    out_of_order();
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
}

TEST_CASE("the shared part is copied before a shared context is written") {
  Context original = ContextBuilder().set_privacy_context_rsd_address(5).BuildValue();
  CHECK(SharedContextAccess::RefCountIsOneForDebugging(original));
  Context copy(original);
  CHECK_FALSE(SharedContextAccess::RefCountIsOneForDebugging(original));
  // Both contexts hold the same shared part here, with two references. The write first gives the
  // copy a part of its own, so the original still reads 5 and its count falls back to one.
  PrivacyContextAccess::SetPrivacyContextRsdAddress(7, copy);
  CHECK(PrivacyContextAccess::GetPrivacyContextRsdAddress(original) == 5);
  CHECK(PrivacyContextAccess::GetPrivacyContextRsdAddress(copy) == 7);
  CHECK(SharedContextAccess::RefCountIsOneForDebugging(original));

  const Context plain;
  const Context plain_copy(plain);
  // False because there is no shared part at all, not because the count is above one.
  CHECK_FALSE(SharedContextAccess::RefCountIsOneForDebugging(plain_copy));
  CHECK(plain_copy.privacy_context_rsd_address() == 0);
  CHECK(plain_copy.security_context().get() == nullptr);
}

TEST_CASE("a security context lives as long as its last handle") {
  // Static because a member function of a local class cannot use the enclosing function's
  // automatic variables.
  static int destroyed = 0;
  struct Credentials : security::context::SecurityContext {
    ~Credentials() override { ++destroyed; }
  };
  const security::context::SecurityContext* raw;
  {
    auto credentials = std::make_unique<Credentials>();
    raw = credentials.get();
    Context built = ContextBuilder().set_security_context(std::move(credentials)).BuildValue();
    const Context copy(built);
    CHECK(copy.security_context().get() == raw);
    // Drops one of the two references to the credentials. The copy still holds the other, so the
    // counter stays 0 until the block ends.
    built = ContextBuilder().set_security_context(nullptr).BuildValue();
    CHECK(built.security_context().get() == nullptr);
    CHECK(destroyed == 0);
  }
  CHECK(destroyed == 1);
}

}  // namespace
}  // namespace KVTx_base
