#pragma once

// IVIconManager wraps the engine's icon manager for the platform layer: one IVIconHandle per
// engine icon it created, kept in a table from engine handle to wrapper, picking translated
// from view points to engine pixels, and everything torn down once the host (the engine view,
// which owns the engine renderer and so its icon manager) is gone.
//
// Lifecycle of a handle: live from its creation until `discard` (by the client, by
// `discardAllIcons`, or when a check finds the host or the manager gone); then empty for good,
// and its engine icon deleted once. A live handle has exactly one table entry.
//
// A vanished host or manager is never an error: adds and picks give nothing, updates and
// deletes reach no engine. Threads: main thread only; nothing is locked.

#include "geo/imagery/viewer/render/api/icon_manager.h"
#include "platform/coregraphics/geometry.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class IVIconHandle;
class QWIconOptions_Label;
namespace platform::foundation {
class Object;
}  // namespace platform::foundation

class IVIconManagerHost {
 public:
  virtual ~IVIconManagerHost() = default;
  // Borrowed; null when the engine has none.
  virtual geo_imagery_viewer::api::IconManager* nativeIconManager() = 0;
  virtual maps_shared::geom::Camera currentCameraForIconPicking() = 0;
  // View points to engine pixels.
  virtual double scalingFactorForIconPicking() = 0;
  // Metres.
  virtual float currentGeoidOffsetForIconPicking() = 0;
};

using IVIconHandleSet = std::unordered_set<std::shared_ptr<IVIconHandle>>;

class IVIconManager : public std::enable_shared_from_this<IVIconManager> {
  struct Private {};

 public:
  static std::shared_ptr<IVIconManager> initWithHost(std::weak_ptr<IVIconManagerHost> host);
  IVIconManager(Private, std::weak_ptr<IVIconManagerHost> host) : weakHost_(std::move(host)) {}

  // Null when the host is gone or the engine refuses the icon.
  std::shared_ptr<IVIconHandle> addIconWithLatitude(double latitude, double longitude,
                                                    double altitude, const std::string& spriteURL);
  std::shared_ptr<IVIconHandle> addIconWithLatitude(double latitude, double longitude,
                                                    double altitude, uint64_t spriteResourceID);
  // Nullopt when the host is gone.
  std::optional<IVIconHandleSet> allIcons();
  std::optional<IVIconHandleSet> renderedIcons();
  // `point` and `minTouchSize` in view points. Icons this manager did not make are skipped.
  std::shared_ptr<IVIconHandle> pickIconAtPoint(platform::coregraphics::Point point,
                                                double minTouchSize);
  std::vector<std::shared_ptr<IVIconHandle>>
  pickAllIconsAtPoint(platform::coregraphics::Point point, double minTouchSize);
  std::vector<std::shared_ptr<IVIconHandle>> pickScreenIcons();
  // Destroyed when the host is gone.
  void setCullingStrategy(std::unique_ptr<geo_imagery_viewer::api::IconCullingStrategy> strategy);
  void discardAllIcons();
  // Empties every handle once the host is gone.
  void cleanUpIfNeeded() { getStrongHostOrCleanUp(); }

  // For IVIconHandle.
  void internalDeleteIcon(IVIconHandle& handle);
  void internalUpdateIcon(IVIconHandle& handle,
                          const geo_imagery_viewer::api::IconOptions& options);
  std::shared_ptr<IVIconManagerHost> getStrongHostOrCleanUp();

 private:
  std::shared_ptr<IVIconHandle> wrap(geo_imagery_viewer::api::IconHandle native);
  std::vector<std::shared_ptr<IVIconHandle>> objcHandlesForNativeHandles(
      const std::vector<geo_imagery_viewer::api::IconHandle>& handles) const;

  std::weak_ptr<IVIconManagerHost> weakHost_;
  // Exactly the wrappers of live icons this manager created.
  std::unordered_map<geo_imagery_viewer::api::IconHandle, std::shared_ptr<IVIconHandle>>
      handleTable_;
};

class IVIconHandle {
 public:
  // An empty handle.
  IVIconHandle() = default;
  // Keeps the manager only for a non-null engine handle.
  static std::shared_ptr<IVIconHandle>
  initWithNativeHandle(geo_imagery_viewer::api::IconHandle native,
                       const std::shared_ptr<IVIconManager>& iconManager);
  IVIconHandle(geo_imagery_viewer::api::IconHandle native,
               const std::shared_ptr<IVIconManager>& manager);

  // Same engine handle (within related classes); hashing follows the engine handle.
  bool isEqual(const IVIconHandle* other) const;
  size_t hash() const { return std::hash<const void*>()(nativeIconHandle_); }

  bool isEmpty();
  std::shared_ptr<IVIconManager> getIconManager() { return getStrongManagerOrCleanUp(); }
  // Read from the engine's options of the icon; 0 for an empty handle.
  int64_t type();
  float opacity();

  // Deletes the engine icon (once) and leaves the handle empty.
  void discard();

  void setLatitude(double latitude, double longitude, double altitude);
  void setGeoidOffset(float offset);
  // The bytes up to the first zero byte.
  void setSpriteURL(const std::string& url);
  void setSpriteResourceID(int64_t resourceID);
  void setSpriteWidth(int32_t width, int32_t height);
  void setScale(float scale);
  void setOpacity(float opacity);
  void setAnchorOffsetX(float x, float y);
  void setBoundsTop(double top, double left, double bottom, double right);
  // Null clears the label; a label with no bytes, or bytes the engine cannot read, sends nothing.
  void setLabel(const QWIconOptions_Label* label);
  void setSublabel(const QWIconOptions_Label* label);
  void setType(int64_t type);

  const std::shared_ptr<platform::foundation::Object>& userInfo() const { return userInfo_; }
  void setUserInfo(std::shared_ptr<platform::foundation::Object> info) {
    userInfo_ = std::move(info);
  }

  geo_imagery_viewer::api::IconHandle nativeHandleForManager() const { return nativeIconHandle_; }

 private:
  friend class IVIconManager;
  std::shared_ptr<IVIconManager> getStrongManagerOrCleanUp();
  void send(const geo_imagery_viewer::api::IconOptions& options);
  // Sends a fresh options message with only what `fill` sets.
  void update(const std::function<void(geo_imagery_viewer::api::IconOptions&)>& fill);
  void empty() {
    nativeIconHandle_ = nullptr;
    weakManager_.reset();
  }

  geo_imagery_viewer::api::IconHandle nativeIconHandle_ = nullptr;
  std::weak_ptr<IVIconManager> weakManager_;
  std::shared_ptr<platform::foundation::Object> userInfo_;
};
