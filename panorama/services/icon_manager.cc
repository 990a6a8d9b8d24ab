/*
 * Carries calls on icon wrappers through to the engine's icon manager and drops the wrappers when
 * the engine can no longer be reached. A change to an icon fills an options message in the handle,
 * which locks its manager, which in turn locks the host and passes the message to the engine.
 * References upwards, from handle to manager and from manager to host, are weak, while the
 * manager's table holds its handles strongly. Since the host may vanish between two calls, public
 * operations check for it first, and that check can itself empty handles.
 */
#include "panorama/services/icon_manager.h"

#include "schemas/paint_protocol/panorama_viewer.schema.platform.h"

namespace api = geo_imagery_viewer::api;

// The manager has to be owned by a shared_ptr, because wrap() calls shared_from_this() to give new
// handles their weak reference.
std::shared_ptr<IVIconManager> IVIconManager::initWithHost(std::weak_ptr<IVIconManagerHost> host) {
  return std::make_shared<IVIconManager>(Private{}, std::move(host));
}

// The caller should hold the returned pointer for as long as it uses the engine pointer, which is
// borrowed from the host.
std::shared_ptr<IVIconManagerHost> IVIconManager::getStrongHostOrCleanUp() {
  std::shared_ptr<IVIconManagerHost> host = weakHost_.lock();
  if (host == nullptr) {
    // The engine went with the host: no engine call is possible any more.
    discardAllIcons();
    // Later calls find no host again, but by then the table is empty and the clean-up has nothing
    // left to do.
    weakHost_.reset();
  }
  return host;
}

std::shared_ptr<IVIconHandle> IVIconManager::wrap(api::IconHandle native) {
  if (native == nullptr) return nullptr;
  auto handle = IVIconHandle::initWithNativeHandle(native, shared_from_this());
  // An entry under the same engine handle would be overwritten, so the rule of one entry per live
  // handle rests on the engine giving different icons different handles.
  handleTable_[native] = handle;
  return handle;
}

std::shared_ptr<IVIconHandle> IVIconManager::addIconWithLatitude(double latitude, double longitude,
                                                                 double altitude,
                                                                 const std::string& spriteURL) {
  std::shared_ptr<IVIconManagerHost> host = getStrongHostOrCleanUp();
  api::IconManager* engine = host != nullptr ? host->nativeIconManager() : nullptr;
  // Two cases end here. With the host gone, the existing handles have just been emptied; with a
  // host that has no engine icon manager, they stay live.
  if (engine == nullptr) return nullptr;
  return wrap(engine->AddIcon(latitude, longitude, altitude, spriteURL));
}

std::shared_ptr<IVIconHandle> IVIconManager::addIconWithLatitude(double latitude, double longitude,
                                                                 double altitude,
                                                                 uint64_t spriteResourceID) {
  std::shared_ptr<IVIconManagerHost> host = getStrongHostOrCleanUp();
  api::IconManager* engine = host != nullptr ? host->nativeIconManager() : nullptr;
  if (engine == nullptr) return nullptr;
  // The cast selects the engine's integer overload. Ids from 2^63 upwards arrive as negative
  // numbers.
  return wrap(
      engine->AddIcon(latitude, longitude, altitude, static_cast<int64_t>(spriteResourceID)));
}

std::optional<IVIconHandleSet> IVIconManager::allIcons() {
  if (getStrongHostOrCleanUp() == nullptr) return std::nullopt;
  IVIconHandleSet icons;
  // The set compares wrappers by pointer, not by isEqual(). It holds strong references, so the
  // wrappers outlive their table entries while the caller keeps it.
  for (const auto& [native, handle] : handleTable_) icons.insert(handle);
  return icons;
}

