/*
 * Sets panorama photos on the render layer, either at once or through a queue of fades. `photoA_`
 * is the photo shown, `photoB_` the one being faded in and `photoC_` the one waiting behind it.
 * Both ways ask the metadata service, build a model, let the renderer prepare it from the main
 * queue and then fill these slots. Numbers taken when a request starts let late answers be
 * recognised and dropped. When a fade ends the slots move up by one, and a waiting photo starts
 * the next fade. Callbacks hold the manager weakly, so an answer after its end does nothing.
 */
#include "panorama/services/transition_manager.h"

#include "geo/imagery/viewer/render/api/renderer.h"
#include "panorama/services/camera_layer.h"
#include "panorama/services/metadata_service.h"
#include "panorama/services/photo_metadata_conversion.h"
#include "panorama/services/photo_model.h"
#include "panorama/services/render_layer.h"
#include "platform/dispatch/queue.h"
#include "platform/oslog/system_log.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

namespace api = geo_imagery_viewer::api;
namespace qc = platform::quartzcore;

namespace {

// Statuses of a metadata response; the handlers ignore any other value without a report. The
// status that the renderer gives for a prepared photo is separate and is compared with a plain 0.
constexpr int32_t kStatusSuccess = 0;
constexpr int32_t kStatusInFlight = 1;
constexpr int32_t kStatusFailed = 3;
constexpr int32_t kStatusEmpty = 5;

// Both parts must match, as the same id under two frontends names two photos.
bool SamePhoto(const api::PhotoId& a, const api::PhotoId& b) {
  return a.frontend() == b.frontend() && a.id() == b.id();
}

// A null model equals nothing, not even another null. That lets an empty `photoC_` count as
// different from a new model, so the model can take the slot.
bool SamePhoto(const std::shared_ptr<IVPhotoModel>& a, const std::shared_ptr<IVPhotoModel>& b) {
  return a != nullptr && b != nullptr && SamePhoto(a->photoID(), b->photoID());
}

// Holds the model until the engine has prepared its photo.
class PhotoPreparation final : public api::Callback {
 public:
  PhotoPreparation(std::shared_ptr<IVPhotoModel> model,
                   std::function<void(std::shared_ptr<IVPhotoModel>, int)> completion)
      : model_(std::move(model)), completion_(std::move(completion)) {}
  void OnComplete(int status, const api::PhotoHandle& photo) override {
    // The handle is stored before the completion runs, because the completion passes the model's
    // handle on to the render layer. This happens on a failed status too, so completions check the
    // status first.
    model_->setPhotoHandle(photo);
    if (completion_) completion_(model_, status);
  }

 private:
  const std::shared_ptr<IVPhotoModel> model_;
  const std::function<void(std::shared_ptr<IVPhotoModel>, int)> completion_;
};

}  // namespace

std::shared_ptr<IVTransitionManager> IVTransitionManager::initWithRenderer(
    api::Renderer* renderer, std::weak_ptr<IVRenderLayer> renderLayer,
    std::shared_ptr<IVMetadataService> metadataService,
    std::weak_ptr<IVTransitionCompletionDelegate> completionDelegate,
    std::weak_ptr<IVMetrics> metrics, bool snappedLocations, bool useGeoIDOffset,
    std::weak_ptr<IVCoordinateUtils> coordinateUtils) {
  // The manager has to be owned by a shared pointer: `weak_from_this`, which the callbacks rely
  // on, would otherwise give an empty pointer and each answer would be dropped.
  return std::make_shared<IVTransitionManager>(
      Private{}, renderer, std::move(renderLayer), std::move(metadataService),
      std::move(completionDelegate), std::move(metrics), snappedLocations, useGeoIDOffset,
      std::move(coordinateUtils));
}

