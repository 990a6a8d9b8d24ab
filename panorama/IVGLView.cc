#include "panorama/IVGLView.h"

#include "corelib/log/log.h"
#include "geo/imagery/viewer/internal/api/renderer.h"
#include "geo/imagery/viewer/internal/math/math.h"
#include "panorama/services/associated_feature.h"
#include "panorama/services/coordinate_utils.h"
#include "panorama/services/gl_context.h"
#include "panorama/services/metadata_service.h"
#include "panorama/services/photo_metadata.h"
#include "panorama/services/photo_metadata_conversion.h"
#include "panorama/services/photo_model.h"
#include "panorama/services/platform_context.h"
#include "panorama/services/renderer_choice.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/gles/context.h"
#include "platform/gles/layer.h"
#include "platform/metal/layer.h"
#include "platform/metal/system_default_device.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/device.h"
#include "platform/uikit/gesture_pan.h"
#include "platform/uikit/gesture_pinch.h"
#include "platform/uikit/gesture_tap.h"
#include "platform/uikit/view_controller.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace api = geo_imagery_viewer::api;
namespace ios = geo_imagery_viewer::platform_ios;
namespace qc = platform::quartzcore;
namespace ui = platform::uikit;
using platform::quartzcore::LayerValue;
using platform::quartzcore::Transaction;
using State = platform::uikit::GestureRecognizerState;

namespace {

constexpr double kDefaultFovY = 60.0;
constexpr double kOverlayFadeTime = 0.2;
constexpr double kShortestFadingMove = 0.4;
constexpr double kPanoTransitionMoveDuration = 0.75;
constexpr double kAnnotationShrunkScale = 0.5;
constexpr double kAnnotationScaleDuration = 0.15;
constexpr double kAnnotationFadeDuration = 0.3;
constexpr double kTapFeedbackDuration = 0.6;
// The throw: speeds below this (degrees per second) stop; the decay rate per second.
constexpr double kThrowMinSpeed = 0.1;
constexpr double kThrowDecay = 1.8;
constexpr int kThrowKeyframes = 50;
constexpr double kThrowStep = 0.02;

double Degrees(double radians) {
  return radians / std::numbers::pi * 180.0;
}
double Radians(double degrees) {
  return degrees / 180.0 * std::numbers::pi;
}

// Adds whole turns so that `a` lands in [0, 360).
double WrapInto360(double a) {
  if (a >= 0 && a < 360) return a;
  const double n = std::ceil((a < 0 ? -a : a - 360) / 360);
  return a < 0 ? a + n * 360 : a - n * 360;
}

double Screen() {
  return ui::Screen::mainScreen().scale();
}

bool PhotoIdNamesPhoto(const api::PhotoId& id) {
  return !id.id().empty() && id.frontend() != 0;
}

bool PhotoIdsDiffer(const api::PhotoId& a, const api::PhotoId& b) {
  return a.frontend() != b.frontend() || a.id() != b.id();
}

void StartTimer(const std::shared_ptr<IVTimerMetric>& timer) {
  if (timer) timer->start();
}
void StopTimer(const std::shared_ptr<IVTimerMetric>& timer) {
  if (timer) timer->stop();
}

std::shared_ptr<qc::BasicAnimation> NumberAnimation(const char* key, const qc::Layer& layer,
                                                    double from, double to) {
  auto animation = IVAnimationWithKeyPath<qc::BasicAnimation>(key, layer);
  animation->setFromValue(LayerValue::number(from));
  animation->setToValue(LayerValue::number(to));
  return animation;
}

}  // namespace

// Makes a GL context current for its lifetime and gives the caller's back afterwards.
class IVGLView::ScopedGLContext {
 public:
  explicit ScopedGLContext(const std::shared_ptr<platform::gles::Context>& own)
      : saved_(platform::gles::Context::currentContext()) {
    if (own) platform::gles::Context::setCurrentContext(own);
  }
  ~ScopedGLContext() { platform::gles::Context::setCurrentContext(saved_); }
  ScopedGLContext(const ScopedGLContext&) = delete;
  ScopedGLContext& operator=(const ScopedGLContext&) = delete;

 private:
  std::shared_ptr<platform::gles::Context> saved_;
};

IVGLView::IVGLView(const Rect& frame) : View(frame) {}

std::shared_ptr<IVGLView>
IVGLView::initWithFrame(const Rect& frame, const PhotoId& photoID,
                        std::unique_ptr<ios::IOSPlatformContext>* context,
                        const std::shared_ptr<const IVGLViewOptions>& options) {
  return make<IVGLView>(frame, photoID, context, options);
}

std::shared_ptr<IVGLView>
IVGLView::initWithFramePanoramaImageKey(const Rect& frame, const GPSImageKey& key,
                                        std::unique_ptr<ios::IOSPlatformContext>* context,
                                        const std::shared_ptr<const IVGLViewOptions>& options) {
  return initWithFrame(frame, ios::PhotoIDFromGPSImageKey(key), context, options);
}

std::shared_ptr<IVGLView> IVGLView::self() {
  return std::static_pointer_cast<IVGLView>(shared_from_this());
}

std::shared_ptr<IVCameraLayer> IVGLView::camerLayerWithCamera(Camera* camera) {
  return IVCameraLayer::initWithCamera(camera, std::weak_ptr<IVCameraLayerDelegate>(self()));
}

std::shared_ptr<IVRenderLayer> IVGLView::renderLayerWithRenderer(api::Renderer* renderer,
                                                                 api::RenderOptions* options) {
  return IVRenderLayer::initWithRenderer(renderer, options);
}

std::unique_ptr<api::Renderer> IVGLView::createRenderer(api::PlatformContext* context) {
  return api::Renderer::CreateRendererWithDefaults(context, false);
}

void IVGLView::commonInitWithPhotoID(const PhotoId& photoID,
                                     std::unique_ptr<ios::IOSPlatformContext>* context,
                                     const std::shared_ptr<const IVGLViewOptions>& given) {
  const std::shared_ptr<const IVGLViewOptions> options =
      given != nullptr ? given : IVGLViewOptions::init();
  delegate_ = options->delegate;
  metricsDelegate_ = options->metricsDelegate;
  stringsProvider_ = options->stringsProvider;
  horizontalPanOnly_ = options->horizontalPanOnly;
  isViewConstrainingEnabled_ = options->enableViewConstraining;
  annotationMode_ = options->annotationMode;
  enableClosedBusinessAnnotations_ = options->enableClosedBusinessAnnotations;
  enableTapToGoFeedback_ = options->enableTapToGoFeedback;
  annotationsScaleOnCameraChange_ = true;
  gestures_ = 0xffff;

  initialPanoramaID_ = photoID;
  panoramaID_.set_id(kJetloInvalidPhotoID);

  // Host angles may be anything; non-finite ones fall back to the defaults rather than poison
  // the camera.
  const double headingRadians =
      std::isfinite(options->headingRadians) ? options->headingRadians : 0;
  const double tiltRadians = std::isfinite(options->tiltRadians) ? options->tiltRadians : 0;
  const double fovRadians = std::isfinite(options->FOVYRadians) ? options->FOVYRadians : 0;
  const double heading = clampedHeading(WrapInto360(Degrees(headingRadians)));
  const double tilt = clampedTilt(90 - Degrees(tiltRadians));
  double fov = fovRadians == 0 ? kDefaultFovY : Degrees(fovRadians);
  fov = std::clamp(fov, IVGLViewMinFOV, IVGLViewMaxFOV);

  setupNotificationListenersAndGestureRecognizers();
  setupRenderer(heading, tilt, fov <= 0 ? kDefaultFovY : fov, context, *options);

  if (!options->disableInitialPanoLoad && transitionManager_ != nullptr) {
    std::weak_ptr<IVGLView> weakSelf = self();
    // The metadata requests take no dictionary of the host's: the user info stays with the
    // options.
    transitionManager_->searchAndSetPhoto(
        photoID, options->latitude, options->longitude, nullptr,
        [weakSelf, heading, tilt](const PhotoId&, const Camera& photoCamera) {
          std::shared_ptr<IVGLView> view = weakSelf.lock();
          if (view == nullptr) return;
          view->renderOptions_.set_photo_a_hi_res_fetch_disabled(false);
          Camera camera = photoCamera;
          camera.mutable_rotation()->set_heading(static_cast<float>(heading));
          camera.mutable_rotation()->set_tilt(static_cast<float>(tilt));
          view->setCamera(camera);
        });
  }
}