std::optional<IVIconHandleSet> IVIconManager::renderedIcons() {
  std::shared_ptr<IVIconManagerHost> host = getStrongHostOrCleanUp();
  if (host == nullptr) return std::nullopt;
  IVIconHandleSet icons;
  // A host without an engine icon manager gives an empty set here; nullopt is kept for a host that
  // is gone.
  if (api::IconManager* engine = host->nativeIconManager()) {
    for (const auto& handle : objcHandlesForNativeHandles(engine->RenderedIcons())) {
      icons.insert(handle);
    }
  }
  return icons;
}

std::vector<std::shared_ptr<IVIconHandle>>
IVIconManager::objcHandlesForNativeHandles(const std::vector<api::IconHandle>& handles) const {
  std::vector<std::shared_ptr<IVIconHandle>> out;
  for (api::IconHandle native : handles) {
    // The engine's order is kept. A lookup with find() leaves the table unchanged for a handle it
    // does not know.
    if (auto it = handleTable_.find(native); it != handleTable_.end()) out.push_back(it->second);
  }
  return out;
}

std::shared_ptr<IVIconHandle> IVIconManager::pickIconAtPoint(platform::coregraphics::Point point,
                                                             double minTouchSize) {
  std::shared_ptr<IVIconManagerHost> host = getStrongHostOrCleanUp();
  api::IconManager* engine = host != nullptr ? host->nativeIconManager() : nullptr;
  if (engine == nullptr) return nullptr;
  // The position and the touch size must be scaled alike. With a factor of 3, the point (10, 20)
  // and a touch size of 44 reach the engine as (30, 60) and 132.
  const double s = host->scalingFactorForIconPicking();
  const api::IconHandle native = engine->PickWithGeoidOffset(
      host->currentCameraForIconPicking(), static_cast<float>(point.x * s),
      static_cast<float>(point.y * s), static_cast<float>(minTouchSize * s),
      host->currentGeoidOffsetForIconPicking());
  // Hitting nothing and hitting an icon that is not in the table give the caller the same null.
  auto it = handleTable_.find(native);
  return native != nullptr && it != handleTable_.end() ? it->second : nullptr;
}

std::vector<std::shared_ptr<IVIconHandle>>
IVIconManager::pickAllIconsAtPoint(platform::coregraphics::Point point, double minTouchSize) {
  std::shared_ptr<IVIconManagerHost> host = getStrongHostOrCleanUp();
  api::IconManager* engine = host != nullptr ? host->nativeIconManager() : nullptr;
  if (engine == nullptr) return {};
  const double s = host->scalingFactorForIconPicking();
  return objcHandlesForNativeHandles(engine->MultiPickWithGeoidOffset(
      host->currentCameraForIconPicking(), static_cast<float>(point.x * s),
      static_cast<float>(point.y * s), static_cast<float>(minTouchSize * s),
      host->currentGeoidOffsetForIconPicking()));
}

std::vector<std::shared_ptr<IVIconHandle>> IVIconManager::pickScreenIcons() {
  std::shared_ptr<IVIconManagerHost> host = getStrongHostOrCleanUp();
  api::IconManager* engine = host != nullptr ? host->nativeIconManager() : nullptr;
  if (engine == nullptr) return {};
  return objcHandlesForNativeHandles(engine->PickScreen(host->currentCameraForIconPicking()));
}

void IVIconManager::setCullingStrategy(std::unique_ptr<api::IconCullingStrategy> strategy) {
  std::shared_ptr<IVIconManagerHost> host = getStrongHostOrCleanUp();
  api::IconManager* engine = host != nullptr ? host->nativeIconManager() : nullptr;
  // Ownership passes to the engine. If there is none, the strategy is destroyed when this method
  // returns.
  if (engine != nullptr) engine->SetCullingStrategy(std::move(strategy));
}

