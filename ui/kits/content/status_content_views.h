#pragma once

// Two status rows: the error content view (a centred error image, a title, a detail text and
// an optional full-width try-again button under a divider, laid out top-down) and the loading
// content view (a centred spinner that runs while the view is visible and has been updated).
//
// An error object can be made from an error: a lost or missing connection (codes -1005 and
// -1009 of the URL error domain) titles it "no network", any other code "no server", and an
// error of another domain gets the default error title. A button appears only with a button
// title and someone to tell (a handler or a delegate).
//
// Thread safety: main thread only.

#include "ui/kits/content/text_content_view.h"

#include <functional>

namespace platform::foundation {
class Error;
}  // namespace platform::foundation
namespace platform::uikit {
class Button;
}  // namespace platform::uikit

class KVTx_WDZActivityIndicator;
class KVTx_TQFErrorContentViewObject;
class KVTx_TQFLoadingContentView;

class TQFErrorContentViewObjectDelegate {
 public:
  virtual ~TQFErrorContentViewObjectDelegate() = default;
  virtual void tryAgainButtonWasTappedForObject(KVTx_TQFErrorContentViewObject& object) = 0;
};

class KVTx_TQFErrorContentViewObject : public KVTx_TQFTextContentViewObject {
 public:
  using Handler = std::function<void()>;

  static std::shared_ptr<KVTx_TQFErrorContentViewObject>
  objectWithTitle(std::optional<std::string> title);
  static std::shared_ptr<KVTx_TQFErrorContentViewObject>
  objectWithTitle(std::optional<std::string> title, std::optional<std::string> detailText);
  static std::shared_ptr<KVTx_TQFErrorContentViewObject>
  objectWithTitle(std::optional<std::string> title, Handler tryAgainHandler);
  static std::shared_ptr<KVTx_TQFErrorContentViewObject>
  objectWithTitle(std::optional<std::string> title, std::optional<std::string> detailText,
                  std::weak_ptr<TQFErrorContentViewObjectDelegate> delegate);
  static std::shared_ptr<KVTx_TQFErrorContentViewObject>
  objectWithNetworkError(const platform::foundation::Error& error);
  static std::shared_ptr<KVTx_TQFErrorContentViewObject>
  objectWithError(const platform::foundation::Error& error, Handler tryAgainHandler);

  const KVTx_TQFContentViewClass& contentViewClass() const override;

  const std::optional<std::string>& detailText() const { return detailText_; }
  void setDetailText(std::optional<std::string> text) { detailText_ = std::move(text); }
  const std::shared_ptr<platform::uikit::Image>& errorImage() const { return errorImage_; }
  void setErrorImage(std::shared_ptr<platform::uikit::Image> image) {
    errorImage_ = std::move(image);
  }
  const Handler& errorHandler() const { return handler_; }
  void setErrorHandler(Handler handler) { handler_ = std::move(handler); }
  const std::weak_ptr<TQFErrorContentViewObjectDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<TQFErrorContentViewObjectDelegate> d) { delegate_ = std::move(d); }
  const std::optional<std::string>& buttonTitle() const { return buttonTitle_; }
  void setButtonTitle(std::optional<std::string> title) { buttonTitle_ = std::move(title); }
  // A button title and a handler or a live delegate.
  bool showsButton() const;

 protected:
  const char* className() const override { return "KVTx_TQFErrorContentViewObject"; }

 private:
  std::optional<std::string> detailText_;
  std::shared_ptr<platform::uikit::Image> errorImage_;
  Handler handler_;
  std::weak_ptr<TQFErrorContentViewObjectDelegate> delegate_;
  std::optional<std::string> buttonTitle_;
};

class KVTx_TQFErrorContentViewClass : public KVTx_TQFTextContentViewClass {
 public:
  static const KVTx_TQFErrorContentViewClass& instance();
  std::shared_ptr<KVTx_TQFBaseContentView>
  makeView(const platform::coregraphics::Rect& frame) const override;
  int64_t numberOfTextLines() const override { return 0; }
  int64_t numberOfDetailTextLines() const override { return 0; }
  VKCFont textFont() const override;
  VKCFont detailTextFont() const override;
  std::optional<std::string> textFromObject(const KVTx_TQFContentViewObject* o) const override;
  std::optional<std::string>
  detailTextFromObject(const KVTx_TQFContentViewObject* o) const override;
  std::optional<double> heightForObject(const KVTx_TQFContentViewObject* object,
                                        double width) const override;
};

