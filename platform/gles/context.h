#pragma once

// GL ES rendering contexts on the shared surfaceless display (display.h).
//
// A context is made for an API level and, optionally, a sharegroup: contexts of one sharegroup
// share textures, buffers, renderbuffers, shaders and programs; framebuffers and vertex arrays
// stay with the context that made them. A context made without a sharegroup starts a new one,
// rooted in its own EGL context, which lives as long as the sharegroup (so that later contexts
// can still join it after the first one is gone).
//
// Each thread has at most one current context, and a context is current on at most one thread
// at a time; setCurrentContext keeps a strong reference to the context while it is current.
// Contexts have no window surface: a layer (layer.h) lends its drawable size to a renderbuffer
// and presenting that renderbuffer copies its pixels into the layer.
//
// Failures of EGL (no display, a refused context, a context busy on another thread) are
// logged to the system log and answered with null or false; nothing throws.
//
// Thread safety: the static members may be called from any thread; the other members act on
// the calling thread's current context, as GL does.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <map>
#include <memory>
#include <vector>

namespace platform::gles {

class Layer;

enum class RenderingAPI : int {
  kOpenGLES2 = 2,
  kOpenGLES3 = 3,
};

class Sharegroup {
  struct Private {};

 public:
  explicit Sharegroup(Private, void* root) : root_(root) {}
  ~Sharegroup();
  Sharegroup(const Sharegroup&) = delete;
  Sharegroup& operator=(const Sharegroup&) = delete;

 private:
  friend class Context;
  void* const root_;  // EGLContext that later contexts of the group share with
};

class Context {
 protected:
  struct Private {};

 public:
  // A new context, or null when EGL refuses it (logged). Without a sharegroup the context
  // starts its own.
  static std::shared_ptr<Context> create(RenderingAPI api);
  static std::shared_ptr<Context> create(RenderingAPI api, std::shared_ptr<Sharegroup> sharegroup);

  explicit Context(Private) {}
  virtual ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  RenderingAPI api() const { return api_; }
  const std::shared_ptr<Sharegroup>& sharegroup() const { return sharegroup_; }

  // Makes `context` current on the calling thread (none for null, which always succeeds).
  // False, with the previous context still current, when EGL refuses (logged).
  static bool setCurrentContext(std::shared_ptr<Context> context);
  static std::shared_ptr<Context> currentContext();

  // Gives the renderbuffer bound to `target` (GL_RENDERBUFFER) RGBA8 storage of the layer's
  // drawable size and remembers the layer for presentRenderbuffer. This context must be
  // current. False (logged) for an empty drawable, a size over the GL limit, no bound
  // renderbuffer or a GL error.
  bool renderbufferStorageFromDrawable(unsigned target, const std::shared_ptr<Layer>& layer);
  // Copies the pixels of the renderbuffer bound to `target` into the layer it got its storage
  // from. The GL bindings it touches (framebuffer, pack alignment) are restored. False
  // (logged) when the renderbuffer has no layer's storage or cannot be read.
  bool presentRenderbuffer(unsigned target);

 protected:
  // The initialiser of this class, for subclasses that construct themselves: false when EGL
  // refuses the context.
  bool initialize(RenderingAPI api, std::shared_ptr<Sharegroup> sharegroup);
  // For a subclass's destructor, which can no longer hand out a strong reference: makes this
  // context current on the calling thread without recording it. The caller then makes a
  // recorded context (or none) current again with setCurrentContext.
  bool makeCurrentForTeardown();

 private:
  friend class WindowSurface;  // presents from a context of its own in this one's sharegroup

  RenderingAPI api_ = RenderingAPI::kOpenGLES2;
  std::shared_ptr<Sharegroup> sharegroup_;
  void* context_ = nullptr;  // EGLContext; the sharegroup's root when this context started it
  foundation::Mutex mutex_;
  std::map<unsigned, std::weak_ptr<Layer>> drawables_ GUARDED_BY(mutex_);  // by renderbuffer
  // The storage of the frame a layer showed before its latest: the next present reads into it.
  std::vector<uint8_t> spare_pixels_ GUARDED_BY(mutex_);
};

// The GL driver's shader compiler builds some of its tables the first time it makes code, and
// registers then the exit handlers that free them. Exit handlers run newest first: a handler
// registered in the middle of a GL operation is ahead of the kit's exit hook until the operation
// ends (platform/foundation/process_exit.h), and when another thread ends the process
// meanwhile, it frees those tables under the operation still compiling. So the compiler's first
// use is a step of its own, once per process: a point drawn and a texel uploaded in a throwaway
// context, the hook moved in front of the new handlers right after it. The kit's own draws, which
// may compile at length, then register nothing. The services run it as they start, on the
// host's thread, before any thread of the kit could use GL; the first context made runs it
// otherwise. It runs on a thread of its own, which holds none of the caller's locks while the
// compiler takes its own; the caller waits for it, as does any other thread meanwhile.
void SettleShaderCompiler();

}  // namespace platform::gles