void IVIconManager::discardAllIcons() {
  // A snapshot: each discard leaves the table.
  std::vector<std::shared_ptr<IVIconHandle>> snapshot;
  snapshot.reserve(handleTable_.size());
  for (const auto& [native, handle] : handleTable_) snapshot.push_back(handle);
  // Discarding erases the handle's table entry, which would invalidate an iterator over the table.
  // The snapshot also keeps each wrapper alive after the table has let go of it.
  for (const auto& handle : snapshot) handle->discard();
}

void IVIconManager::internalDeleteIcon(IVIconHandle& handle) {
  const api::IconHandle native = handle.nativeIconHandle_;
  // A handle that was already emptied stops here, so its engine icon is not deleted a second time.
  if (native == nullptr) return;
  // This releases the table's reference to the wrapper. The caller needs one of its own, because
  // discard() still clears the object after this method returns.
  handleTable_.erase(native);
  // Not the host check: it would discard every icon, this one included, over again.
  std::shared_ptr<IVIconManagerHost> host = weakHost_.lock();
  if (api::IconManager* engine = host != nullptr ? host->nativeIconManager() : nullptr) {
    engine->DeleteIcon(native);
  }
}

void IVIconManager::internalUpdateIcon(IVIconHandle& handle, const api::IconOptions& options) {
  if (handle.nativeIconHandle_ == nullptr) return;
  std::shared_ptr<IVIconManagerHost> host = getStrongHostOrCleanUp();
  api::IconManager* engine = host != nullptr ? host->nativeIconManager() : nullptr;
  // The host check may have emptied the handle.
  if (engine != nullptr && handle.nativeIconHandle_ != nullptr) engine->UpdateIcon(handle.nativeIconHandle_, options);
}

std::shared_ptr<IVIconHandle>
IVIconHandle::initWithNativeHandle(geo_imagery_viewer::api::IconHandle native,
                                   const std::shared_ptr<IVIconManager>& iconManager) {
  return std::make_shared<IVIconHandle>(native, iconManager);
}

IVIconHandle::IVIconHandle(api::IconHandle native, const std::shared_ptr<IVIconManager>& manager)
    : nativeIconHandle_(native) {
  // A null engine handle leaves the weak reference unset, so the result behaves like a
  // default-constructed, empty handle.
  if (native != nullptr) weakManager_ = manager;
}

bool IVIconHandle::isEqual(const IVIconHandle* other) const {
  // Two empty handles are equal, since both hold a null engine handle.
  return other == this || (other != nullptr && other->nativeIconHandle_ == nativeIconHandle_);
}

// A non-null result does not mean that the handle is still live: the manager may exist while its
// host is gone, and then the check below discards this handle too. Callers must read
// nativeIconHandle_ after this call, not before.
std::shared_ptr<IVIconManager> IVIconHandle::getStrongManagerOrCleanUp() {
  std::shared_ptr<IVIconManager> manager = weakManager_.lock();
  if (manager == nullptr) {
    empty();
    return nullptr;
  }
  manager->cleanUpIfNeeded();
  return manager;
}

bool IVIconHandle::isEmpty() {
  // Asking can change the answer: if the host has gone since the last call, the handle is emptied
  // here and the result is true.
  getStrongManagerOrCleanUp();
  return nativeIconHandle_ == nullptr;
}

int64_t IVIconHandle::type() {
  getStrongManagerOrCleanUp();
  return nativeIconHandle_ != nullptr ? nativeIconHandle_->type() : 0;
}

float IVIconHandle::opacity() {
  getStrongManagerOrCleanUp();
  return nativeIconHandle_ != nullptr ? nativeIconHandle_->opacity() : 0;
}

void IVIconHandle::discard() {
  if (nativeIconHandle_ != nullptr) {
    // The manager is locked directly. Going through getStrongManagerOrCleanUp() with the host gone
    // would start discarding all icons, this one included, and so come back here without end.
    if (std::shared_ptr<IVIconManager> manager = weakManager_.lock()) {
      manager->internalDeleteIcon(*this);
    }
  }
  // This must follow the deletion, which reads the engine handle from this object. When the
  // manager is gone it is the only step, and no engine is called.
  empty();
}

