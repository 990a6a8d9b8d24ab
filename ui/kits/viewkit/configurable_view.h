#pragma once

// Two pieces of view plumbing:
// - ZJCSConfigurableView: a view whose drawing, layout, preferred size and reaction to the
//   screen reader come from outside as functions, so simple views (dividers) need no class.
// - Deferred view updates: a block run once at the next pass of the main run loop (before it
//   handles its sources, or before it sleeps), unless cancelled or run early by hand.
//
// Thread safety: main thread, like the views; the update's block always runs there.

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/view.h"
#include "ui/kits/viewkit/client_visual_element.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ZJCSConfigurableView : public platform::uikit::View, public ZJCSClientVisualElement {
 public:
  using DrawRectFunction = void (*)(ZJCSConfigurableView& view, platform::coregraphics::Rect rect);
  using LayoutSubviewsFunction = void (*)(ZJCSConfigurableView& view);
  using SizeThatFitsHandler = std::function<platform::coregraphics::Size(
      ZJCSConfigurableView& view, platform::coregraphics::Size size)>;
  using VoiceOverStatusDidChangeHandler = std::function<void(ZJCSConfigurableView& view)>;

  // Registers for the screen reader's status changes for the view's life.
  static std::shared_ptr<ZJCSConfigurableView>
  initWithFrame(const platform::coregraphics::Rect& frame);
  explicit ZJCSConfigurableView(const platform::coregraphics::Rect& frame);
  ZJCSConfigurableView(const ZJCSConfigurableView&) = delete;
  ZJCSConfigurableView& operator=(const ZJCSConfigurableView&) = delete;
  ~ZJCSConfigurableView() override;

  int32_t veType() const override { return veType_; }
  void setVeType(int32_t type) { veType_ = type; }
  DrawRectFunction drawRectFunction = nullptr;
  LayoutSubviewsFunction layoutSubviewsFunction = nullptr;
  SizeThatFitsHandler sizeThatFitsHandler;
  VoiceOverStatusDidChangeHandler voiceOverStatusDidChangeHandler;
  // Free-form data for the functions above.
  std::any userInfo;

  // Draws nothing without a function; the base drawing never runs.
  void drawRect(const platform::coregraphics::Rect& rect,
                platform::coregraphics::BitmapContext& context) override;
  void layoutSubviews() override;
  platform::coregraphics::Size sizeThatFits(platform::coregraphics::Size size) override;
  void voiceOverStatusChanged();

 private:
  int32_t veType_ = 0;
  std::shared_ptr<void> voiceOverObservation_;
};

class ZJCSDeferredViewUpdate {
 public:
  virtual ~ZJCSDeferredViewUpdate() = default;
  // Runs the block when still pending, then cancels. Calling it again does nothing.
  virtual void execute() = 0;
  // Detaches from the main run loop and drops the block; any number of times.
  virtual void cancel() = 0;
  virtual bool pending() const = 0;
  virtual std::string description() const = 0;
};

// The file and line only feed the description (an empty file or a negative line: no call
// site). The update stays alive until it has run or been cancelled, even when the caller
// drops it.
std::shared_ptr<ZJCSDeferredViewUpdate>
ZJCSScheduleDeferredViewUpdateInternal(std::function<void()> block, std::string callingFile,
                                       int64_t callingLineNumber);
