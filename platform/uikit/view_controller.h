#pragma once

// A minimal view controller: it owns a view made on first access (loadView, then viewDidLoad)
// and hears when its view appears and disappears and when its size is about to change. The host
// (or a test) calls the appearance and size steps; nothing here presents or transitions.
//
// Thread safety: main thread only.

#include "platform/uikit/view.h"

#include <functional>
#include <memory>

namespace platform::uikit {

// What a size change tells the controllers it passes: how long it takes, and work to run beside
// it and once it completed.
class ViewControllerTransitionCoordinator {
 public:
  virtual ~ViewControllerTransitionCoordinator() = default;
  virtual double transitionDuration() const = 0;
  // Either may be empty.
  virtual void animateAlongsideTransition(std::function<void()> alongside,
                                          std::function<void()> completion) = 0;
};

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
  // After the view laid out its subviews.
  virtual void viewDidLayoutSubviews() {}
  virtual void viewWillTransitionToSize(Size size,
                                        ViewControllerTransitionCoordinator& coordinator) {
    (void)size, (void)coordinator;
  }

 protected:
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

 private:
  std::shared_ptr<View> view_;
};

}  // namespace platform::uikit
