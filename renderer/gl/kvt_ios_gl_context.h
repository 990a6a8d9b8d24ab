#pragma once

// KVTIOSGLContext: every GL context of the kit. It owns the context's GLState and makes it the
// thread's current GLState whenever it is made current through this class. When it is
// destroyed it binds itself once more so that the state's programs are deleted on their own
// context, then restores what was current.
//
// KVTIOSContextToken: what a borrowing from the context pool remembers: the borrowed context
// and the context that was current before (restored when the borrowing ends).
//
// A context may be marked as one whose owner allows pool clean-up (kvt_setAllowPoolCleanup):
// a borrowing made while it is current does not restore it afterwards. Nothing in the kit sets
// the mark; an owner of a context may.
//
// Thread safety: as for platform::gles::Context; the clean-up mark may be read and set from
// any thread.

#include "platform/gles/context.h"

#include <memory>

namespace kvtcore {
namespace renderer {
namespace ios {
class IOSGLState;
}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore

class KVTIOSGLContext : public platform::gles::Context {
  struct Private {};

 public:
  // Null when EGL refuses the context.
  static std::shared_ptr<KVTIOSGLContext> initWithAPI(platform::gles::RenderingAPI api);
  static std::shared_ptr<KVTIOSGLContext>
  initWithAPI(platform::gles::RenderingAPI api,
              std::shared_ptr<platform::gles::Sharegroup> sharegroup);

  explicit KVTIOSGLContext(Private);
  ~KVTIOSGLContext() override;

  kvtcore::renderer::ios::IOSGLState* glState() const { return gl_state_.get(); }

  // platform::gles::Context::setCurrentContext; for a context of this class that became
  // current, its GLState becomes the thread's. Null makes no context current and leaves the
  // thread's recorded GLState as it is.
  static bool setCurrentContext(const std::shared_ptr<platform::gles::Context>& context);

 private:
  std::unique_ptr<kvtcore::renderer::ios::IOSGLState> gl_state_;
};

class KVTIOSContextToken {
  struct Private {};

 public:
  // Records the current context as the old one; when that context allows pool clean-up, no
  // context is current afterwards and nothing will be restored.
  static std::shared_ptr<KVTIOSContextToken> init();
  explicit KVTIOSContextToken(Private) {}

  const std::shared_ptr<KVTIOSGLContext>& currentContext() const { return current_context_; }
  void setCurrentContext(std::shared_ptr<KVTIOSGLContext> context) {
    current_context_ = std::move(context);
  }
  const std::shared_ptr<platform::gles::Context>& oldContext() const { return old_context_; }

 private:
  std::shared_ptr<KVTIOSGLContext> current_context_;
  std::shared_ptr<platform::gles::Context> old_context_;
};

// The clean-up mark of a context (false when never set).
bool kvt_allowPoolCleanup(const std::shared_ptr<platform::gles::Context>& context);
void kvt_setAllowPoolCleanup(const std::shared_ptr<platform::gles::Context>& context, bool allow);
