// The engine's image request against a host that answers from another thread while the engine
// destroys the request.

#include "geo/imagery/viewer/render/core/image_request.h"

#include <doctest/doctest.h>

#include <functional>
#include <memory>
#include <thread>

namespace geo_imagery_viewer::core {
namespace {

// A key whose destruction runs `on_destroy`: the window in which the request's members are
// already dying. A moved-from key runs nothing.
struct YieldingKey {
  std::shared_ptr<std::function<void()>> on_destroy;

  YieldingKey() = default;
  explicit YieldingKey(std::function<void()> f)
      : on_destroy(std::make_shared<std::function<void()>>(std::move(f))) {}
  YieldingKey(YieldingKey&&) = default;
  YieldingKey(const YieldingKey&) : YieldingKey() {}
  ~YieldingKey() {
    if (on_destroy != nullptr) (*on_destroy)();
  }
};

// The host's half, as a platform service keeps it.
struct HostContainer final : api::Container {
  void Detach() override { request = nullptr; }
  api::Request<YieldingKey, api::Image>* request = nullptr;  // under the request's mutex
};

struct CountedImage final : api::Image {
  explicit CountedImage(int* live) : live_(live) { ++*live_; }
  ~CountedImage() override { --*live_; }
  int* live_;
};

TEST_CASE("an answer racing the request's destruction is dropped, never delivered into it") {
  int live = 0;
  bool delivered = false;
  HostContainer host;
  std::shared_ptr<KVTx_corex::Mutex> mutex;
  // The host answers on its own thread exactly while the request is being destroyed, as it
  // completes under the request's mutex whenever the request is still attached.
  auto answer_now = [&] {
    std::thread([&] {
      KVTx_corex::MutexLock lock(mutex.get());
      if (host.request == nullptr) return;
      host.request->container = nullptr;
      host.request->OnComplete(std::make_unique<CountedImage>(&live));
      delivered = true;
    }).join();
  };
  auto request = std::make_unique<ImageRequest<YieldingKey>>(YieldingKey(answer_now));
  mutex = request->mutex;
  {
    KVTx_corex::MutexLock lock(mutex.get());
    request->container = &host;
    host.request = request.get();
  }
  request.reset();
  CHECK_FALSE(delivered);
  CHECK(live == 0);
  CHECK(host.request == nullptr);
}

}  // namespace
}  // namespace geo_imagery_viewer::core
