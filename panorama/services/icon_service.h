#pragma once

// The engine's icon service: the bridge view registers a host image under a key (the image's
// address, "%p"), and the engine's requests for that key get the image as RGBA (through PNG,
// as tiles are decoded). Registrations are counted: a key stays while any holder of it lives,
// and the last holder's release removes it.
//
// A request for a registered key encodes (first time only) and decodes on a background queue,
// hands the image over through the request's container, and then, on the main queue, keeps
// the PNG bytes in the holder and posts "kJetloNetworkLoadNotification" so the view draws
// again (nothing is posted once the holder is gone). An unknown key completes at once with a
// null image, on the calling thread.
//
// Threads: registration, release and requests on the main thread; the map is not locked.
// Holders may outlive the service: they then have no map to leave.

#include "geo/imagery/viewer/render/api/platform.h"

#include <map>
#include <memory>
#include <string>

namespace platform::foundation {
class Data;
}  // namespace platform::foundation
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

class KVTJetloIconServiceHolder;
// Key to holder; every live entry leads to a live holder.
using KVTJetloIconMap = std::map<std::string, std::weak_ptr<KVTJetloIconServiceHolder>>;

class KVTJetloIconService final : public geo_imagery_viewer::api::IconService {
 public:
  using Holder = KVTJetloIconServiceHolder;

  KVTJetloIconService();
  ~KVTJetloIconService() override;

  // The one holder of the image, shared with earlier registrations of the same object.
  std::shared_ptr<Holder> LoadIcon(std::shared_ptr<platform::uikit::Image> image);
  // Forgets the key; its holders live on while referenced.
  void RemoveIcon(const std::string& key);

  void Request(geo_imagery_viewer::api::Request<geo_imagery_viewer::api::IconSource,
                                                geo_imagery_viewer::api::Image>* request) override;
  void Cancel(const geo_imagery_viewer::api::IconSource& source) override {}

  // "%p" of the image.
  static std::string KeyForImage(const platform::uikit::Image* image);

 private:
  const std::shared_ptr<KVTJetloIconMap> map_;
};

class KVTJetloIconServiceHolder {
 public:
  KVTJetloIconServiceHolder(std::weak_ptr<KVTJetloIconMap> owner,
                            std::shared_ptr<platform::uikit::Image> image, std::string key);
  // Leaves the owner's map, unless the key was given to another holder since.
  virtual ~KVTJetloIconServiceHolder();

  const std::string& key() const { return key_; }
  const std::shared_ptr<platform::uikit::Image>& image() const { return image_; }
  // Null until a first request has encoded the image.
  const std::shared_ptr<platform::foundation::Data>& pngData() const { return pngData_; }
  void setPNGData(std::shared_ptr<platform::foundation::Data> data) { pngData_ = std::move(data); }

 private:
  const std::weak_ptr<KVTJetloIconMap> owner_;
  const std::shared_ptr<platform::uikit::Image> image_;
  std::shared_ptr<platform::foundation::Data> pngData_;
  const std::string key_;
};