void IVGLView::setupRenderer(double heading, double tilt, double fovY,
                             std::unique_ptr<ios::IOSPlatformContext>* context,
                             const IVGLViewOptions& options) {
  std::shared_ptr<IVMetrics> metrics = metricsDelegate_.lock();
  std::shared_ptr<IVTimerMetric> initTimer = metrics ? metrics->pavoraInitTime() : nullptr;
  StartTimer(initTimer);

  if (options.metalRenderingEnabled) {
    auto metal = platform::metal::Layer::create();
    if (metal->device() == nullptr) metal->setDevice(platform::metal::CreateSystemDefaultDevice());
    metalLayer_ = metal;
    layer()->addSublayer(metalLayer_);
  }
  if (metalLayer_ == nullptr) {
    glLayer_ = platform::gles::Layer::create();
    layer()->addSublayer(glLayer_);
  }
  configureLayer();

  const double s = Screen();
  // Sized now rather than at the first layout, so the framebuffer has storage from the start.
  sizeSceneLayer();
  const Rect frame = this->frame();
  std::unique_ptr<ScopedGLContext> callerContext;
  if (glLayer_ != nullptr) {
    eaglContext_ = platform::gles::Context::create(platform::gles::RenderingAPI::kOpenGLES2);
    callerContext = std::make_unique<ScopedGLContext>(eaglContext_);
    glContext_ = std::make_unique<ios::IVIOSGLContext>(
        std::static_pointer_cast<platform::gles::Layer>(glLayer_), ios::kDepthBuffer24,
        ios::kStencilBufferNone, static_cast<int>(frame.size.width),
        static_cast<int>(frame.size.height), static_cast<float>(s));
  }

  std::shared_ptr<platform::foundation::Bundle> bundle = options.resourceBundle;
  if (bundle == nullptr) bundle = platform::foundation::Bundle::mainBundle();

  if (context != nullptr) platformContext_ = std::move(*context);
  if (platformContext_ == nullptr) platformContext_ = std::make_unique<ios::IOSPlatformContext>();
  platformContext_->SetRenderingDevice(ios::CreateRendererForLayer(sceneLayer(), bundle));

  renderer_ = createRenderer(platformContext_.get());
  renderer_->SetWireframeRendering(options.renderPhotosAsWireframes);
  renderer_->OnSurfaceCreated();
  iconManager_ = renderer_->GetIconManager();

  wrappedIconManager_ = IVIconManager::initWithHost(std::weak_ptr<IVIconManagerHost>(self()));
  coordinateUtils_ = std::make_shared<IVGLViewCoordinateUtils>();
  std::shared_ptr<IVAnnotationTextStyler> styler =
      IVAnnotationBasicTextStyling::jetloDefaultStyling();
  if (annotationMode_ >= 1 && annotationMode_ <= 3) {
    annotationsManager_ = std::make_shared<IVAnnotationsManager>(
        annotationMode_ == 3 ? nullptr : wrappedIconManager_, stringsProvider_.lock(), styler, s,
        coordinateUtils_);
    annotationsManager_->setDelegate(std::weak_ptr<IVAnnotationsManagerDelegate>(self()));
  }
  nextAnnotationChangeType_ = kChangeNone;
  annotationVisibility_ = annotationMode_ == 1 ? 3 : 0;

  camera_ = camerLayerWithCamera(&cameraProto_);
  layer()->addSublayer(camera_);
  Transaction::begin();
  Transaction::setDisableActions(true);
  camera_->setScreenWidth(std::floor(s * frame.size.width));
  camera_->setScreenHeight(std::floor(s * frame.size.height));
  camera_->setHeading(heading);
  camera_->setTilt(tilt);
  camera_->setRoll(0);
  camera_->setFovY(fovY);
  camera_->setLongitude(0);
  camera_->setLatitude(0);
  camera_->setAltitude(0);
  Transaction::commit();
  camera_->copyToProto(&cameraProto_);

  renderOptions_.set_display_density(static_cast<float>(Screen()));
  renderLayer_ = renderLayerWithRenderer(renderer_.get(), &renderOptions_);
  layer()->addSublayer(renderLayer_);

  transitionManager_ = IVTransitionManager::initWithRenderer(
      renderer_.get(), renderLayer_, platformContext_->metadataService(),
      std::weak_ptr<IVTransitionCompletionDelegate>(self()), metricsDelegate_, true, false,
      coordinateUtils_);

  setRenderLayerDefaults();
  if (horizontalPanOnly_) {
    renderLayer_->setNavArrowOpacity(0);
    renderLayer_->setLabelOpacity(0);
  }
  callerContext.reset();
  StopTimer(initTimer);
}

void IVGLView::configureLayer() {
  std::shared_ptr<qc::Layer> scene = sceneLayer();
  scene->setContentsScale(Screen());
  if (auto metal = std::dynamic_pointer_cast<platform::metal::Layer>(scene)) {
    metal->setPresentsWithTransaction(true);
  }
}

void IVGLView::setRenderLayerDefaults() {
  renderLayer_->setProgressFraction(0);
  renderLayer_->setOverlayOpacity(1);
  renderLayer_->setNavArrowOpacity(1);
  renderLayer_->setLabelOpacity(0.9f);
}

IVGLView::~IVGLView() {
  ScopedGLContext glScope(eaglContext_);
  removeGestureRecognizers();
  for (const auto& token : notificationTokens_) {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token);
  }
  if (renderLayer_) renderLayer_->shutdown();
  if (camera_) camera_->shutdown();
  if (transitionManager_) transitionManager_->shutdown();
  if (renderLayer_) renderLayer_->removeFromSuperlayer();
  if (camera_) camera_->removeFromSuperlayer();
  if (wrappedIconManager_) wrappedIconManager_->discardAllIcons();
  wrappedIconManager_.reset();
  annotationsManager_.reset();
  pinIconHandle_.reset();
  measleIconHandle_.reset();
  // The renderer borrows the platform context, so it goes first.
  renderer_.reset();
  platformContext_.reset();
  glContext_.reset();
}

std::shared_ptr<qc::Layer> IVGLView::sceneLayer() const {
  return metalLayer_ != nullptr ? metalLayer_ : glLayer_;
}

bool IVGLView::cameraPositionAnimationInProgress() const {
  return (transitionManager_ != nullptr && transitionManager_->fadingPhotos()) ||
         isRunningAnimatedTransition_;
}

api::PavoraPerformance IVGLView::pavoraPerformance() const {
  return renderer_ ? renderer_->GetPavoraPerformance() : api::PavoraPerformance();
}