// The renderer is a plain pointer that the manager does not own, so it must stay valid until
// `shutdown` clears it. The metadata service is kept alive from here, while the layer, the
// delegate, the metrics and the coordinate helper are held weakly and may go away at any time.
IVTransitionManager::IVTransitionManager(
    Private, api::Renderer* renderer, std::weak_ptr<IVRenderLayer> renderLayer,
    std::shared_ptr<IVMetadataService> metadataService,
    std::weak_ptr<IVTransitionCompletionDelegate> completionDelegate,
    std::weak_ptr<IVMetrics> metrics, bool snappedLocations, bool useGeoIDOffset,
    std::weak_ptr<IVCoordinateUtils> coordinateUtils)
    : renderer_(renderer), renderLayer_(std::move(renderLayer)),
      metadataService_(std::move(metadataService)),
      completionDelegate_(std::move(completionDelegate)), metricsDelegate_(std::move(metrics)),
      snappedLocations_(snappedLocations), useGeoIDOffset_(useGeoIDOffset),
      coordinateUtils_(std::move(coordinateUtils)) {}

// Without a completion delegate there is nobody to report to, so its end stops the work just as a
// shutdown does. The render layer is not part of this check and is tested wherever it is used.
bool IVTransitionManager::live() const {
  return !shutdown_ && renderer_ != nullptr && !completionDelegate_.expired();
}

// Nothing here turns this back. Requests under way are not cancelled; their answers fail the
// `live` check, and a preparation still waiting on the main queue finds no renderer.
void IVTransitionManager::shutdown() {
  shutdown_ = true;
  renderer_ = nullptr;
}

void IVTransitionManager::sendComplete(const std::shared_ptr<IVPhotoModel>& photo) {
  if (auto delegate = completionDelegate_.lock()) delegate->panoLoadCompleteForPhoto(photo);
}

void IVTransitionManager::sendFailed(const api::PhotoId& photo) {
  if (auto delegate = completionDelegate_.lock()) delegate->panoLoadDidFailForPhotoID(photo);
}

std::shared_ptr<IVPhotoModel> IVTransitionManager::modelFor(const IVMetadataResponse& response) {
  api::PhotoId photo = response.metadataProto() != nullptr
                           ? geo_imagery_viewer::platform_ios::PhotoIDFromGPSImageKey(
                                 *response.metadataProto()->imageKey())
                           : api::PhotoId();
  // The id in the metadata is preferred. A frontend of 0 means that there was no metadata or that
  // its key gave no usable id, and the id of the response itself is then used.
  if (photo.frontend() == 0) photo = response.photoID();
  return IVPhotoModel::initWithResponse(response, photo, snappedLocations_, useGeoIDOffset_,
                                        coordinateUtils_.lock());
}

void IVTransitionManager::createPhoto(std::shared_ptr<IVPhotoModel> model,
                                      ModelCompletion completion) {
  std::weak_ptr<IVTransitionManager> weakSelf = weak_from_this();
  platform::dispatch::Queue::main()->async([weakSelf, model = std::move(model),
                                            completion = std::move(completion)]() mutable {
    auto self = weakSelf.lock();
    // If the manager has gone or was shut down before this block runs, the completion is never
    // called and neither success nor failure is reported.
    if (self == nullptr || self->renderer_ == nullptr) return;
    // The model is copied into the callback and not moved, because the same call also reads
    // `photoData()` from it and the order of arguments is not fixed. The copy keeps the model
    // alive until the renderer answers.
    self->renderer_->CreatePhoto(model->photoData(),
                                 std::make_unique<PhotoPreparation>(model, std::move(completion)));
  });
}

// ----- Set and search