void IVIconHandle::update(const std::function<void(api::IconOptions&)>& fill) {
  api::IconOptions options;
  // The callback runs at once and is not stored, so the setters can capture their arguments by
  // reference. It runs for an empty handle too; send() then drops the result.
  fill(options);
  send(options);
}

void IVIconHandle::send(const api::IconOptions& options) {
  if (std::shared_ptr<IVIconManager> manager = getStrongManagerOrCleanUp()) {
    manager->internalUpdateIcon(*this, options);
  }
}

void IVIconHandle::setLatitude(double latitude, double longitude, double altitude) {
  update([&](api::IconOptions& options) {
    options.set_latitude(latitude);
    options.set_longitude(longitude);
    options.set_altitude(altitude);
  });
}

void IVIconHandle::setGeoidOffset(float offset) {
  update([&](api::IconOptions& options) { options.set_egm96_offset_from_wgs84(offset); });
}

void IVIconHandle::setSpriteURL(const std::string& url) {
  update([&](api::IconOptions& options) {
    // The bytes up to a terminating zero, as a C string would give them.
    options.set_url(std::string(url.c_str()));
  });
}

void IVIconHandle::setSpriteResourceID(int64_t resourceID) {
  update([&](api::IconOptions& options) { options.set_resource_id(resourceID); });
}

void IVIconHandle::setSpriteWidth(int32_t width, int32_t height) {
  update([&](api::IconOptions& options) {
    // Asking for the mutable size makes it present in the message, so width and height travel
    // together in one update.
    options.mutable_size()->set_width(width);
    options.mutable_size()->set_height(height);
  });
}

void IVIconHandle::setScale(float scale) {
  update([&](api::IconOptions& options) { options.set_scale(scale); });
}

void IVIconHandle::setOpacity(float opacity) {
  update([&](api::IconOptions& options) { options.set_opacity(opacity); });
}

void IVIconHandle::setAnchorOffsetX(float x, float y) {
  update([&](api::IconOptions& options) {
    options.set_anchor_offset_x(x);
    options.set_anchor_offset_y(y);
  });
}

void IVIconHandle::setBoundsTop(double top, double left, double bottom, double right) {
  update([&](api::IconOptions& options) {
    api::IconOptions_Box* box = options.mutable_icon_bounds();
    box->set_top(top);
    box->set_left(left);
    box->set_bottom(bottom);
    box->set_right(right);
  });
}

namespace {

// False when the label must not be sent: no bytes, or bytes the engine cannot read.
bool EngineLabel(const QWIconOptions_Label* label, api::IconOptions_Label* out) {
  if (label == nullptr) return true;  // present and empty: clears the label
  const ZRCRef<ZRCBytes> bytes = label->data();
  // A label message with no field set serializes to zero bytes and ends here. It therefore leaves
  // the icon's label as it was, unlike a null label.
  if (bytes == nullptr || bytes->view().empty()) return false;
  // The platform's label and the engine's are different classes, so the content passes between
  // them as serialized bytes.
  return out->ParseFromString(bytes->view());
}

}  // namespace

void IVIconHandle::setLabel(const QWIconOptions_Label* label) {
  api::IconOptions options;
  // Calling mutable_label() marks the field as present before EngineLabel() runs, which is how a
  // null label goes out as an empty one. When the conversion fails, the whole message is dropped,
  // along with anything already parsed into it.
  if (EngineLabel(label, options.mutable_label())) send(options);
}

void IVIconHandle::setSublabel(const QWIconOptions_Label* label) {
  api::IconOptions options;
  // The main label stays unset in this message, so the two labels can be changed independently.
  if (EngineLabel(label, options.mutable_sublabel())) send(options);
}

void IVIconHandle::setType(int64_t type) {
  update([&](api::IconOptions& options) { options.set_type(type); });
}
