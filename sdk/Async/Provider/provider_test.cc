/*
 * Checks the difference between the two holders: a lazy value calls its block once and keeps the
 * result, while a provider calls it on each get. Both tests count block calls, and the second also
 * captures the log.
 */
#include "platform/oslog/system_log.h"
#include "sdk/Async/Provider/TQFLazy.h"
#include "sdk/Async/Provider/TQFProvider.h"

#include <doctest/doctest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using platform::foundation::Object;

TEST_CASE("a lazy value runs its block once, also when read from many threads") {
  std::atomic<int> calls{0};
  const auto made = std::make_shared<Object>();
  const auto lazy = KVTx_TQFLazy::initWithBlock([&] {
    calls.fetch_add(1);
    return made;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] { CHECK(lazy->value() == made); });
  }
  // Joining first makes the count final and keeps the locals captured by reference alive while
  // threads use them.
  for (auto& thread : threads) thread.join();
  CHECK(calls == 1);
  CHECK(KVTx_TQFLazy::initWithValue(made)->value() == made);
}

TEST_CASE("a provider runs its block on every get, and needs one") {
  platform::oslog::ScopedCapture log;
  int calls = 0;
  const auto provider = KVTx_TQFProvider::providerWithBlock([&] {
    ++calls;
    return std::make_shared<Object>();
  });
  // Both results stay alive until the comparison ends, so two separate objects cannot share one
  // address.
  CHECK(provider->get() != provider->get());
  CHECK(calls == 2);
  const auto object = std::make_shared<Object>();
  CHECK(KVTx_TQFProvider::providerWithObject(object)->get() == object);
  CHECK(SRLAppScopedProvider([] { return std::shared_ptr<Object>(); })->get() == nullptr);
  CHECK(KVTx_TQFProvider::initWithBlock(nullptr) == nullptr);
  CHECK(log.messages() == std::vector<std::string>{"TQFProvider expects a block."});
}

}  // namespace