double IVGLView::scalingFactorForIconPicking() {
  return Screen();
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void IVGLView::layoutSubviews() {
  View::layoutSubviews();
  didChangeLayout();
}

void IVGLView::layoutSublayersOfLayer(qc::Layer& layer) {
  View::layoutSublayersOfLayer(layer);
  if (&layer == this->layer().get()) sizeSceneLayer();
}

void IVGLView::sizeSceneLayer() {
  std::shared_ptr<qc::Layer> scene = sceneLayer();
  if (scene == nullptr) return;
  const Rect b = layer()->bounds();
  Transaction::begin();
  Transaction::setDisableActions(true);
  scene->setFrame(b);
  Transaction::commit();
  if (auto metal = std::dynamic_pointer_cast<platform::metal::Layer>(scene)) {
    const double n = Screen();
    metal->setDrawableSize({static_cast<int32_t>(std::ceil(n * b.size.width)),
                            static_cast<int32_t>(std::ceil(n * b.size.height))});
  }
}

void IVGLView::didChangeLayout() {
  ScopedGLContext glScope(eaglContext_);
  const Rect frame = this->frame();
  const double c = Screen();
  Transaction::begin();
  Transaction::setDisableActions(true);
  camera_->setScreenWidth(std::floor(c * frame.size.width));
  camera_->setScreenHeight(std::floor(c * frame.size.height));
  camera_->setHeading(clampedHeading(camera_->heading()));
  camera_->setTilt(clampedTilt(camera_->tilt()));
  camera_->forcePresentationLayerUpdate();
  Transaction::commit();
  camera_->setNeedsDisplay();
  if (glContext_) {
    glContext_->SetSize(static_cast<int>(frame.size.width), static_cast<int>(frame.size.height),
                        static_cast<float>(c));
  }
  scheduleFrame();
}

void IVGLView::didMoveToWindow() {
  View::didMoveToWindow();
  if (window() != nullptr) scheduleFrame();
}

void IVGLView::animateTransitionToSize(
    platform::uikit::Size, platform::uikit::ViewControllerTransitionCoordinator& coordinator,
    platform::uikit::ViewController*) {
  std::weak_ptr<IVGLView> weakSelf = self();
  coordinator.animateAlongsideTransition(
      [weakSelf] {
        if (std::shared_ptr<IVGLView> view = weakSelf.lock()) view->didChangeLayout();
      },
      nullptr);
}

void IVGLView::receivedMemoryWarning() {
  if (renderer_ == nullptr) return;
  renderer_->ClearCache();
  scheduleLoadFrame();
}

void IVGLView::tearDown() {
  if (renderer_) renderer_->AbandonPendingCallbacks();
}

void IVGLView::clearRendererCache() {
  if (renderer_) renderer_->ClearCache();
}

void IVGLView::loadGeospatialContent() {
  LOG(WARNING) << "Warning: loadGeospatialContent called on unsupported IVGLView";
}

void IVGLView::setGeospatialContentAudioEnabled(bool) {
  LOG(WARNING) << "Warning: setGeospatialContentAudioEnabled called on unsupported IVGLView";
}

void IVGLView::resetPhotos() {
  renderer_->SetPhotos(api::PhotoHandle{});
  renderer_->AbandonPendingCallbacks();
  panoramaID_.set_id(kJetloInvalidPhotoID);
  lastNotifiedPanoramaID_.set_id(kJetloInvalidPhotoID);
  if (pinIconHandle_) pinIconHandle_->discard();
  pinIconHandle_.reset();
  if (measleIconHandle_) measleIconHandle_->discard();
  measleIconHandle_.reset();
  if (annotationsManager_) {
    annotationsManager_->updateAnnotationsForFeatures(nullptr, cameraProto_,
                                                      enableClosedBusinessAnnotations_);
  }
  removeOrientationAnimations();
  setRenderLayerDefaults();
  renderLayer_->removeAllAnimations();
  scheduleFrame();
}

void IVGLView::reloadPanorama() {
  PhotoId target = renderLayer_->photoA().id;
  if (target.id().empty() || target.frontend() == 0) target = initialPanoramaID_;
  renderer_->SetPhotos(api::PhotoHandle{});
  renderer_->ClearCache();
  renderLayer_->setPhotoB(api::PhotoHandle{});
  setRenderLayerDefaults();
  if (PhotoIdNamesPhoto(target)) performTransitionToPano(target);
}

void IVGLView::forceDelegateCallOnPanoramaLoad() {
  lastNotifiedPanoramaID_ = PhotoId();
}

std::string IVGLView::renderOptionsBytes() const {
  return renderOptions_.SerializeAsString();
}

void IVGLView::setRenderOptionsBytes(const std::string* bytes) {
  api::RenderOptions fresh;
  if (bytes != nullptr && !fresh.ParseFromString(*bytes)) fresh = api::RenderOptions();
  renderOptions_ = std::move(fresh);
  scheduleFrame();
}

void IVGLView::panoLoadCompleteForPhoto(const std::shared_ptr<IVPhotoModel>& photo) {
  if (photo == nullptr) return;
  const api::Photo& d = photo->photoData();
  const bool flat = d.projection_format() == api::PROJECTION_FORMAT_LINEAR;
  const bool wasFlat = isFlatPhoto_;
  if (!flat && isViewConstrainingEnabled_) {
    const auto& original = d.original_size();
    const auto& full = d.equirectangular_size();
    isPanoConstrained_ = original.width() >= 1 && original.height() >= 1 &&
                         (original.width() < full.width() || original.height() < full.height());
    isLinearPhotoConstrained_ = false;
  } else {
    isPanoConstrained_ = false;
    isLinearPhotoConstrained_ = flat && isViewConstrainingEnabled_;
  }
  calculatePanoBoundsForPhoto(*photo);
  if (flat) updateCameraForFlatPhoto(*photo, !wasFlat);
  renderLayer_->setFadePhotoADuringTransitions(flat);
  panoramaID_ = photo->photoID();
  metadata_ = photo->photoMetadata();
  isFlatPhoto_ = flat;
  if (annotationsManager_) {
    annotationsManager_->updateAnnotationsForFeatures(
        metadata_ ? &metadata_->associatedFeatures() : nullptr, cameraProto_,
        enableClosedBusinessAnnotations_);
  }
  finalizePanoTransition();
  notifyPanoLoadWithPhotoModel();
  scheduleLoadFrame();
}

void IVGLView::notifyPanoLoadWithPhotoModel() {
  if (!PhotoIdsDiffer(lastNotifiedPanoramaID_, panoramaID_)) return;
  if (auto delegate = delegate_.lock()) {
    delegate->pavoraViewDidChangeToPano(*this, currentImageKey());
  }
  lastNotifiedPanoramaID_ = panoramaID_;
}

ZRCRef<GPSImageKey> IVGLView::currentImageKey() const {
  return ios::GPSImageKeyFromPhotoID(panoramaID_);
}

void IVGLView::postToDelegate(std::function<void(IVGLView&, IVPavoraDelegate&)> call) {
  std::weak_ptr<IVGLView> weakSelf = self();
  platform::dispatch::Queue::main()->async([weakSelf, call = std::move(call)] {
    std::shared_ptr<IVGLView> view = weakSelf.lock();
    if (view == nullptr) return;
    if (auto delegate = view->delegate_.lock()) call(*view, *delegate);
  });
}

void IVGLView::panoLoadDidFailForPhotoID(const PhotoId& photo) {
  finalizePanoTransition();
  postToDelegate([photo](IVGLView& view, IVPavoraDelegate& delegate) {
    delegate.pavoraViewDidFailToLoadPano(view, ios::GPSImageKeyFromPhotoID(photo));
  });
}

void IVGLView::panoLoadDidReturnEmptyForPhotoID(const PhotoId& photo) {
  finalizePanoTransition();
  postToDelegate([photo](IVGLView& view, IVPavoraDelegate& delegate) {
    if (!delegate.pavoraViewDidPanoLoadReturnEmpty(view)) {
      delegate.pavoraViewDidFailToLoadPano(view, ios::GPSImageKeyFromPhotoID(photo));
    }
  });
}

void IVGLView::finalizePanoTransition() {
  std::weak_ptr<IVGLView> weakSelf = self();
  platform::dispatch::Queue::main()->async([weakSelf] {
    std::shared_ptr<IVGLView> view = weakSelf.lock();
    if (view == nullptr) return;
    view->inPanoTransition_ = false;
    view->scheduleFrame();
    view->isRunningAnimatedTransition_ = false;
  });
}

// ---------------------------------------------------------------------------------------------
// Frame loop

void IVGLView::scheduleFrame() {
  neededFrameCount_ = std::max(neededFrameCount_, 1);
}

void IVGLView::scheduleLoadFrame() {
  neededFrameCount_ = 2;
}

bool IVGLView::needsDrawFrame() const {
  if (renderer_ == nullptr) return false;
  return neededFrameCount_ > 0 ||
         (transitionManager_ != nullptr && transitionManager_->fadingPhotos()) ||
         runningPanThrowAnimation_ || runningTransitionAnimation_ ||
         runningAnnotationFadeAnimation_ || runningAnnotationScaleAnimation_ ||
         runningTapFeedbackAnimation_;
}

float IVGLView::PinScaleForDistance(double d) {
  if (!(d < 50)) return 0.0f;  // NaN too
  if (d < 19) return 1.5f;
  return static_cast<float>(20.0 / (d + 1.0) * 1.5);
}

void IVGLView::drawFrame() {
  if (!needsDrawFrame()) {
    if (renderer_) renderer_->DidSkipFrame();
    return;
  }
  std::shared_ptr<IVMetrics> metrics = metricsDelegate_.lock();
  std::shared_ptr<IVTimerMetric> frameTimer = metrics ? metrics->pavoraFrameTime() : nullptr;
  StartTimer(frameTimer);
  startDrawFrame();
  layer()->displayIfNeeded();
  for (const auto& sublayer : layer()->sublayers()) sublayer->displayIfNeeded();

  std::shared_ptr<IVPavoraDelegate> delegate = delegate_.lock();
  if (delegate && !lastNotifiedPanoramaID_.id().empty()) delegate->cameraDidChange(&cameraProto_);

  if (pinIconHandle_ && measleIconHandle_) {
    namespace m = geo_imagery_viewer::math;
    const m::Vector3d pin =
        m::GlobeFromLngLatAlt({pinLocation_[0], pinLocation_[1], pinLocation_[2]});
    const m::Vector3d eye =
        m::GlobeFromLngLatAlt({camera_->longitude(), camera_->latitude(), camera_->altitude()});
    const m::Vector3d d = pin - eye;
    const float scale = PinScaleForDistance(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    pinIconHandle_->setScale(scale);
    measleIconHandle_->setScale(scale);
  }

  if (annotationsManager_) {
    std::shared_ptr<qc::Layer> shown = IVCurrentlyDisplayedLayer(*renderLayer_);
    const double s = shown->valueForKey("annotationScale").toNumber();
    annotationsManager_->setSizeMultiplier(
        s, shown->valueForKey("annotationOpacity").toNumber(),
        shown->valueForKey("selectedAnnotationOpacity").toNumber(), s > 0.95);
  }

  if (routeArrowIncomingAngle_ != 0 || routeArrowOutgoingAngle_ != 0) {
    renderer_->SetRouteArrow(routeArrowIncomingAngle_, routeArrowOutgoingAngle_);
  } else {
    renderer_->ClearRouteArrow();
  }
  const api::RenderResult result = renderer_->Render(cameraProto_, renderOptions_);
  if (result.needs_more_frames()) neededFrameCount_ = std::max(neededFrameCount_, 2);
  if (delegate) delegate->pavoraViewDidRenderFrameWithResult(*this, &result);
  endDrawFrame();
  StopTimer(frameTimer);
}

void IVGLView::drawBlankFrame() {
  if (renderer_ == nullptr) return;
  layer()->displayIfNeeded();
  startDrawFrame();
  renderer_->RenderBlank(cameraProto_);
  endDrawFrame();
  neededFrameCount_ = neededFrameCount_ >= 0 ? neededFrameCount_ + 1 : 0;
}

void IVGLView::startDrawFrame() {
  flushedRenderer_ = false;
  if (glContext_) {
    savedCallerContextForFrame_ = std::make_unique<ScopedGLContext>(eaglContext_);
    glContext_->FrameStart();
  }
}

void IVGLView::endDrawFrame() {
  if (glContext_) {
    glContext_->FrameEnd();
    savedCallerContextForFrame_.reset();
  }
  neededFrameCount_ = neededFrameCount_ > 1 ? neededFrameCount_ - 1 : 0;
}

void IVGLView::flushQueuedRenderingTasks() {
  if (flushedRenderer_) return;
  flushedRenderer_ = true;
  if (glContext_ && eaglContext_) {
    ScopedGLContext glScope(eaglContext_);
    glFinish();
  }
}

void IVGLView::cameraDidUpdate(const Camera*) {
  scheduleFrame();
}

void IVGLView::setRouteArrowIncomingAngle(double angle) {
  routeArrowIncomingAngle_ = angle;
  scheduleFrame();
}

void IVGLView::setRouteArrowOutgoingAngle(double angle) {
  routeArrowOutgoingAngle_ = angle;
  scheduleFrame();
}

// ---------------------------------------------------------------------------------------------
// Gestures and constraints

void IVGLView::setupNotificationListenersAndGestureRecognizers() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  std::weak_ptr<IVGLView> weakSelf = self();
  for (const char* name : {"kJetloNetworkLoadNotification", "kJetloJobCompleteNotification"}) {
    notificationTokens_.push_back(
        center->addObserver(name, nullptr, [weakSelf](const platform::foundation::Notification&) {
          if (auto view = weakSelf.lock()) view->scheduleLoadFrame();
        }));
  }
  auto action = [weakSelf](void (IVGLView::*handler)(ui::GestureRecognizer&)) {
    return [weakSelf, handler](ui::GestureRecognizer& recognizer) {
      if (auto view = weakSelf.lock()) ((*view).*handler)(recognizer);
    };
  };
  std::weak_ptr<ui::GestureRecognizerDelegate> weakDelegate = self();
  panRecognizer_ = std::make_shared<ui::PanGestureRecognizer>();
  panRecognizer_->addTarget(action(&IVGLView::onPanGesture));
  panRecognizer_->setDelaysTouchesEnded(false);
  panRecognizer_->setDelegate(weakDelegate);
  addGestureRecognizer(panRecognizer_);
  if (horizontalPanOnly_) return;
  pinchRecognizer_ = std::make_shared<ui::PinchGestureRecognizer>();
  pinchRecognizer_->addTarget(action(&IVGLView::onPinchGesture));
  pinchRecognizer_->setDelegate(weakDelegate);
  addGestureRecognizer(pinchRecognizer_);
  tapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>();
  tapRecognizer_->addTarget(action(&IVGLView::onTapGesture));
  addGestureRecognizer(tapRecognizer_);
  doubleTapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>();
  doubleTapRecognizer_->setNumberOfTapsRequired(2);
  doubleTapRecognizer_->addTarget(action(&IVGLView::onDoubleTapGesture));
  addGestureRecognizer(doubleTapRecognizer_);
}

void IVGLView::removeGestureRecognizers() {
  if (panRecognizer_) removeGestureRecognizer(panRecognizer_);
  if (pinchRecognizer_) removeGestureRecognizer(pinchRecognizer_);
  if (tapRecognizer_) removeGestureRecognizer(tapRecognizer_);
  if (doubleTapRecognizer_) removeGestureRecognizer(doubleTapRecognizer_);
}

void IVGLView::setGestures(uint64_t gestures) {
  gestures_ = gestures;
  enableRecognizersWithGestures(gestures);
}

void IVGLView::enableRecognizersWithGestures(uint64_t gestures) {
  if (panRecognizer_) panRecognizer_->setEnabled((gestures & kGesturePan) != 0);
  if (pinchRecognizer_) pinchRecognizer_->setEnabled((gestures & kGesturePinch) != 0);
  if (doubleTapRecognizer_) doubleTapRecognizer_->setEnabled((gestures & kGestureNavigation) != 0);
}

bool IVGLView::shouldRecognizeSimultaneouslyWithGestureRecognizer(ui::GestureRecognizer& a,
                                                                  ui::GestureRecognizer& b) {
  if (horizontalPanOnly_) return !inLookAroundGesture_;
  const ui::GestureRecognizer* pan = panRecognizer_.get();
  const ui::GestureRecognizer* pinch = pinchRecognizer_.get();
  return (&a == pan && &b == pinch) || (&a == pinch && &b == pan);
}

double IVGLView::hfov(double f, double w, double h) const {
  if (!(h > 0)) return f;
  return Degrees(2 * std::atan(std::tan(Radians(f) / 2) * w / h));
}

void IVGLView::onPanGesture(ui::GestureRecognizer& recognizer) {
  if (pauseInteraction_ || inPanoTransition_) return;
  ScopedGLContext glScope(eaglContext_);
  scheduleFrame();
  auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
  if (pan == nullptr) return;
  const double scale = Screen();
  const Point t = pan->translationInView(this);
  const double x = t.x * scale;
  const double y = horizontalPanOnly_ ? 0 : t.y * scale;
  const State state = recognizer.state();
  if (state == State::kBegan) {
    if (auto delegate = delegate_.lock()) delegate->pavoraViewPanDidBegin(*this);
    inLookAroundGesture_ = true;
    stopOrientationAnimations();
    setAnnotationShrink(true);
    gestureLastPoint_ = {x, y};
  } else if (state == State::kEnded || state == State::kCancelled) {
    if (hadPinchDuringPan_) {
      hadPinchDuringPan_ = false;
    } else {
      const Point v = pan->velocityInView(this);
      createLookaroundThrowAnimationWithVelocity({v.x * scale, v.y * scale});
    }
    inLookAroundGesture_ = false;
    setAnnotationShrink(false);
    if (auto delegate = delegate_.lock()) delegate->cameraPanGestureDidEnd(*this);
  } else {
    std::shared_ptr<qc::Layer> shown = IVCurrentlyDisplayedLayer(*camera_);
    const double w = shown->valueForKey("screenWidth").toNumber();
    const double h = shown->valueForKey("screenHeight").toNumber();
    const double f = shown->valueForKey("fovY").toNumber();
    const double heading = shown->valueForKey("heading").toNumber();
    const double tilt = shown->valueForKey("tilt").toNumber();
    if (w > 0 && h > 0) {
      Transaction::begin();
      Transaction::setDisableActions(true);
      camera_->setHeading(clampedHeading(heading + hfov(f, w, h) * (gestureLastPoint_.x - x) / w));
      camera_->setTilt(clampedTilt(tilt - f * (gestureLastPoint_.y - y) / h));
      Transaction::commit();
    }
    gestureLastPoint_ = {x, y};
  }
}

void IVGLView::createLookaroundThrowAnimationWithVelocity(Point v) {
  const double w = camera_->screenWidth();
  const double h = camera_->screenHeight();
  const double f = camera_->fovY();
  if (!(w > 0 && h > 0) || !std::isfinite(v.x) || !std::isfinite(v.y)) return;
  const double wh = v.x / w * hfov(f, w, h);
  const double wt = horizontalPanOnly_ ? 0 : -v.y * f / h;
  if (std::abs(wh) <= kThrowMinSpeed && std::abs(wt) <= kThrowMinSpeed) return;
  const auto decayTime = [](double speed) {
    return std::abs(speed) > kThrowMinSpeed
               ? std::log(std::abs(speed) / kThrowMinSpeed) / kThrowDecay
               : 0.0;
  };
  const double duration = std::max(decayTime(wh), decayTime(wt));

  std::shared_ptr<qc::Layer> shown = IVCurrentlyDisplayedLayer(*camera_);
  auto headingAnimation = IVAnimationWithKeyPath<qc::KeyframeAnimation>("heading", *shown);
  auto tiltAnimation = IVAnimationWithKeyPath<qc::KeyframeAnimation>("tilt", *shown);
  headingAnimation->setDuration(duration);
  tiltAnimation->setDuration(duration);
  runningPanThrowAnimation_ = true;

  std::vector<double> keyTimes{0};
  std::vector<LayerValue> headings{LayerValue::number(shown->valueForKey("heading").toNumber())};
  std::vector<LayerValue> tilts{LayerValue::number(shown->valueForKey("tilt").toNumber())};
  double hPrev = headings[0].toNumber();
  double tPrev = tilts[0].toNumber();
  for (int k = 1; k <= kThrowKeyframes; ++k) {
    keyTimes.push_back(k == kThrowKeyframes ? 1.0 : k * kThrowStep);
    const double e = k * duration * kThrowStep;
    const double u = std::clamp((e - 0.05 * duration) / (0.05 * duration), 0.0, 1.0);
    const double s = u * u * (3 - 2 * u);
    const double g = std::exp(-kThrowDecay * e * s);
    double next = clampedHeading(hPrev - wh * g * kThrowStep);
    // Keep the path continuous across north: the key values may leave [0, 360).
    if (hPrev - next < -180) next -= 360;
    if (hPrev - next > 180) next += 360;
    hPrev = next;
    tPrev = clampedTilt(tPrev - wt * g * kThrowStep);
    headings.push_back(LayerValue::number(hPrev));
    tilts.push_back(LayerValue::number(tPrev));
  }
  headingAnimation->setKeyTimes(keyTimes);
  headingAnimation->setValues(std::move(headings));
  tiltAnimation->setKeyTimes(std::move(keyTimes));
  tiltAnimation->setValues(std::move(tilts));

  runningPanThrowAnimation_ = true;
  std::weak_ptr<IVGLView> weakSelf = self();
  Transaction::begin();
  Transaction::setCompletionBlock([weakSelf] {
    if (auto view = weakSelf.lock()) {
      view->runningPanThrowAnimation_ = false;
      view->scheduleFrame();
    }
  });
  camera_->setHeading(hPrev);
  camera_->setTilt(tPrev);
  camera_->addAnimation(headingAnimation, "heading");
  camera_->addAnimation(tiltAnimation, "tilt");
  Transaction::commit();
}

double IVGLView::FOVForPinchScale(double p) const {
  const double theta0 = 2 * std::atan(std::tan(Radians(gestureStartFov_) / 2));
  if (!(p > 0) || !std::isfinite(p)) return gestureStartFov_;
  const double f = Degrees(theta0 / p);
  if (f >= IVGLViewMinFOV && f <= IVGLViewMaxFOV) return f;
  const double limit = Radians(f > IVGLViewMaxFOV ? IVGLViewMaxFOV : IVGLViewMinFOV);
  const double c = theta0 / limit;
  const double damped = c + (p - c) / 10;
  return Degrees(theta0 / damped);
}

double IVGLView::headingForFocusX(double x, double endFovY) const {
  std::shared_ptr<qc::Layer> shown = IVCurrentlyDisplayedLayer(*camera_);
  const double w = shown->valueForKey("screenWidth").toNumber();
  const double h = shown->valueForKey("screenHeight").toNumber();
  const double f = shown->valueForKey("fovY").toNumber();
  const double heading = shown->valueForKey("heading").toNumber();
  if (!(w > 0)) return heading;
  const double a = (x - w / 2) / w;
  return heading + a * (hfov(f, w, h) - hfov(endFovY, w, h));
}

double IVGLView::tiltForFocusY(double y, double endFovY) const {
  std::shared_ptr<qc::Layer> shown = IVCurrentlyDisplayedLayer(*camera_);
  const double h = shown->valueForKey("screenHeight").toNumber();
  const double f = shown->valueForKey("fovY").toNumber();
  const double tilt = shown->valueForKey("tilt").toNumber();
  if (!(h > 0)) return tilt;
  const double a = (y - h / 2) / h;
  return tilt + a * (endFovY - f);
}

void IVGLView::onPinchGesture(ui::GestureRecognizer& recognizer) {
  if (pauseInteraction_) return;
  auto* pinch = dynamic_cast<ui::PinchGestureRecognizer*>(&recognizer);
  if (pinch == nullptr) return;
  Point focus = recognizer.locationInView(this);
  if (recognizer.numberOfTouches() >= 2) {
    const Point second = recognizer.locationOfTouch(1, this);
    focus = {(focus.x + second.x) / 2, (focus.y + second.y) / 2};
  }
  const double scale = Screen();
  const double fx = focus.x * scale;
  const double fy = focus.y * scale;
  scheduleFrame();
  const State state = recognizer.state();
  if (state == State::kBegan) {
    gestureStartFov_ = IVCurrentlyDisplayedLayer(*camera_)->valueForKey("fovY").toNumber();
    stopOrientationAnimations();
    inPinchGesture_ = true;
    hadPinchDuringPan_ = true;
    pinchGestureScale_ = 1;
  } else if (state == State::kChanged) {
    const double f = FOVForPinchScale(pinch->scale());
    const double heading = clampedHeading(headingForFocusX(fx, f));
    const double tilt = clampedTilt(tiltForFocusY(fy, f));
    const double modelFov = camera_->fovY();
    if (modelFov > 0) pinchGestureScale_ *= f / modelFov;
    Transaction::begin();
    Transaction::setDisableActions(true);
    camera_->setFovY(f);
    camera_->setHeading(heading);
    camera_->setTilt(tilt);
    Transaction::commit();
  } else if (state == State::kEnded || state == State::kCancelled) {
    if (!inLookAroundGesture_) hadPinchDuringPan_ = false;
    const double phi = IVCurrentlyDisplayedLayer(*camera_)->valueForKey("fovY").toNumber();
    if (phi <= IVGLViewMinFOV || phi >= IVGLViewMaxFOV) {
      Transaction::begin();
      Transaction::setAnimationTimingFunction(
          qc::MediaTimingFunction::functionWithName(qc::kMediaTimingFunctionEaseOut));
      camera_->setFovY(std::clamp(phi, IVGLViewMinFOV, IVGLViewMaxFOV));
      Transaction::commit();
    }
    inPinchGesture_ = false;
    if (auto delegate = delegate_.lock()) {
      delegate->pavoraViewDidPerformPinchGestureWithType(*this, pinchGestureScale_ < 1 ? 1 : 0);
    }
  }
}

void IVGLView::onTapGesture(ui::GestureRecognizer& recognizer) {
  if (pauseInteraction_ || inPanoTransition_) return;
  scheduleFrame();
  if (recognizer.state() != State::kEnded) return;
  const Point p = recognizer.locationInView(this);
  const double scale = Screen();
  const api::ClickResult r = renderer_->FindClickTarget(
      cameraProto_, static_cast<float>(p.x * scale), static_cast<float>(p.y * scale),
      api::INTERSECT_ARROWS, renderOptions_);
  const bool navigation = (gestures_ & kGestureNavigation) != 0;
  if (r.intersection() != api::INTERSECT_NONE && PhotoIdNamesPhoto(r.id()) && navigation) {
    raiseInteractedWithTarget(api::INTERSECT_ARROWS);
    if (PhotoIdsDiffer(r.id(), renderLayer_->photoA().id)) {
      nextAnnotationChangeType_ = kChangeClickMove;
      performTransitionToPano(r.id());
    }
    return;
  }
  if ((gestures_ & kGestureAnnotation) != 0 && annotationsManager_) {
    if ((annotationVisibility_ & 3) == 3) {
      nextAnnotationChangeType_ = kChangeTapped;
      if (annotationsManager_->pickAnnotationAtTapPoint(p, cameraProto_, true)) return;
    } else if (annotationsManager_->hasCurrentlySelectedAnnotation()) {
      annotationsManager_->clearSelectedAnnotationWithAnimation(true);
      return;
    }
  }
  if (navigation) onTapPoint(p);
}

void IVGLView::onDoubleTapGesture(ui::GestureRecognizer& recognizer) {
  if (pauseInteraction_ || inPanoTransition_ || (gestures_ & kGestureNavigation) == 0) return;
  scheduleFrame();
  if (recognizer.state() != State::kEnded) return;
  const Point p = recognizer.locationInView(this);
  const double scale = Screen();
  const Point q{p.x * scale, p.y * scale};
  const api::ClickResult r = renderer_->FindClickTarget(
      cameraProto_, static_cast<float>(q.x), static_cast<float>(q.y),
      api::INTERSECT_PANO_MAP | api::INTERSECT_NEIGHBORS, renderOptions_);
  if (r.intersection() != api::INTERSECT_NONE && PhotoIdNamesPhoto(r.id())) {
    raiseInteractedWithTarget(r.intersection() == api::INTERSECT_NEIGHBORS
                                  ? api::INTERSECT_NEIGHBORS
                                  : api::INTERSECT_PANO_MAP);
    if (PhotoIdsDiffer(r.id(), renderLayer_->photoA().id)) {
      nextAnnotationChangeType_ = kChangeClickMove;
      if (enableTapToGoFeedback_) setTapFeedbackCenter(q);
      performTransitionToPano(r.id());
    }
    return;
  }
  onDoubleTapPoint(p);
}

bool IVGLView::triggerClickTargetAtCenter() {
  const Rect frame = this->frame();
  const double scale = Screen();
  const double x = (frame.origin.x + frame.size.width / 2) * scale;
  const double y = (frame.origin.y + frame.size.height / 2) * scale;
  const api::ClickResult r = renderer_->FindClickTarget(
      cameraProto_, static_cast<float>(x), static_cast<float>(y),
      api::INTERSECT_PANO_MAP | api::INTERSECT_NEIGHBORS, renderOptions_);
  if (r.intersection() == api::INTERSECT_NONE || !PhotoIdNamesPhoto(r.id()) ||
      !PhotoIdsDiffer(r.id(), renderLayer_->photoA().id)) {
    return false;
  }
  nextAnnotationChangeType_ = kChangeClickMove;
  performTransitionToPano(r.id());
  return true;
}

void IVGLView::raiseInteractedWithTarget(int kind) {
  if (auto delegate = delegate_.lock()) {
    delegate->pavoraViewInteractedWithTarget(*this, kind, currentImageKey());
  }
}

void IVGLView::onTapPoint(Point point) {
  if (auto delegate = delegate_.lock()) delegate->pavoraViewDidTap(*this, point);
}

void IVGLView::onDoubleTapPoint(Point point) {
  if (auto delegate = delegate_.lock()) delegate->pavoraViewDidDoubleTap(*this, point);
}

void IVGLView::stopOrientationAnimations() {
  Transaction::begin();
  Transaction::setDisableActions(true);
  for (const char* key : {"heading", "tilt", "fovY"}) {
    IVCopyPresentationValueToModelForKey(*camera_, key);
  }
  Transaction::commit();
  removeOrientationAnimations();
}

void IVGLView::removeOrientationAnimations() {
  for (const char* key : {"heading", "tilt", "fovY"}) camera_->removeAnimationForKey(key);
}

double IVGLView::clampedHeading(double x) const {
  if (!std::isfinite(x)) x = 0;
  if (isViewConstrainingEnabled_ && isPanoConstrained_) {
    double b = WrapInto360(x - boundHeading_ + 180);
    b = std::clamp(b, 180 - boundWidth_ / 2, 180 + boundWidth_ / 2);
    x = boundHeading_ + b + 180;
  } else if (isViewConstrainingEnabled_ && isLinearPhotoConstrained_ && camera_ != nullptr) {
    const double m =
        std::abs(hfov(camera_->fovY(), camera_->screenWidth(), camera_->screenHeight()) -
                 photoFovX_) /
        2;
    double g = IVNormalizeHeading(x) - IVNormalizeHeading(photoHeading_);
    if (g > 180) {
      g -= 360;
    } else if (g <= -180) {
      g += 360;
    }
    if (std::abs(g) > m) x = g < 0 ? photoHeading_ - m : photoHeading_ + m;
  }
  return IVNormalizeHeading(x);
}

double IVGLView::clampedTilt(double x) const {
  if (!std::isfinite(x)) x = 90;
  if (isViewConstrainingEnabled_ && isPanoConstrained_) {
    return std::clamp(x, 90 - boundHeight_ / 2, 90 + boundHeight_ / 2);
  }
  if (isViewConstrainingEnabled_ && isLinearPhotoConstrained_ && camera_ != nullptr) {
    const double d = (camera_->fovY() - photoFovY_) / 2;
    const double a = photoTilt_ - d;
    const double b = photoTilt_ + d;
    return std::clamp(x, std::min(a, b), std::max(a, b));
  }
  return std::clamp(x, 0.0, 180.0);
}

void IVGLView::calculatePanoBoundsForPhoto(const IVPhotoModel& photo) {
  const api::Photo& d = photo.photoData();
  if (!isPanoConstrained_) {
    boundWidth_ = boundHeight_ = boundHeading_ = 0;
    return;
  }
  // isPanoConstrained_ guarantees positive original sizes below the full ones.
  const double fullWidth = d.equirectangular_size().width();
  const double fullHeight = d.equirectangular_size().height();
  boundWidth_ = fullWidth > 0 ? std::min(d.original_size().width() / fullWidth, 1.0) * 360 : 360;
  boundHeight_ =
      fullHeight > 0 ? std::min(d.original_size().height() / fullHeight, 1.0) * 180 : 180;
  boundHeading_ = d.orientation().heading();
}

void IVGLView::updateCameraForFlatPhoto(const IVPhotoModel& photo, bool updateZoom) {
  const api::Photo& d = photo.photoData();
  const double height = d.original_size().height();
  const double a = height > 0 ? d.original_size().width() / height : 1.0;
  photoFovY_ = 45;
  photoFovX_ = Degrees(2 * std::atan(std::tan(Radians(22.5)) * a));
  photoHeading_ = d.orientation().heading();
  photoTilt_ = d.orientation().tilt();
  if (updateZoom) {
    const double w = camera_->screenWidth();
    const double h = camera_->screenHeight();
    const double r = h > 0 ? w / h : 1.0;
    if (a > r) {
      const double covered = 2 * std::atan(std::tan(Radians(15)) * a);
      camera_->setFovY(Degrees(2 * std::atan(std::tan(covered / 2) / r)));
    } else {
      camera_->setFovY(30);
    }
  }
  camera_->setHeading(photoHeading_);
  camera_->setTilt(photoTilt_);
  camera_->copyToProto(&cameraProto_);
}

// ---------------------------------------------------------------------------------------------
// Camera moves and transitions

void IVGLView::setCameraLayerToMoveDestination(const Camera& camera) {
  camera_->setLatitude(camera.location().latitude());
  camera_->setLongitude(camera.location().longitude());
  camera_->setAltitude(camera.location().altitude());
  camera_->setHeading(camera.rotation().heading());
  camera_->setTilt(camera.rotation().tilt());
}

void IVGLView::onCompletedCameraMoveWithRestoreAnnotations(bool restore) {
  runningTransitionAnimation_ = false;
  renderOptions_.set_photo_a_hi_res_fetch_disabled(false);
  if (restore) setAnnotationShrink(false);
}

void IVGLView::moveCameraTo(const Camera& camera, const maps_shared::geom::Rotation& rotation,
                            bool fadeOverlays, bool animated, double duration) {
  runningTransitionAnimation_ = true;
  double d = duration;
  double f = 0;
  bool fade = fadeOverlays;
  if (animated) {
    f = kOverlayFadeTime;
    if (d < kShortestFadingMove) fade = false;
  } else {
    d = 0;
  }
  if (!std::isfinite(d) || d < 0) d = 0;
  Camera destination = camera;
  double heading = rotation.heading();
  if (heading > 180) heading -= 360;
  if (heading < -180) heading += 360;
  destination.mutable_rotation()->set_heading(static_cast<float>(heading));
  destination.mutable_rotation()->set_tilt(rotation.tilt());
  if (auto delegate = delegate_.lock()) delegate->pavoraViewWillMoveToCamera(*this, destination);

  std::weak_ptr<IVGLView> weakSelf = self();
  if (animated) {
    setCameraLayerToMoveDestination(destination);
    Transaction::begin();
    Transaction::setAnimationDuration(d);
    Transaction::setAnimationTimingFunction(
        qc::MediaTimingFunction::functionWithControlPoints(0.4, 0.0, 0.2, 1.0));
    Transaction::setCompletionBlock([weakSelf, fade] {
      if (auto view = weakSelf.lock()) view->onCompletedCameraMoveWithRestoreAnnotations(fade);
    });
    std::shared_ptr<qc::Layer> shown = IVCurrentlyDisplayedLayer(*camera_);
    const auto& loc = destination.location();
    const std::pair<const char*, double> keys[] = {
        {"latitude", loc.latitude()}, {"longitude", loc.longitude()}, {"altitude", loc.altitude()}};
    for (const auto& [key, to] : keys) {
      camera_->addAnimation(NumberAnimation(key, *shown, shown->valueForKey(key).toNumber(), to),
                            key);
    }
    camera_->setHeading(destination.rotation().heading());
    camera_->addAnimation(NumberAnimation("tilt", *shown, shown->valueForKey("tilt").toNumber(),
                                          destination.rotation().tilt()),
                          "tilt");
    Transaction::setAnimationTimingFunction(
        qc::MediaTimingFunction::functionWithControlPoints(0.5, 0.0, 1.0, 1.0));
    if (fade) {
      const std::vector<double> keyTimes{0, f / d, (d - f) / d, 1};
      const std::pair<const char*, double> overlays[] = {{"navArrowOpacity", 1.0},
                                                         {"labelOpacity", 0.9}};
      for (const auto& [key, full] : overlays) {
        auto animation = IVAnimationWithKeyPath<qc::KeyframeAnimation>(key, *renderLayer_);
        animation->setDuration(d);
        animation->setKeyTimes(keyTimes);
        animation->setValues({LayerValue::number(full), LayerValue::number(0),
                              LayerValue::number(0), LayerValue::number(full)});
        renderLayer_->addAnimation(animation, key);
      }
      setAnnotationShrink(true);
    }
    Transaction::commit();
  } else {
    Transaction::begin();
    Transaction::setDisableActions(true);
    setCameraLayerToMoveDestination(destination);
    Transaction::commit();
    onCompletedCameraMoveWithRestoreAnnotations(false);
  }
  if (d <= 0) camera_->forcePresentationLayerUpdate();
}

void IVGLView::lookAtLatitude(double latitude, double longitude, double altitude, double tiltOffset,
                              bool animated, double duration) {
  maps_shared::geom::Location location;
  location.set_latitude(latitude);
  location.set_longitude(longitude);
  location.set_altitude(altitude);
  Camera facing = api::Renderer::ComputeRelativeOrientation(cameraProto_, location);
  facing.mutable_rotation()->set_tilt(
      static_cast<float>(facing.rotation().tilt() + (std::isfinite(tiltOffset) ? tiltOffset : 0)));
  const Camera current = cameraProto_;
  moveCameraTo(current, facing.rotation(), false, animated, duration);
}

void IVGLView::setCameraFov(double fov, double heading, double tilt, double duration,
                            bool animated) {
  removeOrientationAnimations();
  scheduleFrame();
  Transaction::begin();
  if (!animated) Transaction::setDisableActions(true);
  Transaction::setAnimationDuration(std::isfinite(duration) && duration > 0 ? duration : 0);
  if (annotationsScaleOnCameraChange_) {
    setAnnotationShrink(true);
    std::weak_ptr<IVGLView> weakSelf = self();
    Transaction::setCompletionBlock([weakSelf] {
      if (auto view = weakSelf.lock()) view->setAnnotationShrink(false);
    });
  }
  camera_->setHeading(heading);
  camera_->setTilt(tilt);
  camera_->setFovY(fov);
  Transaction::commit();
}

void IVGLView::getCameraFov(double* fov, double* heading, double* tilt, bool animated) const {
  std::shared_ptr<qc::Layer> source = animated ? IVCurrentlyDisplayedLayer(*camera_) : camera_;
  if (fov) *fov = source->valueForKey("fovY").toNumber();
  if (heading) *heading = source->valueForKey("heading").toNumber();
  if (tilt) *tilt = source->valueForKey("tilt").toNumber();
}

void IVGLView::setCamera(const Camera& camera) {
  cameraProto_ = camera;
  camera_->copyFromProto(&cameraProto_);
  camera_->setHeading(clampedHeading(camera_->heading()));
  camera_->setTilt(clampedTilt(camera_->tilt()));
  scheduleLoadFrame();
}

void IVGLView::goToPano(const GPSImageKey& key) {
  moveToPanorama(key, nullptr, false);
}

void IVGLView::goToPanoWithPhotoId(const PhotoId& photo) {
  moveToPanoramaWithPhotoID(photo, nullptr, false);
}

void IVGLView::moveToPanorama(const GPSImageKey& key, const Camera* camera, bool animated) {
  moveToPanoramaWithPhotoID(ios::PhotoIDFromGPSImageKey(key), camera, animated);
}

void IVGLView::moveToPanoramaWithPhotoID(const PhotoId& photo, const Camera* camera,
                                         bool animated) {
  nextAnnotationChangeType_ = kChangeProgrammaticMove;
  performTransitionToPanoWithAnimation(photo, animated, camera);
  scheduleFrame();
}

void IVGLView::performTransitionToPano(const PhotoId& photo) {
  inPanoTransition_ = true;
  performTransitionToPanoWithAnimation(photo, true, nullptr);
}

void IVGLView::performTransitionToPanoWithAnimation(const PhotoId& photo, bool animated,
                                                    const Camera* lookatCamera) {
  maps_shared::geom::Rotation rotation;
  const bool lookAt = lookatCamera != nullptr;
  if (lookAt) {
    rotation.set_heading(lookatCamera->rotation().heading());
    rotation.set_tilt(lookatCamera->rotation().tilt());
  }
  renderOptions_.set_photo_a_hi_res_fetch_disabled(true);
  std::weak_ptr<IVGLView> weakSelf = self();
  queueFadeToPhoto(
      photo, animated,
      [weakSelf, rotation, lookAt, animated](const PhotoId&, const Camera& camera) {
        platform::dispatch::Queue::main()->async([weakSelf, rotation, lookAt, animated, camera] {
          std::shared_ptr<IVGLView> view = weakSelf.lock();
          if (view == nullptr) return;
          maps_shared::geom::Rotation chosen = rotation;
          if (view->isLinearPhotoConstrained_) {
            chosen = camera.rotation();
          } else if (!lookAt) {
            std::shared_ptr<qc::Layer> shown = IVCurrentlyDisplayedLayer(*view->camera_);
            chosen.set_heading(static_cast<float>(shown->valueForKey("heading").toNumber()));
            chosen.set_tilt(static_cast<float>(shown->valueForKey("tilt").toNumber()));
          }
          view->moveCameraTo(camera, chosen, true, animated, kPanoTransitionMoveDuration);
        });
      },
      [weakSelf](const PhotoId&, const Camera&) {
        if (auto view = weakSelf.lock()) {
          view->renderOptions_.set_photo_a_hi_res_fetch_disabled(false);
        }
      });
}

void IVGLView::queueFadeToPhoto(const PhotoId& photo, bool animated,
                                IVTransitionManager::PhotoCallback metadataCallback,
                                IVTransitionManager::PhotoCallback prepareCallback) {
  if (auto delegate = delegate_.lock()) {
    delegate->pavoraViewWillChangeToPano(*this, ios::GPSImageKeyFromPhotoID(photo));
  }
  renderer_->ClearRouteArrow();
  isRunningAnimatedTransition_ = animated;
  transitionManager_->queueFadeToPhoto(photo, animated, std::move(metadataCallback),
                                       std::move(prepareCallback));
}

void IVGLView::goToPanoAtLatitude(double latitude, double longitude,
                                  std::shared_ptr<platform::foundation::Object> userInfo) {
  std::weak_ptr<IVGLView> weakSelf = self();
  transitionManager_->searchAndSetPhoto(PhotoId(), latitude, longitude, std::move(userInfo),
                                        [weakSelf](const PhotoId&, const Camera& camera) {
                                          std::shared_ptr<IVGLView> view = weakSelf.lock();
                                          if (view == nullptr) return;
                                          const maps_shared::geom::Rotation rotation =
                                              view->cameraProto_.rotation();
                                          view->moveCameraTo(camera, rotation, true, false, 0);
                                          view->scheduleFrame();
                                        });
}

// ---------------------------------------------------------------------------------------------
// Annotations, tap feedback and pins

void IVGLView::setAnnotationShrink(bool shrink) {
  animateAnnotationScale(shrink ? static_cast<float>(kAnnotationShrunkScale) : 1.0f);
}

void IVGLView::animateAnnotationScale(float scale) {
  runningAnnotationScaleAnimation_ = true;
  std::weak_ptr<IVGLView> weakSelf = self();
  Transaction::begin();
  Transaction::setAnimationDuration(kAnnotationScaleDuration);
  Transaction::setCompletionBlock([weakSelf] {
    if (auto view = weakSelf.lock()) {
      view->runningAnnotationScaleAnimation_ = false;
      view->scheduleFrame();
    }
  });
  const double from =
      IVCurrentlyDisplayedLayer(*renderLayer_)->valueForKey("annotationScale").toNumber();
  auto animation = NumberAnimation("annotationScale", *renderLayer_, from, scale);
  animation->setDuration(kAnnotationScaleDuration);
  renderLayer_->addAnimation(animation, "annotationScale");
  renderLayer_->setValueForKeyWithoutActions("annotationScale", LayerValue::number(scale));
  Transaction::commit();
  scheduleFrame();
}

void IVGLView::setAnnotationVisibility(uint64_t visibility) {
  annotationVisibility_ = visibility;
  if (visibility == 0 && annotationsManager_) {
    annotationsManager_->clearSelectedAnnotationWithAnimation(true);
  }
  fadeAnnotationsWithVisibility(visibility);
}

void IVGLView::fadeAnnotationsWithVisibility(uint64_t visibility) {
  const double others = (visibility & kAnnotationOthersVisible) ? 1 : 0;
  const double selected = (visibility & kAnnotationSelectedVisible) ? 1 : 0;
  runningAnnotationFadeAnimation_ = true;
  std::weak_ptr<IVGLView> weakSelf = self();
  Transaction::begin();
  Transaction::setAnimationDuration(kAnnotationFadeDuration);
  Transaction::setCompletionBlock([weakSelf] {
    if (auto view = weakSelf.lock()) {
      view->runningAnnotationFadeAnimation_ = false;
      view->scheduleFrame();
    }
  });
  std::shared_ptr<qc::Layer> shown = IVCurrentlyDisplayedLayer(*renderLayer_);
  for (const auto& [key, to] :
       {std::pair<const char*, double>{"annotationOpacity", others},
        std::pair<const char*, double>{"selectedAnnotationOpacity", selected}}) {
    auto animation = NumberAnimation(key, *renderLayer_, shown->valueForKey(key).toNumber(), to);
    animation->setDuration(kAnnotationFadeDuration);
    renderLayer_->addAnimation(animation, key);
    renderLayer_->setValueForKeyWithoutActions(key, LayerValue::number(to));
  }
  Transaction::commit();
  scheduleFrame();
}

bool IVGLView::isAnnotationVisible(const IVAnnotation& annotation, Point* pointOut) const {
  if (annotationVisibility_ == 0 || annotationMode_ != 1 || annotation.feature() == nullptr) {
    return false;
  }
  return annotation.feature()->isAnnotationVisibleInCamera(cameraProto_, frame().size, pointOut);
}

void IVGLView::clearSelectedAnnotationWithAnimation(bool animated) {
  nextAnnotationChangeType_ = kChangeHostCleared;
  if (annotationsManager_) annotationsManager_->clearSelectedAnnotationWithAnimation(animated);
}

void IVGLView::addOrMergeAnnotationForFeature(const IVAssociatedFeature& feature, bool select,
                                              bool animated) {
  nextAnnotationChangeType_ = kChangeHostAdded;
  if (annotationsManager_) {
    annotationsManager_->addOrMergeAnnotationForFeature(
        feature, select && (annotationVisibility_ & kAnnotationSelectedVisible) != 0, animated);
  }
}

void IVGLView::annotationsManagerLoadedFeatures(
    IVAnnotationsManager&, const std::vector<std::shared_ptr<IVAssociatedFeature>>& features) {
  if (auto delegate = delegate_.lock()) {
    delegate->pavoraViewLoadedFeatures(*this, features, currentImageKey());
  }
}

void IVGLView::annotationsManagerDidSelectFeature(
    IVAnnotationsManager&, const std::shared_ptr<IVAssociatedFeature>& feature, bool animated) {
  if (auto delegate = delegate_.lock()) {
    delegate->pavoraViewDidSelectFeature(*this, feature, currentImageKey(), animated,
                                         nextAnnotationChangeType_);
  }
  scheduleFrame();
}

void IVGLView::setTapFeedbackCenter(Point center) {
  if (renderer_ == nullptr) return;
  renderer_->SetTapFeedbackCenter(cameraProto_, static_cast<float>(center.x),
                                  static_cast<float>(center.y));
  renderLayer_->setValueForKeyWithoutActions("tapFeedbackProgress", LayerValue::number(1.0));
  runningTapFeedbackAnimation_ = true;
  std::weak_ptr<IVGLView> weakSelf = self();
  Transaction::begin();
  Transaction::setCompletionBlock([weakSelf] {
    if (auto view = weakSelf.lock()) {
      view->runningTapFeedbackAnimation_ = false;
      view->cleanUpTapFeedback();
      view->scheduleFrame();
    }
  });
  auto animation = NumberAnimation("tapFeedbackProgress", *renderLayer_, 0, 1);
  animation->setDuration(kTapFeedbackDuration);
  renderLayer_->addAnimation(animation, "tapFeedbackProgress");
  Transaction::commit();
}

void IVGLView::cleanUpTapFeedback() {
  if (renderer_) renderer_->RemoveTapFeedback();
}

void IVGLView::showPinAtLatitude(double latitude, double longitude, double altitude,
                                 const std::string* pinResourceUrl,
                                 const std::string* measleResourceUrl) {
  if (pinIconHandle_) pinIconHandle_->discard();
  pinIconHandle_.reset();
  if (measleIconHandle_) measleIconHandle_->discard();
  measleIconHandle_.reset();
  if (pinResourceUrl != nullptr && measleResourceUrl != nullptr) {
    pinLocation_ = {longitude, latitude, altitude};
    pinIconHandle_ = wrappedIconManager_->addIcon(latitude, longitude, altitude, *pinResourceUrl);
    if (pinIconHandle_) pinIconHandle_->setAnchorOffsetX(0.5f, 0.0f);
    measleIconHandle_ =
        wrappedIconManager_->addIcon(latitude, longitude, altitude, *measleResourceUrl);
    if (measleIconHandle_) measleIconHandle_->setAnchorOffsetX(0.5f, 0.5f);
  }
  scheduleFrame();
}
