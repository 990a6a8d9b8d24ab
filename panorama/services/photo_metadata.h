#pragma once

// The value objects through which the view and its delegate see a photo: IVPhotoMetadata (its
// texts, links, date, floors and associated places) with its mutable subclass, and
// IVPavoraIndoorFloor. URLs are their text; a date is seconds since 1970-01-01 UTC.
//
// Copies: copy() of an immutable object is the object itself; mutableCopy() and the mutable
// object's copy() make new objects with the same image key, texts, links, date, floors,
// features and user data. Two metadata objects are equal when all of those are (absent on both
// sides counting as equal); an array hashes as its length, as the platform's arrays do.
// Floors compare by identity.
//
// Threads: immutable objects may be shared; a mutable one belongs to one thread at a time.

#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GPSImageKey;
class IVAssociatedFeature;

namespace platform::foundation {
class Object;
}  // namespace platform::foundation

// One floor of an indoor panorama.
class IVPavoraIndoorFloor {
 public:
  IVPavoraIndoorFloor(const GPSImageKey& imageKey, uint64_t levelId,
                      std::optional<std::string> name, float ordinal, std::string abbreviation);
  const ZRCRef<GPSImageKey>& imageKey() const { return imageKey_; }
  uint64_t levelId() const { return levelId_; }
  const std::optional<std::string>& name() const { return name_; }
  float ordinal() const { return ordinal_; }
  const std::string& abbreviation() const { return abbreviation_; }

 private:
  ZRCRef<GPSImageKey> imageKey_;
  uint64_t levelId_;
  std::optional<std::string> name_;
  float ordinal_;
  std::string abbreviation_;
};

class IVMutablePhotoMetadata;

class IVPhotoMetadata : public std::enable_shared_from_this<IVPhotoMetadata> {
 public:
  // A copy of `other`'s values, or all empty for null.
  static std::shared_ptr<IVPhotoMetadata> initWithMetadata(const IVPhotoMetadata* other);
  IVPhotoMetadata() = default;
  virtual ~IVPhotoMetadata() = default;
  IVPhotoMetadata(const IVPhotoMetadata&) = delete;

  // A copy of the key (the mutable object hands out the key it holds).
  virtual ZRCRef<GPSImageKey> imageKey() const;
  const std::optional<std::string>& WIXOBaseURLString() const { return WIXOBaseURLString_; }
  int32_t imageFormat() const { return imageFormat_; }
  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& attribution() const { return attribution_; }
  const std::optional<std::string>& attributionURL() const { return attributionURL_; }
  const std::optional<std::string>& attributionPhotoURL() const { return attributionPhotoURL_; }
  const std::optional<std::string>& copyrightMessage() const { return copyrightMessage_; }
  const std::optional<std::string>& reportAProblemURL() const { return reportAProblemURL_; }
  const std::optional<double>& captureDate() const { return captureDate_; }
  bool isIndoor() const { return isIndoor_; }
  const std::vector<std::shared_ptr<IVPavoraIndoorFloor>>& floors() const { return floors_; }
  const std::vector<std::shared_ptr<IVAssociatedFeature>>& associatedFeatures() const {
    return associatedFeatures_;
  }
  const std::shared_ptr<platform::foundation::Object>& userData() const { return userData_; }

  virtual std::shared_ptr<IVPhotoMetadata> copy() const;
  std::shared_ptr<IVMutablePhotoMetadata> mutableCopy() const;
  bool isEqual(const IVPhotoMetadata* other) const;
  uint64_t hash() const;

 protected:
  IVPhotoMetadata& operator=(const IVPhotoMetadata&) = default;
  void copyValuesFrom(const IVPhotoMetadata& other);

  ZRCRef<GPSImageKey> imageKey_;
  std::optional<std::string> WIXOBaseURLString_;
  int32_t imageFormat_ = 0;
  std::optional<std::string> title_;
  std::optional<std::string> attribution_;
  std::optional<std::string> attributionURL_;
  std::optional<std::string> attributionPhotoURL_;
  std::optional<std::string> copyrightMessage_;
  std::optional<std::string> reportAProblemURL_;
  std::optional<double> captureDate_;
  bool isIndoor_ = false;
  std::vector<std::shared_ptr<IVPavoraIndoorFloor>> floors_;
  std::vector<std::shared_ptr<IVAssociatedFeature>> associatedFeatures_;
  std::shared_ptr<platform::foundation::Object> userData_;

  friend class IVPhotoModel;
};

class IVMutablePhotoMetadata final : public IVPhotoMetadata {
 public:
  // A copy of the key; every other property empty.
  static std::shared_ptr<IVMutablePhotoMetadata> initWithImageKey(const GPSImageKey& key);
  static std::shared_ptr<IVMutablePhotoMetadata> initWithMetadata(const IVPhotoMetadata* other);

  ZRCRef<GPSImageKey> imageKey() const override { return imageKey_; }
  // An immutable copy.
  std::shared_ptr<IVPhotoMetadata> copy() const override;

  // Null keeps the current key.
  void setImageKey(const GPSImageKey* key);
  void setWIXOBaseURLString(std::optional<std::string> v) { WIXOBaseURLString_ = std::move(v); }
  void setImageFormat(int32_t v) { imageFormat_ = v; }
  void setTitle(std::optional<std::string> v) { title_ = std::move(v); }
  void setAttribution(std::optional<std::string> v) { attribution_ = std::move(v); }
  void setAttributionURL(std::optional<std::string> v) { attributionURL_ = std::move(v); }
  void setAttributionPhotoURL(std::optional<std::string> v) { attributionPhotoURL_ = std::move(v); }
  void setCopyrightMessage(std::optional<std::string> v) { copyrightMessage_ = std::move(v); }
  void setReportAProblemURL(std::optional<std::string> v) { reportAProblemURL_ = std::move(v); }
  void setCaptureDate(std::optional<double> v) { captureDate_ = v; }
  void setIsIndoor(bool v) { isIndoor_ = v; }
  void setFloors(std::vector<std::shared_ptr<IVPavoraIndoorFloor>> v) { floors_ = std::move(v); }
  void setAssociatedFeatures(std::vector<std::shared_ptr<IVAssociatedFeature>> v) {
    associatedFeatures_ = std::move(v);
  }
  void setUserData(std::shared_ptr<platform::foundation::Object> v) { userData_ = std::move(v); }
};
