// The panorama view: set-up and lifecycle, the frame loop, annotations, tap feedback and pins.
// Its gestures are in IVGLViewGestures.cc; the clamps, camera moves and transitions in
// IVGLViewCamera.cc; what the three share in IVGLView_internal.h.

#include "panorama/IVGLView.h"

#include "corelib/log/log.h"
#include "geo/imagery/viewer/internal/math/math.h"
#include "geo/imagery/viewer/render/api/renderer.h"
#include "panorama/IVGLView_internal.h"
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
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/device.h"
#include "platform/uikit/gesture_pan.h"
#include "platform/uikit/gesture_pinch.h"
#include "platform/uikit/gesture_tap.h"
#include "platform/uikit/view_controller.h"
#include "schemas/paint_protocol/panorama_viewer.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace api = geo_imagery_viewer::api;
namespace ios = geo_imagery_viewer::platform_ios;
namespace qc = platform::quartzcore;
using platform::quartzcore::LayerValue;
using platform::quartzcore::Transaction;
using namespace kvt_ivgl_view;

namespace {

// In degrees; stands in when the host's field of view is zero, not finite or, in
// setupRendererWithHeading, not positive.
constexpr double kDefaultFovY = 60.0;
constexpr double kAnnotationShrunkScale = 0.5;
constexpr double kAnnotationScaleDuration = 0.15;
constexpr double IVAnnotationIconFadeAnimationDuration = 0.3;
constexpr double kTapFeedbackDuration = 0.6;

// Timers come from an optional metrics delegate, so null is an ordinary case and means that
// nothing is measured.
void StartTimer(const std::shared_ptr<IVTimerMetric>& timer) {
  if (timer) timer->start();
}
void StopTimer(const std::shared_ptr<IVTimerMetric>& timer) {
  if (timer) timer->stop();
}

}  // namespace

// The rest of the set-up waits for commonInitWithPhotoID, because self() works only once a
// shared_ptr owns the view.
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

// Not usable in the constructor or destructor, where shared_from_this has no owner to share with
// and throws. Callbacks take the result as a weak_ptr, so that they do not keep the view alive.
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

// Copies the options into members, turns the host's radians into clamped camera degrees, builds
// the rendering objects and then starts the first photo search. The members come first because the
// later steps read them: the annotation mode, for one, decides which managers are created.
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

  // Kept apart from panoramaID_, which stays invalid until a photo has loaded; reloadPanorama
  // falls back on it when nothing is shown.
  initialPanoramaID_ = photoID;
  panoramaID_.set_id(kJetloInvalidPhotoID);

  // Host angles may be anything; non-finite ones fall back to the defaults rather than poison
  // the camera.
  const double headingRadians =
      std::isfinite(options->headingRadians) ? options->headingRadians : 0;
  const double tiltRadians = std::isfinite(options->tiltRadians) ? options->tiltRadians : 0;
  const double fovRadians = std::isfinite(options->FOVYRadians) ? options->FOVYRadians : 0;
  const double heading = clampedHeading(WrapInto360(Degrees(headingRadians)));
  // The camera counts tilt from the opposite end: a host angle of 0 becomes 90, and pi/6 (30
  // degrees) becomes 60, before the clamp.
  const double tilt = clampedTilt(90 - Degrees(tiltRadians));
  // Zero means "not given", which also covers the non-finite values replaced above. Other values
  // are brought into the allowed range by the next line.
  double fov = fovRadians == 0 ? kDefaultFovY : Degrees(fovRadians);
  fov = std::clamp(fov, IVGLViewMinFOV, IVGLViewMaxFOV);

  setupNotificationListenersAndGestureRecognizers();
  setupRendererWithHeading(heading, tilt, fov, context, photoID, *options);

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
          // The position comes from the photo that was found, but heading and tilt are the ones
          // the host asked for, so the first picture looks in the requested direction.
          Camera camera = photoCamera;
          camera.mutable_rotation()->set_heading(static_cast<float>(heading));
          camera.mutable_rotation()->set_tilt(static_cast<float>(tilt));
          view->setCamera(camera);
        });
  }
}

