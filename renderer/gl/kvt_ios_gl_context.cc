/*
 * Creates contexts that own a GLState, keeps the thread's recorded GLState in step as they are
 * bound, and holds the clean-up marks in one process-wide map behind a mutex. Creation has two
 * steps: the GLState is attached only once initialize has succeeded, and the destructor takes a
 * null gl_state_ to mean that there is nothing to tear down. A token reads the marks when it is
 * made, to decide whether the context it finds current is remembered.
 */
#include "renderer/gl/kvt_ios_gl_context.h"

#include "renderer/gl/gl_state.h"
#include "renderer/gl/ios_gl_state.h"

#include <map>
#include <mutex>

using platform::gles::Context;
using platform::gles::RenderingAPI;
using platform::gles::Sharegroup;

namespace {

// The clean-up marks, by context. Keyed by ownership, so a context made later at the address
// of a destroyed one never inherits its mark.
struct CleanupMarks {
  std::mutex mutex;
  std::map<std::weak_ptr<Context>, bool, std::owner_less<>> marks;
};

CleanupMarks& Marks() {
  // Allocated once and never deleted, so a context or token still in use during static destruction
  // finds the map and mutex alive.
  static CleanupMarks* const marks = new CleanupMarks;
  return *marks;
}

}  // namespace

std::shared_ptr<KVTIOSGLContext> KVTIOSGLContext::initWithAPI(RenderingAPI api) {
  return initWithAPI(api, nullptr);
}

std::shared_ptr<KVTIOSGLContext>
KVTIOSGLContext::initWithAPI(RenderingAPI api, std::shared_ptr<Sharegroup> sharegroup) {
  auto context = std::make_shared<KVTIOSGLContext>(Private{});
  if (!context->initialize(api, std::move(sharegroup))) return nullptr;
  context->gl_state_ = std::make_unique<kvtcore::renderer::ios::IOSGLState>();
  return context;
}

KVTIOSGLContext::KVTIOSGLContext(Private) : Context(Context::Private{}) {}

KVTIOSGLContext::~KVTIOSGLContext() {
  if (gl_state_ == nullptr) return;
  // No strong reference to this context can be made any more: bind it directly, and restore
  // the recorded context afterwards the way a scoped context would.
  std::shared_ptr<Context> previous = Context::currentContext();
  if (makeCurrentForTeardown()) {
    gl_state_.reset();
    // The thread's record may point at the state just deleted, so it is cleared before any context
    // is restored.
    kvtcore::renderer::ios::IOSGLState::SetCurrent(nullptr);
    kvtcore::renderer::GLState::Flush();
  } else {
    gl_state_.reset();
    kvtcore::renderer::ios::IOSGLState::SetCurrent(nullptr);
  }
  // A context of this class goes back through the derived call, which records its GLState again;
  // the base call would leave the record null.
  if (std::dynamic_pointer_cast<KVTIOSGLContext>(previous) != nullptr) {
    setCurrentContext(previous);
  } else {
    Context::setCurrentContext(previous);
  }
}

bool KVTIOSGLContext::setCurrentContext(const std::shared_ptr<Context>& context) {
  if (!Context::setCurrentContext(context)) return false;
  if (auto* kit_context = dynamic_cast<KVTIOSGLContext*>(context.get()); kit_context != nullptr) {
    kvtcore::renderer::ios::IOSGLState::SetCurrent(kit_context->gl_state_.get());
  }
  return true;
}

std::shared_ptr<KVTIOSContextToken> KVTIOSContextToken::init() {
  auto token = std::make_shared<KVTIOSContextToken>(Private{});
  token->old_context_ = Context::currentContext();
  if (token->old_context_ != nullptr && kvt_allowPoolCleanup(token->old_context_)) {
    Context::setCurrentContext(nullptr);
    token->old_context_ = nullptr;
  }
  return token;
}

bool kvt_allowPoolCleanup(const std::shared_ptr<Context>& context) {
  CleanupMarks& marks = Marks();
  std::lock_guard<std::mutex> lock(marks.mutex);
  // A null context becomes an empty weak_ptr, which the setter never stores, so the answer is
  // false.
  auto it = marks.marks.find(context);
  return it != marks.marks.end() && it->second;
}

void kvt_setAllowPoolCleanup(const std::shared_ptr<Context>& context, bool allow) {
  if (context == nullptr) return;
  CleanupMarks& marks = Marks();
  std::lock_guard<std::mutex> lock(marks.mutex);
  // Dead entries are dropped only here. Until then their weak_ptr keeps the memory of a context
  // made with make_shared allocated.
  std::erase_if(marks.marks, [](const auto& entry) { return entry.first.expired(); });
  marks.marks[context] = allow;
}
