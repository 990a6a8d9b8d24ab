#pragma once

// IVTransitionManager decides which photos the engine shows and cross-fades between them. Two
// kinds of request: set-and-search shows a photo at once (found by id or near a position);
// queue-fade shows a photo after a cross-fade, and such requests may pile up while a fade runs.
// For each, the metadata service's answer becomes a photo model, the engine prepares the
// photo, and the render layer's photos and fade progress follow.
//
// The render queue holds up to three prepared photos: A (shown), B (fading in) and C (next):
//   Empty  (A, B, C unset)  — a prepared photo becomes A;
//   Showing (A)             — a prepared queue-fade photo other than A becomes B and a fade
//                             starts; a set-and-search photo replaces A;
//   Fading (A, B, C maybe)  — a prepared queue-fade photo other than A and C replaces C; when
//                             the fade ends A = B, B = C, and the next fade starts if B is set.
// B is set only while A is, C only while B is.
//
// Superseding: each kind numbers its requests. A set-and-search answer older than the newest
// set-and-search request is dropped; a queue-fade metadata answer older than the newest
// queue-fade request is dropped, as is a prepared queue-fade photo older than one already
// placed. Dropped answers run no callback and send no delegate message. So do all answers once
// the completion delegate is gone, the renderer is forgotten or the manager is shut down.
//
// Threads: main thread; metadata answers and engine photo callbacks arrive there.

#include "geo/imagery/viewer/render/api/platform.h"
#include "schemas/paint_protocol/camera.schema.h"

#include <cstdint>
#include <functional>
#include <memory>

class IVCoordinateUtils;
class IVMetadataResponse;
class IVMetadataService;
class IVMetrics;
class IVPhotoModel;
class IVRenderLayer;
namespace geo_imagery_viewer::api {
class Renderer;
}  // namespace geo_imagery_viewer::api
namespace platform::foundation {
class Object;
}  // namespace platform::foundation

class IVTransitionCompletionDelegate {
 public:
  virtual ~IVTransitionCompletionDelegate() = default;
  virtual void panoLoadCompleteForPhoto(const std::shared_ptr<IVPhotoModel>& photo) = 0;
  virtual void panoLoadDidFailForPhotoID(const geo_imagery_viewer::api::PhotoId& photo) = 0;
  virtual void panoLoadDidReturnEmptyForPhotoID(const geo_imagery_viewer::api::PhotoId& photo) = 0;
};

class IVTransitionManager : public std::enable_shared_from_this<IVTransitionManager> {
  struct Private {};

 public:
  // The photo model's id and camera.
  using PhotoCallback = std::function<void(const geo_imagery_viewer::api::PhotoId& photo,
                                           const maps_shared::geom::Camera& camera)>;

  static constexpr double kSearchRadiusMeters = 50.0;
  static constexpr double kFadeDuration = 0.75;

  // The renderer is borrowed (until `shutdown`); layer, delegates and utilities are held
  // weakly, the metadata service strongly.
  static std::shared_ptr<IVTransitionManager>
  initWithRenderer(geo_imagery_viewer::api::Renderer* renderer,
                   std::weak_ptr<IVRenderLayer> renderLayer,
                   std::shared_ptr<IVMetadataService> metadataService,
                   std::weak_ptr<IVTransitionCompletionDelegate> completionDelegate,
                   std::weak_ptr<IVMetrics> metrics, bool snappedLocations, bool useGeoIDOffset,
                   std::weak_ptr<IVCoordinateUtils> coordinateUtils);
  IVTransitionManager(Private, geo_imagery_viewer::api::Renderer* renderer,
                      std::weak_ptr<IVRenderLayer> renderLayer,
                      std::shared_ptr<IVMetadataService> metadataService,
                      std::weak_ptr<IVTransitionCompletionDelegate> completionDelegate,
                      std::weak_ptr<IVMetrics> metrics, bool snappedLocations, bool useGeoIDOffset,
                      std::weak_ptr<IVCoordinateUtils> coordinateUtils);

  // By id when it has one, else the nearest photo within 50 m of the position.
  void searchAndSetPhoto(const geo_imagery_viewer::api::PhotoId& photo, double latitude,
                         double longitude, std::shared_ptr<platform::foundation::Object> userInfo,
                         PhotoCallback prepareCallback);
  // The metadata callback runs when the metadata arrived, the prepare callback once the engine
  // prepared the photo. An id without text or frontend fails at once.
  void queueFadeToPhoto(const geo_imagery_viewer::api::PhotoId& photo, bool animated,
                        PhotoCallback metadataCallback, PhotoCallback prepareCallback);
  // Final: later answers change nothing and report nothing.
  void shutdown();

  bool fadingPhotos() const { return fadingPhotos_; }
  std::shared_ptr<IVCoordinateUtils> coordinateUtils() const { return coordinateUtils_.lock(); }
  void setCoordinateUtils(std::weak_ptr<IVCoordinateUtils> utils) {
    coordinateUtils_ = std::move(utils);
  }

 private:
  using ModelCompletion = std::function<void(std::shared_ptr<IVPhotoModel>, int status)>;

  bool live() const;
  std::shared_ptr<IVPhotoModel> modelFor(const IVMetadataResponse& response);
  void createPhoto(std::shared_ptr<IVPhotoModel> model, ModelCompletion completion);
  void handleSetAndSearchMetadataResponse(const std::shared_ptr<IVMetadataResponse>& response,
                                          int32_t sequenceID, const PhotoCallback& prepareCallback);
  void completeSetAndSearchWithPreparedModel(const std::shared_ptr<IVPhotoModel>& model, int status,
                                             int32_t sequenceID,
                                             const PhotoCallback& prepareCallback);
  void handleQueueFadeMetadataResponse(const std::shared_ptr<IVMetadataResponse>& response,
                                       int32_t sequenceID, bool animated,
                                       const PhotoCallback& metadataCallback,
                                       const PhotoCallback& prepareCallback);
  void completeQueueFadeWithPreparedModel(const std::shared_ptr<IVPhotoModel>& model, int status,
                                          int32_t sequenceID, bool animated,
                                          const PhotoCallback& prepareCallback);
  void fadeBetweenPhotosWithAnimation(bool animated);
  void advanceRenderQueue();
  void sendComplete(const std::shared_ptr<IVPhotoModel>& photo);
  void sendFailed(const geo_imagery_viewer::api::PhotoId& photo);

  geo_imagery_viewer::api::Renderer* renderer_;
  std::weak_ptr<IVRenderLayer> renderLayer_;
  std::shared_ptr<IVMetadataService> metadataService_;
  std::weak_ptr<IVTransitionCompletionDelegate> completionDelegate_;
  std::weak_ptr<IVMetrics> metricsDelegate_;
  bool snappedLocations_;
  bool useGeoIDOffset_;
  bool shutdown_ = false;
  int32_t prepareSequenceID_ = 0;
  int32_t lastPrepareSuccessID_ = 0;
  int32_t setSequenceID_ = 0;
  std::shared_ptr<IVPhotoModel> photoA_;
  std::shared_ptr<IVPhotoModel> photoB_;
  std::shared_ptr<IVPhotoModel> photoC_;
  bool fadingPhotos_ = false;
  std::weak_ptr<IVCoordinateUtils> coordinateUtils_;
};