// Starts at latitude, longitude and altitude zero; the real position arrives with the photo camera
// from the search.
void IVGLView::setupRendererWithHeading(double heading, double tilt, double fovY,
                                        std::unique_ptr<ios::IOSPlatformContext>* context,
                                        const PhotoId& photoID, const IVGLViewOptions& options) {
  setupRendererLatitude(0, 0, 0, heading, tilt, fovY <= 0 ? kDefaultFovY : fovY, context, photoID,
                        options);
}

// Builds the rendering objects in order of dependence: scene layer, graphics contexts, platform
// context with its device, renderer, icon and annotation managers, camera and render layers, and
// last the transition manager. The later ones hold plain pointers to the earlier ones, so moving a
// step up can hand out a pointer that is still null.
void IVGLView::setupRendererLatitude(double latitude, double longitude, double altitude,
                                     double heading, double tilt, double fovY,
                                     std::unique_ptr<ios::IOSPlatformContext>* context,
                                     const PhotoId& /*photoID*/, const IVGLViewOptions& options) {
  std::shared_ptr<IVMetrics> metrics = metricsDelegate_.lock();
  std::shared_ptr<IVTimerMetric> initTimer = metrics ? metrics->pavoraInitTime() : nullptr;
  StartTimer(initTimer);

  if (options.metalRenderingEnabled) {
    metalLayer_ = createMetalSceneLayer();
    layer()->addSublayer(metalLayer_);
  }
  // OpenGL is used when Metal was not asked for or gave no layer; sceneLayer() follows the same
  // preference.
  if (metalLayer_ == nullptr) {
    GLLayer_ = createGLSceneLayer();
    layer()->addSublayer(GLLayer_);
  }
  configureLayer();

  const double s = Screen();
  // Sized now rather than at the first layout, so the framebuffer has storage from the start.
  sizeSceneLayer();
  const Rect frame = this->frame();
  std::unique_ptr<scoped_eaglcontext> callerContext;
  // Held until the reset at the end of this method, so the GL work of the set-up runs in the
  // view's own context and the caller then gets its context back.
  if (GLLayer_ != nullptr) callerContext = createGLContexts(frame, s);

  std::shared_ptr<platform::foundation::Bundle> bundle = options.resourceBundle;
  if (bundle == nullptr) bundle = platform::foundation::Bundle::mainBundle();

  // Takes ownership and leaves the caller's pointer empty. A null argument or an empty pointer
  // leads to a platform context of the view's own.
  if (context != nullptr) platformContext_ = std::move(*context);
  if (platformContext_ == nullptr) platformContext_ = std::make_unique<ios::IOSPlatformContext>();
  // The device goes in before the renderer is created on top of this context.
  platformContext_->SetRenderingDevice(ios::CreateRendererForLayer(sceneLayer(), bundle));

  jetloRender_ = createRenderer(platformContext_.get());
  jetloRender_->SetWireframeRendering(options.renderPhotosAsWireframes);
  jetloRender_->OnSurfaceCreated();
  iconManager_ = jetloRender_->GetIconManager();

  wrappedIconManager_ = IVIconManager::initWithHost(std::weak_ptr<IVIconManagerHost>(self()));
  coordinateUtils_ = std::make_shared<IVGLViewCoordinateUtils>();
  std::shared_ptr<IVAnnotationTextStyler> styler =
      IVAnnotationBasicTextStyling::jetloDefaultStyling();
  // Modes 1 to 3 get a manager, and mode 3 gets it without an icon manager. In any other mode
  // annotationsManager_ stays null, which is why its users test it first.
  if (annotationMode_ >= 1 && annotationMode_ <= 3) {
    annotationsManager_ = IVAnnotationsManager::initWithIconManager(
        annotationMode_ == 3 ? nullptr : wrappedIconManager_, stringsProvider_.lock(), styler, s,
        coordinateUtils_);
    annotationsManager_->setDelegate(std::weak_ptr<IVAnnotationsManagerDelegate>(self()));
  }
  nextAnnotationChangeType_ = kChangeNone;
  annotationVisibility_ = annotationMode_ == 1 ? 3 : 0;

  camera_ = camerLayerWithCamera(&cameraProto_);
  layer()->addSublayer(camera_);
  Transaction::begin();
  // Without this the layer could animate implicitly from its initial values to the ones set here.
  Transaction::setDisableActions(true);
  // The camera works in whole pixels: 320.3 points at a scale of 3 are 960.9 and become 960.
  camera_->setScreenWidth(std::floor(s * frame.size.width));
  camera_->setScreenHeight(std::floor(s * frame.size.height));
  camera_->setHeading(heading);
  camera_->setTilt(tilt);
  camera_->setRoll(0);
  camera_->setFovY(fovY);
  camera_->setLongitude(longitude);
  camera_->setLatitude(latitude);
  camera_->setAltitude(altitude);
  Transaction::commit();
  // Fills the proto right away, so that readers of cameraProto_ have the starting values before
  // the first display pass.
  camera_->copyToProto(&cameraProto_);

  renderOptions_.set_display_density(static_cast<float>(Screen()));
  // The layer receives the address of renderOptions_, so later changes have to be made in that
  // object and not in a replacement.
  renderLayer_ = renderLayerWithRenderer(jetloRender_.get(), &renderOptions_);
  layer()->addSublayer(renderLayer_);

  // Comes last because it works on the renderer, the render layer and the metadata service made
  // above.
  transitionManager_ = IVTransitionManager::initWithRenderer(
      jetloRender_.get(), renderLayer_, platformContext_->metadataService(),
      std::weak_ptr<IVTransitionCompletionDelegate>(self()), metricsDelegate_, true, false,
      coordinateUtils_);

  setRenderLayerDefaults();
  // Has to follow setRenderLayerDefaults, which makes both arrows and labels visible.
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
  presentMetalSceneWithTransaction();
}

