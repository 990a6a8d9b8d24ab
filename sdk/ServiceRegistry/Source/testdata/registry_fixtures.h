/*
 * Declares small service classes and the abstract interfaces they stand behind. Concrete services
 * derive from the platform's Object and carry a static class descriptor, which objectClass()
 * returns for an instance. Behaviour is kept to what a test can observe: a factory count, a
 * remembered session pointer or a one-letter name.
 */
#pragma once

// Services for the registry's tests and benchmark, bound by registry_test.srl: a session
// clock, parameter groups reached singly and through a multi-bound source (one of them
// app-scoped), a service made anew on every injection, one whose factory gives nil, and a
// choice between two fetchers.

#include "platform/foundation/object.h"

#include <atomic>
#include <memory>

// The factories count what they make.
struct FixtureCounts {
  // Inline statics give one counter per process however many sources include this header, and
  // atomics keep counts right when factories run on several threads. The counts carry over between
  // tests unless reset.
  static inline std::atomic<int> clocks{0};
  static inline std::atomic<int> nil_services{0};
};

class TestClock {
 public:
  virtual ~TestClock() = default;
  virtual const platform::foundation::Object* session() const = 0;
};

class TestSystemClock final : public platform::foundation::Object, public TestClock {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
  static std::shared_ptr<TestSystemClock>
  initWithSessionID(const platform::foundation::Object* session);
  // Public because make_shared calls it; initWithSessionID is the path that also counts.
  explicit TestSystemClock(const platform::foundation::Object* session) : session_(session) {}
  const platform::foundation::Object* session() const override { return session_; }

 private:
  // Borrowed, not retained: it can be compared with the session passed in, but using the object
  // needs the caller to keep it alive.
  const platform::foundation::Object* const session_;
};

// Has no operations, so a test can tell groups apart only by class or identity.
class TestGroup {
 public:
  virtual ~TestGroup() = default;
};

class TestIndoorGroup final : public platform::foundation::Object, public TestGroup {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
};

class TestContentGroup final : public platform::foundation::Object, public TestGroup {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
};

class TestFresh final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
};

class TestNilService final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
  static std::shared_ptr<TestNilService> make() {
    // The count rises although no object results, so a test can tell a factory that ran and gave
    // null from one that never ran.
    ++FixtureCounts::nil_services;
    return nullptr;
  }
};

// No class in this header implements this interface.
class TestUnbound {
 public:
  virtual ~TestUnbound() = default;
};

class TestFetcher {
 public:
  virtual ~TestFetcher() = default;
  // Tells which implementation was chosen without a cast.
  virtual char name() const = 0;
};

class TestFetcherA final : public platform::foundation::Object, public TestFetcher {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
  char name() const override { return 'A'; }
};

class TestFetcherB final : public platform::foundation::Object, public TestFetcher {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
  char name() const override { return 'B'; }
};
