// The icon service: one counted holder per image object, null answers for unknown keys, and
// a registered image's bitmap handed to the engine with an announcement.

#include "panorama/services/icon_service.h"
#include "panorama/services/network_service.h"
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/image.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>

namespace kvt_icon_service_test {

namespace api = geo_imagery_viewer::api;

class IconRequest final : public api::Request<api::IconSource, api::Image> {
 public:
  explicit IconRequest(std::string key) { source_.set_url(std::move(key)); }
  void OnComplete(std::unique_ptr<api::Image> result) override {
    image = std::move(result);
    ++completions;
  }
  api::IconSource RawRequest() const override { return source_; }

  std::atomic<int> completions{0};
  std::unique_ptr<api::Image> image;

 private:
  api::IconSource source_;
};

std::shared_ptr<platform::uikit::Image> RedPixel() {
  platform::coregraphics::PNGBuilder png;
  png.rows = {{255, 0, 0, 255}};
  return platform::uikit::Image::imageWithData(png.Build());
}

void RunUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < end) {
    platform::foundation::RunLoop::main()->runOnce(std::chrono::steady_clock::now() +
                                                   std::chrono::milliseconds(5));
  }
}

TEST_CASE("one image shared by two markers has one holder, which the last release removes") {
  KVTJetloIconService service;
  auto image = RedPixel();
  REQUIRE(image != nullptr);
  auto first = service.LoadIcon(image);
  auto second = service.LoadIcon(image);
  CHECK(first == second);
  CHECK(first->key() == KVTJetloIconService::KeyForImage(image.get()));
  // Equal contents in another object: another key.
  auto twin = service.LoadIcon(RedPixel());
  CHECK(twin->key() != first->key());

  const std::string key = first->key();
  first.reset();
  IconRequest kept(key);
  service.Request(&kept);
  RunUntil([&] { return kept.completions == 1; });
  CHECK(kept.image != nullptr);

  second.reset();
  IconRequest gone(key);
  service.Request(&gone);
  CHECK(gone.completions == 1);  // at once, on this thread
  CHECK(gone.image == nullptr);

  IconRequest unknown("0x1234");
  service.Request(&unknown);
  CHECK(unknown.completions == 1);
  CHECK(unknown.image == nullptr);

  // A removed key that is registered again belongs to the new holder, whatever the old one does.
  auto again = service.LoadIcon(image);
  service.RemoveIcon(key);
  auto renewed = service.LoadIcon(image);
  again.reset();
  IconRequest afterRenewal(key);
  service.Request(&afterRenewal);
  RunUntil([&] { return afterRenewal.completions == 1; });
  CHECK(afterRenewal.image != nullptr);
}

TEST_CASE("a registered image reaches the engine as RGBA and the view is told to draw") {
  KVTJetloIconService service;
  auto holder = service.LoadIcon(RedPixel());
  std::atomic<int> loads{0};
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  auto token =
      center->addObserver(kJetloNetworkLoadNotification, nullptr, [&](const auto&) { ++loads; });
  for (int round = 0; round < 2; ++round) {
    CAPTURE(round);  // the second round decodes the kept PNG bytes
    IconRequest request(holder->key());
    service.Request(&request);
    RunUntil([&] { return request.completions == 1 && loads == round + 1; });
    REQUIRE(request.image != nullptr);
    CHECK(request.image->width == 1);
    CHECK(request.image->pixels == std::vector<uint8_t>{255, 0, 0, 255});
    CHECK(holder->pngData() != nullptr);
  }
  CHECK(loads == 2);
  center->removeObserver(token);

  // A holder released while its request decodes: the engine still gets its image, but
  // nothing is announced.
  IconRequest late(holder->key());
  service.Request(&late);
  holder.reset();
  RunUntil([&] { return late.completions == 1; });
  platform::foundation::RunLoop::main()->runUntil(std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(20));
  CHECK(loads == 2);
}

}  // namespace kvt_icon_service_test
