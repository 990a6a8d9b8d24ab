#pragma once

// GL contexts for work outside the render loop. GLContextPool lends up to five contexts of the
// kit's system sharegroup (the map view's context joins the same group), so that textures and
// buffers made on any of them are usable everywhere. GLScopedContext makes a given context
// current for a block; GLScopedContextFromPool borrows one for a block. Both flush when they
// end, before the previous context is current again, so that commands are submitted before
// another thread uses the same context or objects.
//
// A thread whose current context already belongs to the system sharegroup borrows nothing: it
// gets a null token and its context stays current. A thread that asks while all five contexts
// are lent out waits until one comes back. If no context can be made in three attempts, the
// token holds none and no context is current for the borrowing (GL work then has no effect).
// Contexts, once made, live until the process ends.
//
// Thread safety: UseAGLContext and ReleaseAGLContext may be called from any thread; a token is
// released on the thread that got it.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "platform/gles/context.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTIOSGLContext;

namespace kvtcore {
namespace renderer {

class GLContextPool {
 public:
  virtual ~GLContextPool() = default;

  virtual std::shared_ptr<platform::gles::Sharegroup> GetSystemSharegroup() = 0;
  virtual std::shared_ptr<platform::gles::Context> GetCurrentGLContext() = 0;
  virtual int64_t GetNumAllocatedContexts() = 0;
  virtual int64_t GetNumContextsInUse() = 0;
  virtual int GetMaxPoolSize() = 0;
  virtual bool HasContextAvailable() = 0;
  // Makes a pooled context current and answers the token to release; null when nothing was
  // borrowed (the current context already shares the system sharegroup).
  virtual void* UseAGLContext() = 0;
  // Returns the token's context and makes the context that was current before current again.
  virtual void ReleaseAGLContext(void* token) = 0;

  // The process's pool, made on first use.
  static GLContextPool* GetGLContextPool();
  // A further, independent pool with a sharegroup of its own.
  static std::unique_ptr<GLContextPool> GetNewGLContextPoolForTesting();
};

class KVTIOSGLContextPool : public GLContextPool {
 public:
  static constexpr int kMaxPoolSize = 5;

  KVTIOSGLContextPool();
  ~KVTIOSGLContextPool() override;

  std::shared_ptr<platform::gles::Sharegroup> GetSystemSharegroup() override;
  std::shared_ptr<platform::gles::Context> GetCurrentGLContext() override;
  int64_t GetNumAllocatedContexts() override;
  int64_t GetNumContextsInUse() override;
  int GetMaxPoolSize() override { return kMaxPoolSize; }
  bool HasContextAvailable() override;
  void* UseAGLContext() override;
  void ReleaseAGLContext(void* token) override;

 private:
  // A new context of the system sharegroup (which the first context made starts); null when
  // EGL refuses.
  std::shared_ptr<KVTIOSGLContext> NewContext() EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  // Held from the wait for condition 0 until the condition for the next borrower is set.
  KVTx_corex::Mutex mutex_;
  std::vector<std::shared_ptr<KVTIOSGLContext>> available_ GUARDED_BY(mutex_);
  int64_t allocated_ GUARDED_BY(mutex_) = 0;
  const platform::gles::RenderingAPI api_ = platform::gles::RenderingAPI::kOpenGLES2;
  std::shared_ptr<platform::gles::Sharegroup> sharegroup_ GUARDED_BY(mutex_);
  // 0: a context can be had; 1: all are lent out.
  int condition_ GUARDED_BY(mutex_) = 0;

  bool CanBorrow() const EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return condition_ == 0; }
};

class GLScopedContext {
 public:
  // Makes `context` current (nothing for null) until the scope ends.
  explicit GLScopedContext(std::shared_ptr<KVTIOSGLContext> context);
  ~GLScopedContext();
  GLScopedContext(const GLScopedContext&) = delete;
  GLScopedContext& operator=(const GLScopedContext&) = delete;

 private:
  std::shared_ptr<KVTIOSGLContext> context_;
  std::shared_ptr<platform::gles::Context> previous_;
};

class GLScopedContextFromPool {
 public:
  // Borrows from the process's pool unless `skip`.
  explicit GLScopedContextFromPool(bool skip);
  ~GLScopedContextFromPool();
  GLScopedContextFromPool(const GLScopedContextFromPool&) = delete;
  GLScopedContextFromPool& operator=(const GLScopedContextFromPool&) = delete;

 private:
  void* token_ = nullptr;
};

}  // namespace renderer
}  // namespace kvtcore