// Also used by resetPhotos and reloadPanorama, to undo whatever a transition has left in the
// layer.
void IVGLView::setRenderLayerDefaults() {
  renderLayer_->setProgressFraction(0);
  renderLayer_->setOverlayOpacity(1);
  renderLayer_->setNavArrowOpacity(1);
  renderLayer_->setLabelOpacity(0.9f);
}

IVGLView::~IVGLView() {
  // Makes the view's context current for the whole teardown, so that GL objects are released in
  // the context they belong to.
  scoped_eaglcontext glScope(EAGLContext_);
  removeGestureRecognizers();
  for (const auto& token : notificationTokens_) {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token);
  }
  // The two layers and the transition manager were given plain pointers to the renderer, the
  // camera proto and the render options. They are shut down before any of these goes away, since
  // somebody else may still hold a reference to them.
  if (renderLayer_) renderLayer_->shutdown();
  if (camera_) camera_->shutdown();
  if (transitionManager_) transitionManager_->shutdown();
  if (renderLayer_) renderLayer_->removeFromSuperlayer();
  if (camera_) camera_->removeFromSuperlayer();
  // Icons are discarded while the renderer that supplied the icon manager still exists.
  if (wrappedIconManager_) wrappedIconManager_->discardAllIcons();
  wrappedIconManager_.reset();
  annotationsManager_.reset();
  pinIconHandle_.reset();
  measleIconHandle_.reset();
  // The renderer borrows the platform context, so it goes first.
  jetloRender_.reset();
  platformContext_.reset();
  IVGLContext_.reset();
}

// Null until the set-up has created a layer; sizeSceneLayer tests for that.
std::shared_ptr<qc::Layer> IVGLView::sceneLayer() const {
  return metalLayer_ != nullptr ? metalLayer_ : GLLayer_;
}

bool IVGLView::cameraPositionAnimationInProgress() const {
  return (transitionManager_ != nullptr && transitionManager_->fadingPhotos()) ||
         isRunningAnimatedTransition_;
}

api::PavoraPerformance IVGLView::pavoraPerformance() const {
  return jetloRender_ ? jetloRender_->GetPavoraPerformance() : api::PavoraPerformance();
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
  // Layout calls for other layers are passed to the base class but do not resize the scene.
  if (&layer == this->layer().get()) sizeSceneLayer();
}

void IVGLView::sizeSceneLayer() {
  std::shared_ptr<qc::Layer> scene = sceneLayer();
  if (scene == nullptr) return;
  const Rect b = layer()->bounds();
  Transaction::begin();
  // The scene has to follow the bounds at once; an implicit animation would leave it behind the
  // drawable sized below.
  Transaction::setDisableActions(true);
  scene->setFrame(b);
  Transaction::commit();
  sizeMetalSceneDrawable(b);
}