void IVTransitionManager::searchAndSetPhoto(const api::PhotoId& photo, double latitude,
                                            double longitude,
                                            std::shared_ptr<platform::foundation::Object> userInfo,
                                            PhotoCallback prepareCallback) {
  // Each set outdates the ones before it. If two calls take 1 and 2, the answer to the first finds
  // 1 != 2 and is dropped, even when it arrives last.
  const int32_t n = ++setSequenceID_;
  if (metadataService_ == nullptr) return;
  std::weak_ptr<IVTransitionManager> weakSelf = weak_from_this();
  auto completion = [weakSelf, n, prepareCallback = std::move(prepareCallback)](
                        std::shared_ptr<IVMetadataResponse> response) {
    if (auto self = weakSelf.lock()) {
      self->handleSetAndSearchMetadataResponse(response, n, prepareCallback);
    }
  };
  // Without an id the photo is looked up by position alone; both searches use the same radius.
  if (!photo.id().empty()) {
    metadataService_->searchPhoto(photo, latitude, longitude, kSearchRadiusMeters, 0,
                                  metricsDelegate_.lock(), std::move(userInfo),
                                  std::move(completion));
  } else {
    metadataService_->searchPhotoByLatitude(latitude, longitude, kSearchRadiusMeters, 0,
                                            metricsDelegate_.lock(), std::move(userInfo),
                                            std::move(completion));
  }
}

void IVTransitionManager::handleSetAndSearchMetadataResponse(
    const std::shared_ptr<IVMetadataResponse>& response, int32_t n,
    const PhotoCallback& prepareCallback) {
  if (!live() || response == nullptr || n != setSequenceID_) return;
  switch (response->status()) {
  case kStatusSuccess: {
    // A success without metadata leaves nothing to build a photo from, so it is reported as a
    // failure.
    if (response->metadataProto() == nullptr) {
      sendFailed(response->photoID());
      return;
    }
    std::weak_ptr<IVTransitionManager> weakSelf = weak_from_this();
    createPhoto(modelFor(*response),
                [weakSelf, n, prepareCallback](std::shared_ptr<IVPhotoModel> model, int status) {
                  if (auto self = weakSelf.lock()) {
                    self->completeSetAndSearchWithPreparedModel(model, status, n, prepareCallback);
                  }
                });
    return;
  }
  // An empty result has its own delegate call here, whereas a queued fade reports it as a failure.
  case kStatusEmpty:
    if (auto delegate = completionDelegate_.lock()) {
      delegate->panoLoadDidReturnEmptyForPhotoID(response->photoID());
    }
    return;
  // A request that is already under way ends this path as a failure, unlike in the queued fade,
  // which leaves the answer to the earlier request.
  case kStatusInFlight:
  case kStatusFailed:
    sendFailed(response->photoID());
    return;
  default:
    return;
  }
}

void IVTransitionManager::completeSetAndSearchWithPreparedModel(
    const std::shared_ptr<IVPhotoModel>& model, int status, int32_t n,
    const PhotoCallback& prepareCallback) {
  // Checked a second time, since another set or a shutdown may have come while the renderer was
  // preparing the photo.
  if (!live() || n != setSequenceID_) return;
  if (status != 0) {
    sendFailed(model->photoID());
    return;
  }
  // A set replaces the whole queue: photos fading in or waiting are dropped, and the new one is
  // shown without a fade.
  photoA_ = model;
  photoB_ = nullptr;
  photoC_ = nullptr;
  if (auto layer = renderLayer_.lock()) {
    layer->setPhotoA(model->photoHandle());
    layer->setPhotoB({});
  }
  if (prepareCallback) prepareCallback(model->photoID(), model->camera());
  sendComplete(model);
}

// ----- Queue and fade

void IVTransitionManager::queueFadeToPhoto(const api::PhotoId& photo, bool animated,
                                           PhotoCallback metadataCallback,
                                           PhotoCallback prepareCallback) {
  // Refused before a number is taken, so a bad id does not outdate a good request that is still
  // waiting for its metadata.
  if (photo.id().empty() || photo.frontend() == 0) {
    sendFailed(photo);
    return;
  }
  // Counted apart from sets, so a set does not outdate a queued fade, nor the other way round.
  const int32_t n = ++prepareSequenceID_;
  if (metadataService_ == nullptr) return;
  std::weak_ptr<IVTransitionManager> weakSelf = weak_from_this();
  metadataService_->preparePhoto(
      photo, metricsDelegate_.lock(),
      [weakSelf, n, animated, metadataCallback = std::move(metadataCallback),
       prepareCallback = std::move(prepareCallback)](std::shared_ptr<IVMetadataResponse> response) {
        if (auto self = weakSelf.lock()) {
          self->handleQueueFadeMetadataResponse(response, n, animated, metadataCallback,
                                                prepareCallback);
        }
      });
}

