/*
 * Lends out a bounded set of GL contexts of one sharegroup and puts the borrowing thread's earlier
 * context back afterwards. UseAGLContext waits until condition_ is 0, takes a spare context or
 * makes one, and answers a token that ReleaseAGLContext later consumes. mutex_ guards the spare
 * list, the count, the sharegroup and the condition. GLScopedContextFromPool wraps such a pair of
 * calls around a block; GLScopedContext switches to a context given by the caller, without the
 * pool.
 */
#include "renderer/gl/gl_context_pool.h"

#include "renderer/gl/gl_state.h"
#include "renderer/gl/kvt_ios_gl_context.h"

using platform::gles::Context;
using platform::gles::Sharegroup;

namespace kvtcore {
namespace renderer {
namespace {

constexpr int kAttempts = 3;

// Makes `context` (or none) current the way the kit's contexts are: its GLState becomes the
// thread's.
void MakeCurrent(const std::shared_ptr<Context>& context) {
  if (context == nullptr || std::dynamic_pointer_cast<KVTIOSGLContext>(context) != nullptr) {
    KVTIOSGLContext::setCurrentContext(context);
  } else {
    Context::setCurrentContext(context);
  }
}

}  // namespace

GLContextPool* GLContextPool::GetGLContextPool() {
  // Never destroyed: pooled contexts live until the process ends.
  static GLContextPool* const pool = new KVTIOSGLContextPool;
  return pool;
}

std::unique_ptr<GLContextPool> GLContextPool::GetNewGLContextPoolForTesting() {
  return std::make_unique<KVTIOSGLContextPool>();
}

KVTIOSGLContextPool::KVTIOSGLContextPool() {
  KVTx_corex::MutexLock lock(&mutex_);
  if (std::shared_ptr<KVTIOSGLContext> context = NewContext(); context != nullptr) {
    available_.push_back(std::move(context));
  }
}

KVTIOSGLContextPool::~KVTIOSGLContextPool() = default;

// The first call passes a null sharegroup and keeps the one its context starts; later contexts
// join it. allocated_ counts only successes, so a refusal uses up no place.
std::shared_ptr<KVTIOSGLContext> KVTIOSGLContextPool::NewContext() {
  std::shared_ptr<KVTIOSGLContext> context = KVTIOSGLContext::initWithAPI(api_, sharegroup_);
  if (context == nullptr) return nullptr;
  if (sharegroup_ == nullptr) sharegroup_ = context->sharegroup();
  ++allocated_;
  return context;
}

std::shared_ptr<Sharegroup> KVTIOSGLContextPool::GetSystemSharegroup() {
  KVTx_corex::MutexLock lock(&mutex_);
  return sharegroup_;
}

std::shared_ptr<Context> KVTIOSGLContextPool::GetCurrentGLContext() {
  return Context::currentContext();
}

int64_t KVTIOSGLContextPool::GetNumAllocatedContexts() {
  KVTx_corex::MutexLock lock(&mutex_);
  return allocated_;
}

int64_t KVTIOSGLContextPool::GetNumContextsInUse() {
  KVTx_corex::MutexLock lock(&mutex_);
  return allocated_ - static_cast<int64_t>(available_.size());
}

// True also when no context is spare but another may still be made: with 3 allocated and all 3
// lent out, condition_ is 0.
bool KVTIOSGLContextPool::HasContextAvailable() {
  KVTx_corex::MutexLock lock(&mutex_);
  return condition_ == 0;
}

void* KVTIOSGLContextPool::UseAGLContext() {
  std::shared_ptr<Context> current = Context::currentContext();
  // GetSystemSharegroup takes mutex_ itself, so this check has to come before the lock is taken
  // below.
  if (current != nullptr && current->sharegroup() == GetSystemSharegroup()) return nullptr;

  std::shared_ptr<KVTIOSContextToken> token = KVTIOSContextToken::init();
  std::shared_ptr<KVTIOSGLContext> context;
  for (int attempt = 0; attempt < kAttempts && context == nullptr; ++attempt) {
    mutex_.LockWhen(KVTx_corex::Condition(this, &KVTIOSGLContextPool::CanBorrow));
    if (!available_.empty()) {
      context = std::move(available_.back());
      available_.pop_back();
    } else {
      context = NewContext();
    }
    // Lending the fifth context leaves none spare and allocated_ at 5, so this gives 1 and the
    // next borrower waits; with 4 allocated it stays 0.
    condition_ = !available_.empty() || allocated_ < kMaxPoolSize ? 0 : 1;
    mutex_.unlock();
  }
  token->setCurrentContext(context);
  MakeCurrent(context);
  return new std::shared_ptr<KVTIOSContextToken>(std::move(token));
}

void KVTIOSGLContextPool::ReleaseAGLContext(void* token) {
  if (token == nullptr) return;
  // The box owns the token from here, so a token can be released only once. Declared before the
  // lock, it is destroyed after mutex_ is unlocked.
  std::unique_ptr<std::shared_ptr<KVTIOSContextToken>> box(
      static_cast<std::shared_ptr<KVTIOSContextToken>*>(token));
  const KVTIOSContextToken& borrowed = **box;
  KVTx_corex::MutexLock lock(&mutex_);
  if (borrowed.currentContext() != nullptr) available_.push_back(borrowed.currentContext());
  // Still under the lock: the borrowed context leaves this thread before another can take it.
  MakeCurrent(borrowed.oldContext());
  condition_ = 0;
}

GLScopedContext::GLScopedContext(std::shared_ptr<KVTIOSGLContext> context)
    : context_(std::move(context)), previous_(Context::currentContext()) {
  if (context_ != nullptr) KVTIOSGLContext::setCurrentContext(context_);
}

GLScopedContext::~GLScopedContext() {
  if (context_ == nullptr) return;
  GLState::Flush();
  MakeCurrent(previous_);
}

GLScopedContextFromPool::GLScopedContextFromPool(bool skip) {
  if (!skip) token_ = GLContextPool::GetGLContextPool()->UseAGLContext();
}

GLScopedContextFromPool::~GLScopedContextFromPool() {
  // Null after a skip or when nothing was borrowed; then nothing is flushed either.
  if (token_ == nullptr) return;
  GLState::Flush();
  GLContextPool::GetGLContextPool()->ReleaseAGLContext(token_);
}

}  // namespace renderer
}  // namespace kvtcore
