#pragma once

// A minimal view controller: it owns a view made on first access (loadView, then viewDidLoad)
// and hears when its view appears and disappears. The host (or a test) calls the appearance
// steps; nothing here presents or transitions.
//
// Thread safety: main thread only.

#include "platform/uikit/view.h"

#include <memory>

namespace platform::uikit {

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  virtual ~ViewController() = default;

  // The view, loaded on first access.
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return view_ != nullptr; }

  // Makes the view: by default a plain view of the main screen's size.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }

 protected:
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

 private:
  std::shared_ptr<View> view_;
};

}  // namespace platform::uikit