void IVTransitionManager::handleQueueFadeMetadataResponse(
    const std::shared_ptr<IVMetadataResponse>& response, int32_t n, bool animated,
    const PhotoCallback& metadataCallback, const PhotoCallback& prepareCallback) {
  // A newer queued fade has started since, and this older answer is dropped without a report.
  if (!live() || response == nullptr || prepareSequenceID_ > n) return;
  switch (response->status()) {
  case kStatusInFlight:
    // An identical request is under way and answers for both.
    return;
  case kStatusSuccess: {
    if (response->metadataProto() == nullptr) {
      sendFailed(response->photoID());
      // When the latest request fails, the photo waiting behind the current fade is given up as
      // well.
      photoC_ = nullptr;
      return;
    }
    std::shared_ptr<IVPhotoModel> model = modelFor(*response);
    // Runs before the renderer has prepared the photo, so that the caller learns its id and camera
    // early. `prepareCallback` follows once the preparation has succeeded.
    if (metadataCallback) metadataCallback(model->photoID(), model->camera());
    std::weak_ptr<IVTransitionManager> weakSelf = weak_from_this();
    createPhoto(std::move(model), [weakSelf, n, animated, prepareCallback](
                                      std::shared_ptr<IVPhotoModel> prepared, int status) {
      if (auto self = weakSelf.lock()) {
        self->completeQueueFadeWithPreparedModel(prepared, status, n, animated, prepareCallback);
      }
    });
    return;
  }
  case kStatusFailed:
  case kStatusEmpty:
    sendFailed(response->photoID());
    photoC_ = nullptr;
    return;
  default:
    return;
  }
}

void IVTransitionManager::completeQueueFadeWithPreparedModel(
    const std::shared_ptr<IVPhotoModel>& model, int status, int32_t n, bool animated,
    const PhotoCallback& prepareCallback) {
  if (!live()) return;
  if (status != 0) {
    sendFailed(model->photoID());
    return;
  }
  // Preparations may finish out of order, and an older one must not replace a newer one. If 5
  // finishes before 4, then 4 is dropped because 5 >= 4; if 4 comes first, both are taken. Zero
  // means that none has succeeded yet.
  if (lastPrepareSuccessID_ != 0 && lastPrepareSuccessID_ >= n) return;
  lastPrepareSuccessID_ = n;
  std::shared_ptr<IVRenderLayer> layer = renderLayer_.lock();
  // With nothing on screen there is nothing to fade from, so the first photo is shown directly.
  if (photoA_ == nullptr) {
    if (layer != nullptr) {
      layer->setPhotoA(model->photoHandle());
      layer->setPhotoB({});
    }
    photoA_ = model;
    photoB_ = nullptr;
    photoC_ = nullptr;
  } else if (photoB_ == nullptr && !SamePhoto(model, photoA_)) {
    // The fade target is free and the photo differs from the one shown, so it becomes the target
    // and a fade can start below.
    if (layer != nullptr) layer->setPhotoB(model->photoHandle());
    photoB_ = model;
    photoC_ = nullptr;
  } else if (!SamePhoto(photoC_, model) && !SamePhoto(model, photoA_)) {
    // Only one photo waits, and the latest wins: with p1 shown and p2 fading in, queuing p3 and
    // then p4 leaves p4 here.
    photoC_ = model;
  }
  // Also runs when the photo took no slot, for example because it is the one already shown.
  if (prepareCallback) prepareCallback(model->photoID(), model->camera());
  if (photoA_ != nullptr && photoB_ != nullptr) {
    fadeBetweenPhotosWithAnimation(animated);
  } else {
    // Without a target the photo is either the first one or the one already shown, and it is
    // complete without a fade.
    sendComplete(photoA_);
  }
}