// Runs after a layout and alongside a size transition. The new screen size is set before heading
// and tilt go through their clamps again, so the clamps work with the current shape of the view.
void IVGLView::didChangeLayout() {
  scoped_eaglcontext glScope(EAGLContext_);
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
  if (IVGLContext_) {
    // Receives points together with the scale, whereas the camera above receives pixels.
    IVGLContext_->SetSize(static_cast<int>(frame.size.width), static_cast<int>(frame.size.height),
                        static_cast<float>(c));
  }
  scheduleFrame();
}

void IVGLView::didMoveToWindow() {
  View::didMoveToWindow();
  // The call also comes when the view leaves its window, and then there is nothing to draw.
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

// Dropping the cache can remove what is on screen, so two frames are requested to show it again.
void IVGLView::receivedMemoryWarning() {
  if (jetloRender_ == nullptr) return;
  jetloRender_->ClearCache();
  scheduleLoadFrame();
}

void IVGLView::tearDown() {
  // Only cuts off outstanding callbacks; the renderer and the layers stay until the destructor.
  if (jetloRender_) jetloRender_->AbandonPendingCallbacks();
}

void IVGLView::clearRendererCache() {
  if (jetloRender_) jetloRender_->ClearCache();
}

void IVGLView::loadGeospatialContent() {
  LOG(WARNING) << "Warning: loadGeospatialContent called on unsupported IVGLView";
}

void IVGLView::setGeospatialContentAudioEnabled(bool) {
  LOG(WARNING) << "Warning: setGeospatialContentAudioEnabled called on unsupported IVGLView";
}

// Goes back to showing no photo: pins, features, orientation animations and transition values are
// all dropped. The shown and the last announced id are set to the same invalid value, so the empty
// state is not announced itself. Needs a finished set-up, since the renderer and the render layer
// are used unchecked.
void IVGLView::resetPhotos() {
  jetloRender_->SetPhotos(api::PhotoHandle{});
  jetloRender_->AbandonPendingCallbacks();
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
  // Read before the photos are cleared. An empty id or a frontend of zero means that no photo is
  // showing, and the one the view was created with is used instead.
  PhotoId target = renderLayer_->photoA().id;
  if (target.id().empty() || target.frontend() == 0) target = initialPanoramaID_;
  jetloRender_->SetPhotos(api::PhotoHandle{});
  jetloRender_->ClearCache();
  renderLayer_->setPhotoB(api::PhotoHandle{});
  setRenderLayerDefaults();
  // If the fallback names no photo either, the view stays empty and no transition starts.
  if (PhotoIdNamesPhoto(target)) performTransitionToPano(target);
}

void IVGLView::forceDelegateCallOnPanoramaLoad() {
  // An empty id makes the next loaded panorama count as new, even if it is the one already shown.
  // Until that load, drawFrame also holds back cameraDidChange, which it skips while this id is
  // empty.
  lastNotifiedPanoramaID_ = PhotoId();
}

// Converts between two classes for the same message by writing the bytes and parsing them again.
// The caller gets a copy, so changing it does not affect the view; a failed parse gives empty
// options instead of null.
ZRCRef<QWRenderOptions> IVGLView::renderOptions() const {
  ZRCRef<QWRenderOptions> options =
      QWRenderOptions::parseFromData(renderOptions_.SerializeAsString(), nullptr);
  return options != nullptr ? options : QWRenderOptions::create();
}

// Replaces all options at once, without merging. Null, missing bytes or a failed parse give the
// defaults.
void IVGLView::setRenderOptions(const QWRenderOptions* options) {
  api::RenderOptions fresh;
  if (options != nullptr) {
    const ZRCRef<ZRCBytes> bytes = options->data();
    if (bytes == nullptr || !fresh.ParseFromString(bytes->view())) {
      fresh = api::RenderOptions();
    }
  }
  // Assigned into the existing member because the render layer keeps its address.
  renderOptions_ = std::move(fresh);
  scheduleFrame();
}

// Takes over a loaded photo: limits and camera first, then the ids and metadata, then annotations,
// and finally the notice to the delegate. The delegate is told last, so that it finds the new id
// and metadata in place.
void IVGLView::panoLoadCompleteForPhoto(const std::shared_ptr<IVPhotoModel>& photo) {
  if (photo == nullptr) return;
  const api::Photo& d = photo->photoData();
  const bool flat = d.projection_format() == api::PROJECTION_FORMAT_LINEAR;
  // Saved before isFlatPhoto_ is overwritten, so the camera update below can tell a change from
  // panorama to flat photo from one flat photo following another.
  const bool wasFlat = isFlatPhoto_;
  if (!flat && isViewConstrainingEnabled_) {
    const auto& original = d.original_size();
    const auto& full = d.equirectangular_size();
    // A panorama is limited when its picture covers just part of the sphere: 4000 by 2000 out of
    // 8000 by 4000 is, 8000 by 4000 out of the same size is not. A width or height of zero counts
    // as unknown and sets no limit.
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
  // Without metadata a null list is passed, the same call that resetPhotos uses to drop the
  // features.
  if (annotationsManager_) {
    annotationsManager_->updateAnnotationsForFeatures(
        metadata_ ? &metadata_->associatedFeatures() : nullptr, cameraProto_,
        enableClosedBusinessAnnotations_);
  }
  // This only queues its work, so the transition flags may still be set when the delegate is told
  // on the next line.
  finalizePanoTransition();
  notifyPanoLoadWithPhotoModel();
  scheduleLoadFrame();
}

void IVGLView::notifyPanoLoadWithPhotoModel() {
  if (!PhotoIdsDiffer(lastNotifiedPanoramaID_, panoramaID_)) return;
  if (auto delegate = delegate_.lock()) {
    delegate->pavoraViewDidChangeToPano(*this, currentImageKey());
  }
  // Recorded even if there was no delegate, so a delegate set later is not told of this panorama
  // unless forceDelegateCallOnPanoramaLoad is used.
  lastNotifiedPanoramaID_ = panoramaID_;
}

ZRCRef<GPSImageKey> IVGLView::currentImageKey() const {
  return ios::GPSImageKeyFromPhotoID(panoramaID_);
}

// Delivers on a later turn of the main queue. View and delegate are looked up when the block runs:
// if either is gone by then the call is dropped, and a delegate exchanged in the meantime receives
// it.
void IVGLView::postToDelegate(std::function<void(IVGLView&, IVPavoraDelegate&)> call) {
  std::weak_ptr<IVGLView> weakSelf = self();
  platform::dispatch::Queue::main()->async([weakSelf, call = std::move(call)] {
    std::shared_ptr<IVGLView> view = weakSelf.lock();
    if (view == nullptr) return;
    if (auto delegate = view->delegate_.lock()) call(*view, *delegate);
  });
}

void IVGLView::panoLoadDidFailForPhotoID(const PhotoId& photo) {
  // Queued ahead of the delegate call on the same serial queue, so the transition flags are
  // already cleared when the delegate hears of the failure.
  finalizePanoTransition();
  postToDelegate([photo](IVGLView& view, IVPavoraDelegate& delegate) {
    delegate.pavoraViewDidFailToLoadPano(view, ios::GPSImageKeyFromPhotoID(photo));
  });
}

void IVGLView::panoLoadDidReturnEmptyForPhotoID(const PhotoId& photo) {
  finalizePanoTransition();
  postToDelegate([photo](IVGLView& view, IVPavoraDelegate& delegate) {
    // A delegate that returns false has not dealt with the empty result, which is then reported as
    // a failed load.
    if (!delegate.pavoraViewDidPanoLoadReturnEmpty(view)) {
      delegate.pavoraViewDidFailToLoadPano(view, ios::GPSImageKeyFromPhotoID(photo));
    }
  });
}

void IVGLView::finalizePanoTransition() {
  std::weak_ptr<IVGLView> weakSelf = self();
  // Clears the flags on the main queue, whatever thread the load result came from.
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
  // Raises the count to one but never lowers it, so two frames requested by scheduleLoadFrame stay
  // requested.
  neededFrameCount_ = std::max(neededFrameCount_, 1);
}

void IVGLView::scheduleLoadFrame() {
  // endDrawFrame takes one off per frame, so this lasts for two: 2, 1, 0.
  neededFrameCount_ = 2;
}

// A running animation keeps frames coming even with a count of zero. A flag that is never cleared
// would therefore keep the view drawing forever, which is why the completion blocks below reset
// theirs.
bool IVGLView::needsDrawFrame() const {
  if (jetloRender_ == nullptr) return false;
  return neededFrameCount_ > 0 ||
         (transitionManager_ != nullptr && transitionManager_->fadingPhotos()) ||
         runningPanThrowAnimation_ || runningTransitionAnimation_ ||
         runningAnnotationFadeAnimation_ || runningAnnotationScaleAnimation_ ||
         runningTapFeedbackAnimation_;
}

float IVGLView::PinScaleForDistance(double d) {
  if (!(d < 50)) return 0.0f;  // NaN too
  if (d < 19) return 1.5f;
  // Joins the branch above without a jump: at 19 it gives 20 / 20 * 1.5 = 1.5, at 29 it gives 1.0
  // and at 49 it gives 0.6. From 50 on the scale is zero and the icon disappears.
  return static_cast<float>(20.0 / (d + 1.0) * 1.5);
}

// Draws one frame if one is due. Layer values are brought up to date first, then the icon,
// annotation and arrow state is passed on, and Render comes after all of it, so that the picture
// shows one consistent moment.
void IVGLView::drawFrame() {
  if (!needsDrawFrame()) {
    if (jetloRender_) jetloRender_->DidSkipFrame();
    return;
  }
  std::shared_ptr<IVMetrics> metrics = metricsDelegate_.lock();
  std::shared_ptr<IVTimerMetric> frameTimer = metrics ? metrics->pavoraFrameTime() : nullptr;
  StartTimer(frameTimer);
  startDrawFrame();
  // The camera and render layers were built on cameraProto_ and renderOptions_, so they get their
  // display pass before Render reads these two.
  layer()->displayIfNeeded();
  for (const auto& sublayer : layer()->sublayers()) sublayer->displayIfNeeded();

  std::shared_ptr<IVPavoraDelegate> delegate = delegate_.lock();
  if (delegate && !lastNotifiedPanoramaID_.id().empty()) delegate->cameraDidChange(&cameraProto_);

  if (pinIconHandle_ && measleIconHandle_) {
    namespace m = geo_imagery_viewer::math;
    // The location is stored with longitude first, in the order this conversion expects. Both
    // points become positions in space, and the scale follows from the straight distance between
    // them.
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
    // Read from the displayed layer, because the animations below set the final value on
    // renderLayer_ at once and it would show the end of the movement from the first frame.
    std::shared_ptr<qc::Layer> shown = iv_currentlyDisplayedLayer(*renderLayer_);
    const double s = shown->valueForKey("annotationScale").toNumber();
    annotationsManager_->setSizeMultiplier(
        s, shown->valueForKey("annotationOpacity").toNumber(),
        shown->valueForKey("selectedAnnotationOpacity").toNumber(), s > 0.95);
  }

  // Zero in both angles means no arrow; a single non-zero angle is enough to show one.
  if (routeArrowIncomingAngle_ != 0 || routeArrowOutgoingAngle_ != 0) {
    jetloRender_->SetRouteArrow(routeArrowIncomingAngle_, routeArrowOutgoingAngle_);
  } else {
    jetloRender_->ClearRouteArrow();
  }
  const api::RenderResult result = jetloRender_->Render(cameraProto_, renderOptions_);
  // Two, because endDrawFrame takes one off below and one must be left for the next pass.
  if (result.needs_more_frames()) neededFrameCount_ = std::max(neededFrameCount_, 2);
  // The result is a local variable, so the pointer is valid only during the call.
  if (delegate) delegate->pavoraViewDidRenderFrameWithResult(*this, &result);
  endDrawFrame();
  StopTimer(frameTimer);
}

void IVGLView::drawBlankFrame() {
  if (jetloRender_ == nullptr) return;
  layer()->displayIfNeeded();
  startDrawFrame();
  jetloRender_->RenderBlank(cameraProto_);
  endDrawFrame();
  // Gives back the frame that endDrawFrame has just counted, so a blank frame uses up no requested
  // one: 2 goes to 1 and back to 2, while 0 ends at 1 and so asks for a real frame.
  neededFrameCount_ = neededFrameCount_ >= 0 ? neededFrameCount_ + 1 : 0;
}

// Must be paired with endDrawFrame: the caller's GL context is saved here and stays saved until
// the frame ends. Also allows flushQueuedRenderingTasks to act again.
void IVGLView::startDrawFrame() {
  flushedRenderer_ = false;
  if (IVGLContext_) {
    savedCallerEAGLContextForFrame_ = std::make_unique<scoped_eaglcontext>(EAGLContext_);
    IVGLContext_->FrameStart();
  }
}

void IVGLView::endDrawFrame() {
  if (IVGLContext_) {
    // Ends the frame while the view's context is still current; the next line restores the
    // caller's.
    IVGLContext_->FrameEnd();
    savedCallerEAGLContextForFrame_.reset();
  }
  neededFrameCount_ = neededFrameCount_ > 1 ? neededFrameCount_ - 1 : 0;
}

void IVGLView::flushQueuedRenderingTasks() {
  // Further calls do nothing until startDrawFrame clears the flag, so the GL commands are finished
  // at most once per frame.
  if (flushedRenderer_) return;
  flushedRenderer_ = true;
  if (IVGLContext_ && EAGLContext_) finishGLCommands();
}

void IVGLView::networkdidLoad(const platform::foundation::Notification&) {
  // Newly loaded data gets two frames, whereas a plain camera change gets one.
  scheduleLoadFrame();
}

void IVGLView::jobDidRun(const platform::foundation::Notification&) {
  scheduleLoadFrame();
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
// Annotations, tap feedback and pins

void IVGLView::setAnnotationShrink(bool shrink) {
  animateAnnotationScale(shrink ? static_cast<float>(kAnnotationShrunkScale) : 1.0f);
}

// Animates the displayed scale to the given one. The flag keeps drawFrame running meanwhile, since
// the layer's values reach the renderer only when a frame is drawn; the last scheduled frame then
// shows the final value.
void IVGLView::animateAnnotationScale(float scale) {
  runningAnnotationScaleAnimation_ = true;
  std::weak_ptr<IVGLView> weakSelf = self();
  Transaction::begin();
  Transaction::setAnimationDuration(kAnnotationScaleDuration);
  // Set before the animation is added, because a transaction's completion block waits for the
  // animations added after it.
  Transaction::setCompletionBlock([weakSelf] {
    if (auto view = weakSelf.lock()) {
      view->runningAnnotationScaleAnimation_ = false;
      view->scheduleFrame();
    }
  });
  // Starts from what is on screen: a shrink reversed at 0.75 grows from 0.75 instead of jumping to
  // 0.5 first.
  const double from =
      iv_currentlyDisplayedLayer(*renderLayer_)->valueForKey("annotationScale").toNumber();
  auto animation = NumberAnimation("annotationScale", *renderLayer_, from, scale);
  animation->setDuration(kAnnotationScaleDuration);
  renderLayer_->addAnimation(animation, "annotationScale");
  // The layer itself gets the end value now, so it does not fall back to the old scale when the
  // animation is removed.
  renderLayer_->setValueForKeyWithoutActions("annotationScale", LayerValue::number(scale));
  Transaction::commit();
  scheduleFrame();
}

void IVGLView::setAnnotationVisibility(uint64_t visibility) {
  annotationVisibility_ = visibility;
  // With everything hidden a selection would have nothing to show, so it is cleared before the
  // fade starts.
  if (visibility == 0 && annotationsManager_) {
    annotationsManager_->clearSelectedAnnotationWithAnimation(true);
  }
  fadeAnnotationsWithVisibility(visibility);
}

// Two separate bits control the selected annotation and the others, so one group can fade out
// while the other stays. Both animations share a transaction, and its completion block runs after
// both.
void IVGLView::fadeAnnotationsWithVisibility(uint64_t visibility) {
  const double others = (visibility & kAnnotationOthersVisible) ? 1 : 0;
  const double selected = (visibility & kAnnotationSelectedVisible) ? 1 : 0;
  runningAnnotationFadeAnimation_ = true;
  std::weak_ptr<IVGLView> weakSelf = self();
  Transaction::begin();
  Transaction::setAnimationDuration(IVAnnotationIconFadeAnimationDuration);
  Transaction::setCompletionBlock([weakSelf] {
    if (auto view = weakSelf.lock()) {
      view->runningAnnotationFadeAnimation_ = false;
      view->scheduleFrame();
    }
  });
  std::shared_ptr<qc::Layer> shown = iv_currentlyDisplayedLayer(*renderLayer_);
  for (const auto& [key, to] :
       {std::pair<const char*, double>{"annotationOpacity", others},
        std::pair<const char*, double>{"selectedAnnotationOpacity", selected}}) {
    auto animation = NumberAnimation(key, *renderLayer_, shown->valueForKey(key).toNumber(), to);
    animation->setDuration(IVAnnotationIconFadeAnimationDuration);
    renderLayer_->addAnimation(animation, key);
    renderLayer_->setValueForKeyWithoutActions(key, LayerValue::number(to));
  }
  Transaction::commit();
  scheduleFrame();
}

// Needs mode 1, a feature and a non-zero visibility; which of the visibility bits is set makes no
// difference here. On an early false pointOut is left untouched.
bool IVGLView::isAnnotationVisible(const IVAnnotation& annotation, Point* pointOut) const {
  if (annotationVisibility_ == 0 || annotationMode_ != 1 || annotation.feature() == nullptr) {
    return false;
  }
  return annotation.feature()->isAnnotationVisibleInCamera(cameraProto_, frame().size, pointOut);
}

void IVGLView::clearSelectedAnnotationWithAnimation(bool animated) {
  // Set before the manager is called, since a selection callback made during that call passes this
  // value on to the delegate.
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
  if (jetloRender_ == nullptr) return;
  // Takes the current camera along with the screen point, so the renderer can relate the tap to
  // the view as it was at that moment.
  jetloRender_->SetTapFeedbackCenter(cameraProto_, static_cast<float>(center.x),
                                  static_cast<float>(center.y));
  // The end value is stored first; the animation below covers it with a run from 0 to 1, after
  // which the layer rests at 1.
  renderLayer_->setValueForKeyWithoutActions("tapFeedbackProgress", LayerValue::number(1.0));
  // Enough to get frames drawn, as needsDrawFrame looks at this flag, so no frame is scheduled
  // here.
  runningTapFeedbackAnimation_ = true;
  std::weak_ptr<IVGLView> weakSelf = self();
  Transaction::begin();
  Transaction::setCompletionBlock([weakSelf] {
    if (auto view = weakSelf.lock()) {
      view->runningTapFeedbackAnimation_ = false;
      // The renderer keeps the feedback until told otherwise, so it is removed before the closing
      // frame is scheduled.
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
  if (jetloRender_) jetloRender_->RemoveTapFeedback();
}

// The old icons are removed in any case, and new ones appear only if both addresses are given.
// Passing null for either one is therefore the way to hide the pin.
void IVGLView::showPinAtLatitude(double latitude, double longitude, double altitude,
                                 const std::string* pinResourceUrl,
                                 const std::string* measleResourceUrl) {
  if (pinIconHandle_) pinIconHandle_->discard();
  pinIconHandle_.reset();
  if (measleIconHandle_) measleIconHandle_->discard();
  measleIconHandle_.reset();
  if (pinResourceUrl != nullptr && measleResourceUrl != nullptr) {
    // Longitude goes first, unlike in the parameters, because drawFrame reads the array in that
    // order.
    pinLocation_ = {longitude, latitude, altitude};
    pinIconHandle_ =
        wrappedIconManager_->addIconWithLatitude(latitude, longitude, altitude, *pinResourceUrl);
    // Adding an icon may give no handle. drawFrame scales the pair only if both exist.
    if (pinIconHandle_) pinIconHandle_->setAnchorOffsetX(0.5f, 0.0f);
    measleIconHandle_ =
        wrappedIconManager_->addIconWithLatitude(latitude, longitude, altitude, *measleResourceUrl);
    if (measleIconHandle_) measleIconHandle_->setAnchorOffsetX(0.5f, 0.5f);
  }
  scheduleFrame();
}
