#pragma once

// What the public panorama view's tests share: a metadata front whose searches the test
// answers, a delegate that logs what it hears, and a URL opener that records what it is asked
// to open.

#include "panorama/KVTPanoramaView.h"
#include "panorama/services/KVTPanorama.h"
#include "panorama/services/metadata_service.h"
#include "platform/foundation/error.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "sdk/services/KVTURLOpener.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace panorama_view_testing {

// Keeps every search until the test answers it with a photo of that id at (47.5, 8.25) (or a
// failure).
class HeldFront final : public IVMetadataService {
 public:
  void preparePhoto(const geo_imagery_viewer::api::PhotoId&, std::shared_ptr<IVMetrics>,
                    IVMetadataCompletion) override {}
  void searchPhoto(const geo_imagery_viewer::api::PhotoId&, double, double, double, int32_t,
                   std::shared_ptr<IVMetrics>, std::shared_ptr<platform::foundation::Object>,
                   IVMetadataCompletion completion) override {
    held.push_back(std::move(completion));
  }
  void searchPhotoByLatitude(double, double, double, int32_t, std::shared_ptr<IVMetrics>,
                             std::shared_ptr<platform::foundation::Object>,
                             IVMetadataCompletion completion) override {
    held.push_back(std::move(completion));
  }
  // Answers request `index`; an empty id fails it.
  void answer(size_t index, const std::string& id, const char* copyright = "© Sample") {
    auto response = IVMutableMetadataResponse::init();
    response->setStatus(id.empty() ? 5 : 0);
    if (!id.empty()) {
      auto metadata = GPSPhotoMetadata::create();
      metadata->imageKey()->setFrontend(static_cast<GPSImageFrontendType>(2));
      metadata->imageKey()->setId_p(id);
      auto channel = GPSNavigationChannel::create();
      channel->channel()->setChannel(static_cast<GPSNavigationChannelKey_Channel>(1));
      channel->location()->latLng()->setLat(47.5);
      channel->location()->latLng()->setLng(8.25);
      metadata->navigationChannelArray()->addObject(ZRCMessageRef(std::move(channel)));
      if (copyright != nullptr) {
        auto attribution = GPSAttribution::create();
        auto entry = GPSSingleAttribution::create();
        entry->name()->setText(copyright);
        attribution->copyrightArray()->addObject(ZRCMessageRef(std::move(entry)));
        metadata->setAttribution(std::move(attribution));
      }
      response->setMetadataProto(metadata.get());
    }
    held.at(index)(response);
  }
  std::vector<IVMetadataCompletion> held;
};

// Hears the host's side of moves and renders as lines of a log.
class RecordingHost final : public KVTPanoramaViewDelegate {
 public:
  void panoramaViewDidMoveToPanorama(KVTPanoramaView&,
                                     const std::shared_ptr<KVTPanorama>& p) override {
    log.push_back("moved " + (p && p->panoramaID() ? *p->panoramaID() : std::string("nil")));
  }
  void panoramaViewDidMoveToPanoramaNearCoordinate(KVTPanoramaView&,
                                                   const std::shared_ptr<KVTPanorama>&,
                                                   double latitude, double) override {
    log.push_back("near " + std::to_string(static_cast<int>(latitude)));
  }
  void panoramaViewErrorOnMoveNearCoordinate(KVTPanoramaView&, const platform::foundation::Error&,
                                             double, double) override {
    log.push_back("near failed");
  }
  void panoramaViewDidStartRendering(KVTPanoramaView&) override { log.push_back("start"); }
  void panoramaViewDidFinishRendering(KVTPanoramaView&) override { log.push_back("finish"); }
  std::vector<std::string> log;
};

// Records what the view asks to open; opens nothing.
class RecordingURLOpener final : public KVTURLOpener {
 public:
  void openURL(std::string_view url, const platform::foundation::Dictionary&,
               const std::function<void(bool)>&) override {
    opened.emplace_back(url);
  }
  bool canOpenURL(std::string_view) const override { return false; }
  std::vector<std::string> opened;
};

}  // namespace panorama_view_testing