class KVTx_TQFErrorContentView : public KVTx_TQFTextContentView {
 public:
  static std::shared_ptr<KVTx_TQFErrorContentView>
  initWithFrame(const platform::coregraphics::Rect& frame) {
    return MakeView<KVTx_TQFErrorContentView>(KVTx_TQFErrorContentViewClass::instance(), frame);
  }
  using KVTx_TQFTextContentView::KVTx_TQFTextContentView;

  void updateViewWithObject(std::shared_ptr<KVTx_TQFContentViewObject> object) override;
  // Runs the kept handler, else tells the object's delegate, else nothing.
  void didTapButton();
  const std::shared_ptr<platform::uikit::Button>& actionButton() const { return button_; }
  const std::shared_ptr<platform::uikit::View>& divider() const { return divider_; }

 protected:
  void didInit() override;
  void layoutContent() override;
  bool mirrorsAfterLayout() const override { return false; }

 private:
  std::shared_ptr<platform::uikit::Button> button_;
  std::shared_ptr<platform::uikit::View> divider_;
  std::shared_ptr<KVTx_TQFErrorContentViewObject> errorObject_;
  KVTx_TQFErrorContentViewObject::Handler handler_;
};

class KVTx_TQFLoadingContentViewObject : public KVTx_TQFBaseContentViewObject {
 public:
  static std::shared_ptr<KVTx_TQFLoadingContentViewObject> loadingContentViewObject() {
    return std::make_shared<KVTx_TQFLoadingContentViewObject>();
  }
  const KVTx_TQFContentViewClass& contentViewClass() const override;

  const std::optional<std::string>& accessibilityIdentifier() const { return identifier_; }
  void setAccessibilityIdentifier(std::optional<std::string> id) { identifier_ = std::move(id); }
  const platform::uikit::EdgeInsets& padding() const { return padding_; }
  void setPadding(const platform::uikit::EdgeInsets& padding) { padding_ = padding; }
  std::shared_ptr<KVTx_TQFLoadingContentView> loadingContentView() const { return view_.lock(); }
  // A different view stops the spinner of the one held so far.
  void setLoadingContentView(const std::shared_ptr<KVTx_TQFLoadingContentView>& view);
  void startAnimating();
  void stopAnimating();

 private:
  std::optional<std::string> identifier_;
  std::weak_ptr<KVTx_TQFLoadingContentView> view_;
  platform::uikit::EdgeInsets padding_{32, 0, 32, 0};
};

inline constexpr char kTQFLoadingContentViewAutomationIdentifier[] =
    "TQFLoadingContentViewAutomationIdentifier";

class KVTx_TQFLoadingContentViewClass : public KVTx_TQFContentViewClass {
 public:
  static const KVTx_TQFLoadingContentViewClass& instance();
  std::shared_ptr<KVTx_TQFBaseContentView>
  makeView(const platform::coregraphics::Rect& frame) const override;
  // The object's vertical padding around the spinner's default height; the width is not used.
  std::optional<double> heightForObject(const KVTx_TQFContentViewObject* object,
                                        double width) const override;
};

class KVTx_TQFLoadingContentView : public KVTx_TQFBaseContentView {
 public:
  static std::shared_ptr<KVTx_TQFLoadingContentView>
  initWithFrame(const platform::coregraphics::Rect& frame);
  explicit KVTx_TQFLoadingContentView(const platform::coregraphics::Rect& frame)
      : KVTx_TQFBaseContentView(frame) {}

  void updateViewWithObject(std::shared_ptr<KVTx_TQFContentViewObject> object) override;
  void setHidden(bool hidden) override;
  void layoutSubviews() override;
  // A status row is never selected or highlighted and keeps its state on reuse.
  void prepareForReuse() override {}
  bool isSelected() const override { return false; }
  void setSelected(bool) override {}
  bool isHighlighted() const override { return false; }
  void setHighlighted(bool) override {}
  const std::shared_ptr<KVTx_WDZActivityIndicator>& activityIndicatorView() const {
    return spinner_;
  }

 private:
  std::shared_ptr<KVTx_WDZActivityIndicator> spinner_;
};
