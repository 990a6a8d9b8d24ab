#pragma once

// KVTFeatureStyle: what a host's style block returns for one map feature: a fill colour, a
// stroke colour, a stroke width and a point radius, each optional. The style also holds its
// packed form (`internalStyle`), which is what the tile styler applies.
//
// Values out of range are not errors: a width or radius that is not a number, negative (other
// than −1, which means "not set") or a radius over 128 is told to the developer and counts as
// not set.
//
// KVTFeatureStyle is immutable: `copy` answers the same object. KVTMutableFeatureStyle may be
// changed by the host; its `copy` is an immutable snapshot, cached until the next change, and
// its packed form and usage event are those of that snapshot. So a handler that copies the
// style it is given never sees a change made after it was returned.
//
// Threads: immutable styles on any thread. A mutable style guards its values with its own lock,
// so the host may change it on the main thread while tiles are styled elsewhere.

#include "Vector/styling/KVTMapClientStyler.h"
#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"

#include <atomic>
#include <memory>
#include <string>

class KVTMapInstanceEventLogger;
class KVTMutableFeatureStyle;
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

class KVTFeatureStyle : public platform::foundation::Object {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Nothing set.
  static std::shared_ptr<KVTFeatureStyle> init();
  static std::shared_ptr<KVTFeatureStyle>
  initWithFillColor(std::shared_ptr<platform::uikit::Color> fillColor,
                    std::shared_ptr<platform::uikit::Color> strokeColor, double strokeWidth);
  static std::shared_ptr<KVTFeatureStyle>
  styleWithFillColor(std::shared_ptr<platform::uikit::Color> fillColor,
                     std::shared_ptr<platform::uikit::Color> strokeColor, double strokeWidth) {
    return initWithFillColor(std::move(fillColor), std::move(strokeColor), strokeWidth);
  }
  // The other style's values, its point radius included.
  static std::shared_ptr<KVTFeatureStyle> initWithStyle(const KVTFeatureStyle& style);

  explicit KVTFeatureStyle(Private) {}

  // Null when not set.
  virtual std::shared_ptr<platform::uikit::Color> fillColor() const;
  virtual std::shared_ptr<platform::uikit::Color> strokeColor() const;
  // −1 when not set.
  virtual double strokeWidth() const;
  virtual double pointRadius() const;
  // All zero when nothing is set.
  virtual KVTInternalFeatureStyle internalStyle() const;

  // This object, for an immutable style; a snapshot for a mutable one.
  virtual std::shared_ptr<KVTFeatureStyle> copy() const;
  std::shared_ptr<KVTMutableFeatureStyle> mutableCopy() const;

  // Usage event 3704 naming the feature layer and the parts that are set, once per style object
  // (a mutable style's snapshot is that object).
  virtual void sendEventsWithLogger(KVTMapInstanceEventLogger* logger,
                                    const std::string& featureLayerID);

 protected:
  // Developer messages for out-of-range values; each gives −1 for a value that is not kept.
  static double validatedStrokeWidth(double width);
  static double validatedPointRadius(double radius);

  struct Values {
    std::shared_ptr<platform::uikit::Color> fillColor;
    std::shared_ptr<platform::uikit::Color> strokeColor;
    double strokeWidth = -1;
    double pointRadius = -1;
  };
  // The immutable style of already validated values, packed.
  static std::shared_ptr<KVTFeatureStyle> makeStyle(Values values);

  // Immutable styles write it only while being made; a mutable style only under its lock.
  Values values_;

 private:
  KVTInternalFeatureStyle internalStyle_;
  std::atomic<bool> logged_ = false;
};

class KVTMutableFeatureStyle final : public KVTFeatureStyle {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // A new style with nothing set.
  static std::shared_ptr<KVTMutableFeatureStyle> style();
  // A mutable style with the other style's values.
  static std::shared_ptr<KVTMutableFeatureStyle> initWithStyle(const KVTFeatureStyle& style);

  explicit KVTMutableFeatureStyle(Private p) : KVTFeatureStyle(p) {}

  std::shared_ptr<platform::uikit::Color> fillColor() const override;
  std::shared_ptr<platform::uikit::Color> strokeColor() const override;
  double strokeWidth() const override;
  double pointRadius() const override;
  KVTInternalFeatureStyle internalStyle() const override;

  // Each setter drops the cached snapshot; widths and radii are validated.
  void setFillColor(std::shared_ptr<platform::uikit::Color> color);
  void setStrokeColor(std::shared_ptr<platform::uikit::Color> color);
  void setStrokeWidth(double width);
  void setPointRadius(double radius);

  std::shared_ptr<KVTFeatureStyle> copy() const override;
  void sendEventsWithLogger(KVTMapInstanceEventLogger* logger,
                            const std::string& featureLayerID) override;

 private:
  // The values of an immutable style, already validated.
  void takeValuesOf(const KVTFeatureStyle& style);

  mutable platform::foundation::Mutex mutex_;
  mutable std::shared_ptr<KVTFeatureStyle> immutableCopy_ GUARDED_BY(mutex_);
};
