/*
 * Checks the scope tag set functions from outside, first building, comparing, hashing and indexing
 * sets, then masking them to narrower scopes. Sets are built from raw pointers, so each test keeps
 * its tags alive through shared pointers of its own. A scoped log capture is opened first in each
 * test, because bad input shows up as an empty set or a null tag plus a log message, and both
 * halves are checked.
 */
#include "platform/oslog/system_log.h"
#include "sdk/ServiceRegistry/Source/SRLScopeTagSet.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using platform::foundation::Object;

// Tags equal by name.
class Tag final : public Object {
 public:
  explicit Tag(std::string name) : name_(std::move(name)) {}
  bool isEqual(const Object* other) const override {
    // The cast gives null for a null argument or another class, so either compares unequal instead
    // of crashing.
    const auto* tag = dynamic_cast<const Tag*>(other);
    return tag != nullptr && tag->name_ == name_;
  }
  // Built from the same field as isEqual, so equal tags hash alike, which the set hash check below
  // relies on.
  size_t hash() const override { return std::hash<std::string>()(name_); }

 private:
  std::string name_;
};

std::shared_ptr<Object> MakeTag(const char* name) {
  return std::make_shared<Tag>(name);
}

TEST_CASE("tag sets hold up to four tags in order and compare by tag value") {
  platform::oslog::ScopedCapture log;
  // a and a2 are separate objects with the same name, so a comparison by address would fail the
  // checks that swap them.
  const auto a = MakeTag("a"), b = MakeTag("b"), a2 = MakeTag("a");
  const SRLScopeTagSet ab = SRLScopeTagSetCreateWithTwoTags(a.get(), b.get());
  CHECK(SRLScopeTagSetGetCount(ab) == 2);
  CHECK(SRLScopeTagSetIsEqual(ab, SRLScopeTagSetCreateWithTwoTags(a2.get(), b.get())));
  CHECK(SRLScopeTagSetHash(ab) ==
        SRLScopeTagSetHash(SRLScopeTagSetCreateWithTwoTags(a2.get(), b.get())));
  // The same two tags in reverse order make a different set.
  CHECK(!SRLScopeTagSetIsEqual(ab, SRLScopeTagSetCreateWithTwoTags(b.get(), a.get())));
  CHECK(!SRLScopeTagSetIsEqual(ab, KVTx_SRLScopeTagSetCreateWithOneTag(a.get())));
  CHECK(SRLScopeTagSetContainsTag(ab, a2.get()));
  CHECK(SRLScopeTagSetHash(KVTx_SRLScopeTagSetCreateWithZeroTags()) == 2147483647u);
  // The expected value is computed in size_t, since 2147483647 * 41 would overflow a 32-bit int.
  CHECK(SRLScopeTagSetHash(KVTx_SRLScopeTagSetCreateWithOneTag(a.get())) ==
        a->hash() + size_t{2147483647} * 41);
  // Nothing may be logged by valid calls, so the messages compared further down come only from the
  // bad calls between.
  CHECK_MESSAGE(log.messages().empty(), log.messages());

  const std::vector<std::shared_ptr<Object>> five{a, b, a, b, a};
  CHECK(SRLScopeTagSetGetCount(SRLScopeTagSetCreateWithTags(five)) == 0);
  CHECK(SRLScopeTagSetGetCount(SRLScopeTagSetCreateWithTwoTags(a.get(), nullptr)) == 0);
  // Index 2 is within the four slots but unfilled in a two-tag set, while index 4 is past the last
  // slot; both give null and a report.
  CHECK(KVTx_SRLScopeTagSetTagForIndex(ab, 2) == nullptr);
  CHECK(KVTx_SRLScopeTagSetTagForIndex(ab, 4) == nullptr);
  CHECK(log.messages() ==
        std::vector<std::string>{"SRLScopeTagSet only supports up to 4 tags, but received 5.",
                                 "Scope tag must not be nil!",
                                 "Tags' index out of bounds or nil (2 >= 4).",
                                 "Tags' index out of bounds or nil (4 >= 4)."});

  CHECK(SRLScopeTagSetMakeArray(ab) == std::vector<std::shared_ptr<Object>>{a, b});
  // Retained tags outlive the caller's references until released.
  auto temporary = MakeTag("t");
  const std::weak_ptr<Object> weak = temporary;
  SRLScopeTagSetRefs refs =
      SRLScopeTagSetRetainRefs(KVTx_SRLScopeTagSetCreateWithOneTag(temporary.get()));
  // From here the retained refs alone can keep the tag alive, which the weak pointer observes
  // without owning it.
  temporary.reset();
  CHECK(!weak.expired());
  SRLScopeTagSetReleaseRefs(refs);
  CHECK(weak.expired());
}

TEST_CASE("masking narrows a tag set to the implementation's scope") {
  platform::oslog::ScopedCapture log;
  const auto account = MakeTag("account"), session = MakeTag("session");
  const SRLScopeTagSet both = SRLScopeTagSetCreateWithTwoTags(account.get(), session.get());
  const SRLScopeType api = kSRLScopeAccount | kSRLScopeMapSession;
  struct Case {
    SRLScopeTagSet tags;
    SRLScopeType impl;
    SRLScopeTagSet want;
    const char* report;
  };
  // With both tags and an account-and-session API, a session implementation keeps just the session
  // tag. The last two rows are refused: one asks for a scope outside the API, the other supplies
  // one tag where the API names two.
  const Case cases[] = {
      {both, api, both, nullptr},
      {both, kSRLScopeMapSession, KVTx_SRLScopeTagSetCreateWithOneTag(session.get()), nullptr},
      {both, kSRLScopeAccount, KVTx_SRLScopeTagSetCreateWithOneTag(account.get()), nullptr},
      {both, kSRLScopeApp, SRLScopeTagSet{}, nullptr},
      {both, kSRLScopeNavigationServices, SRLScopeTagSet{},
       "The API scope must be a superset of the implementation's scope"},
      {KVTx_SRLScopeTagSetCreateWithOneTag(session.get()), kSRLScopeMapSession, SRLScopeTagSet{},
       "The tag set must contain all API scope tags."},
  };
  for (const Case& c : cases) {
    // Cleared for each row, or the report of one row would fail the next.
    log.clear();
    CAPTURE(c.impl);
    CHECK(SRLScopeTagSetIsEqual(SRLScopeTagSetMaskingWithScopes(c.tags, api, c.impl), c.want));
    if (c.report != nullptr) {
      CHECK(log.messages() == std::vector<std::string>{c.report});
    } else {
      CHECK_MESSAGE(log.messages().empty(), log.messages());
    }
  }
}

}  // namespace