void IVTransitionManager::fadeBetweenPhotosWithAnimation(bool animated) {
  if (fadingPhotos_) return;  // the running fade picks the queue up when it ends
  std::shared_ptr<IVRenderLayer> layer = renderLayer_.lock();
  if (layer == nullptr) return;
  // Set only after the layer was found, as nothing but the completion block below clears it; set
  // earlier, a missing layer would block all later fades.
  fadingPhotos_ = true;
  qc::Transaction::begin();
  // A duration of 0 lets a change without animation take the same path, completion block included.
  qc::Transaction::setAnimationDuration(animated ? kFadeDuration : 0);
  qc::Transaction::setAnimationTimingFunction(
      qc::MediaTimingFunction::functionWithControlPoints(0.4, 0.0, 0.2, 1.0));
  std::weak_ptr<IVTransitionManager> weakSelf = weak_from_this();
  // Set before the animations are added, because a transaction's block waits for those added after
  // it.
  qc::Transaction::setCompletionBlock([weakSelf, animated] {
    auto self = weakSelf.lock();
    if (self == nullptr) return;
    self->advanceRenderQueue();
    // Cleared before the next fade is started below, which would otherwise return at once. The
    // slots have moved by then, so `photoA_` is the photo just faded in and is the one reported.
    self->fadingPhotos_ = false;
    if (!self->live()) return;
    self->sendComplete(self->photoA_);
    if (self->photoA_ != nullptr && self->photoB_ != nullptr) {
      self->fadeBetweenPhotosWithAnimation(animated);
    }
  });
  // The layer itself takes the final values right away and the animations only cover the way
  // there, so nothing jumps back when they are removed.
  layer->setProgressFraction(1.0f);
  layer->setLabelOpacity(0.9f);
  auto progress = iv_animationWithKeyPath<qc::BasicAnimation>("progressFraction", *layer);
  progress->setFromValue(qc::LayerValue::number(0));
  progress->setToValue(qc::LayerValue::number(1));
  layer->addAnimation(progress, "progressFraction");
  auto labels = iv_animationWithKeyPath<qc::KeyframeAnimation>("labelOpacity", *layer);
  const double shown = animated ? 0.9 : 0.0;
  // In an animated fade the labels drop from 0.9 to 0 in the first fifth of the time, stay hidden
  // until 0.55 and are back at 0.9 by 0.75. Without animation all four values are 0.
  labels->setValues({qc::LayerValue::number(shown), qc::LayerValue::number(0),
                     qc::LayerValue::number(0), qc::LayerValue::number(shown)});
  labels->setKeyTimes({0, 0.2, 0.55, 0.75});
  layer->addAnimation(labels, "labelOpacity");
  qc::Transaction::commit();
}

void IVTransitionManager::advanceRenderQueue() {
  std::shared_ptr<IVRenderLayer> layer = renderLayer_.lock();
  if (layer == nullptr || shutdown_) return;
  if (photoA_ == nullptr && photoC_ == nullptr) {
    layer->setPhotoB({});
    photoB_ = nullptr;
    photoC_ = nullptr;
    return;
  }
  // A set made during the fade has emptied this slot. Nothing moves up then, and the photo that
  // was set stays in place.
  if (photoB_ == nullptr) return;
  // Must come before the layer's photo B is replaced below, or the photo just faded in would be
  // lost.
  layer->setPhotoA(layer->photoB());
  if (photoC_ != nullptr) {
    const api::PhotoHandle next = photoC_->photoHandle();
    if (!IVPhotoHandleIsSet(next)) {
      platform::oslog::Log(platform::oslog::Level::kError,
                           "Invalid state for photoC in render queue advancement.");
    }
    layer->setPhotoB(next);
  } else {
    layer->setPhotoB({});
  }
  // The models move the same way as the layer's handles: p1, p2, p3 become p2, p3 and an empty
  // slot. The order matters, since each slot is read before it is overwritten.
  photoA_ = photoB_;
  photoB_ = photoC_;
  photoC_ = nullptr;
  // The photo that was fully shown at 1 is now photo A, which is shown at 0. Left at 1, the layer
  // would jump straight to the next photo.
  layer->setProgressFraction(0);
}
