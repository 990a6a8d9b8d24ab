/*
 * Checks how PlacedLabelIdTracker reuses and renews placed-label ids. Ops built from a friend id
 * stand for labels with an identity, and GetNext is asked for them in turn, with identity keys off
 * and on. The relearning case fills two bundles with candidates that carry set placed ids, passes
 * them to CollectIdentityIds, and reads the outcome back through GetNext. The expected numbers
 * depend on call order, since fresh ids come from one counter per tracker.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_op_bundle.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/placed_label_id_tracker.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <doctest/doctest.h>

#include <memory>

namespace vuvizar::labeler {
namespace {

// Two ops made with the same friend id are separate objects but yield equal identity keys, so
// reuse in the tests rests on the key and not on the op's address.
dive_raved_client::LabelRenderOp FriendOp(uint64_t friend_id) {
  dive_raved_client::LabelRenderOp op;
  op.MutableExtension(interactivity_metadata)
      ->mutable_friend_label_metadata()
      ->set_friend_id(friend_id);
  return op;
}

TEST_CASE("labels with one identity keep one placed-label id; others get fresh ones") {
  LabelerOptions options;
  const dive_raved_client::LabelRenderOp a = FriendOp(5);
  const dive_raved_client::LabelRenderOp a_again = FriendOp(5);
  const dive_raved_client::LabelRenderOp b = FriendOp(6);
  SUBCASE("identity keys off: never reused") {
    PlacedLabelIdTracker ids(&options);
    CHECK(ids.GetNext(&a) == PlacedLabelId(0));
    CHECK(ids.GetNext(&a_again) == PlacedLabelId(1));
  }
  SUBCASE("identity keys on") {
    // The tracker holds a pointer to the options, so they are declared before it and outlive it.
    options.set_identity_key_mode(LabelerOptions::IDENTITY_KEY_MODE_1);
    PlacedLabelIdTracker ids(&options);
    CHECK(ids.GetNext(&a) == PlacedLabelId(0));
    CHECK(ids.GetNext(&b) == PlacedLabelId(1));
    CHECK(ids.GetNext(&a_again) == PlacedLabelId(0));
    // A null op takes the next number from the counter that GetNextUnique also uses, hence 2 here
    // and 3 on the next line. The reused id 0 just before did not advance it.
    CHECK(ids.GetNext(nullptr) == PlacedLabelId(2));
    CHECK(ids.GetNextUnique() == PlacedLabelId(3));
    CHECK(ids.GetNext(&b) == PlacedLabelId(1));
  }
}

// Both the hash map's equality and the key's must cover the text: if it were ignored, the second
// entry would be taken for a duplicate and the size would be 1.
TEST_CASE("identity keys that differ only in their text are different labels") {
  const LabelIdentityKey a{LabelIdentityKey::Domain::kTransitVehicle, 0, "a"};
  const LabelIdentityKey b{LabelIdentityKey::Domain::kTransitVehicle, 0, "b"};
  KVTx_corex::flat_hash_map<LabelIdentityKey, PlacedLabelId> ids = {{a, PlacedLabelId(1)},
                                                                    {b, PlacedLabelId(2)}};
  CHECK(ids.size() == 2);
  CHECK(ids.at(b) == PlacedLabelId(2));
}

// A shown label with an identity and a placed-label id.
class ShownCandidate final : public TestLabelCandidate {
 public:
  // The one number serves as both the candidate id and the placed-label id, so each candidate in a
  // test needs its own.
  ShownCandidate(const LabelerOptions* options, std::optional<LabelIdentityKey> key, int placed)
      : TestLabelCandidate(
            options, LabelCandidateId(placed),
            RenderOpInfo(Facts(std::make_shared<dive_raved_client::LabelRenderOp>()))),
        key_(std::move(key)), placed_(placed) {}
  PlacedLabelId GetPlacedLabelId() const override { return placed_; }
  // The pointer refers to the member, so it is valid only as long as the candidate; null means no
  // identity.
  const LabelIdentityKey* label_identity_key() const override { return key_ ? &*key_ : nullptr; }

 private:
  std::optional<LabelIdentityKey> key_;
  PlacedLabelId placed_;
};

TEST_CASE("identities relearn their ids from the bundles; the last candidate of a bundle wins") {
  LabelerOptions options;
  options.set_identity_key_mode(LabelerOptions::IDENTITY_KEY_MODE_1);
  const dive_raved_client::LabelRenderOp a = FriendOp(5);
  const dive_raved_client::LabelRenderOp b = FriendOp(6);
  const dive_raved_client::LabelRenderOp c = FriendOp(7);
  PlacedLabelIdTracker ids(&options);
  // Uses up fresh id 0, so the counter stands at 1 when c is asked for again after the relearning.
  CHECK(ids.GetNext(&c) == PlacedLabelId(0));
  LabelCandidateBundle first({}, LabelCandidateBundleId(1));
  LabelCandidateBundle second({}, LabelCandidateBundleId(2));
  first.label_candidates_list().push_back(
      std::make_unique<ShownCandidate>(&options, GetIdentityKey(a, options), 40));
  first.label_candidates_list().push_back(
      std::make_unique<ShownCandidate>(&options, GetIdentityKey(a, options), 41));
  first.label_candidates_list().push_back(
      std::make_unique<ShownCandidate>(&options, std::nullopt, 42));
  second.label_candidates_list().push_back(
      std::make_unique<ShownCandidate>(&options, GetIdentityKey(a, options), 50));
  second.label_candidates_list().push_back(
      std::make_unique<ShownCandidate>(&options, GetIdentityKey(b, options), 51));
  LabelCandidateBundle* bundles[] = {&first, &second};
  // In the first bundle 42 has no identity, 41 claims a, and 40 comes too late. In the second, 51
  // claims b and 50 loses, because a is already held from the lower bundle id.
  ids.CollectIdentityIds(bundles);
  CHECK(ids.GetNext(&a) == PlacedLabelId(41));
  CHECK(ids.GetNext(&b) == PlacedLabelId(51));
  // c is no longer on the map: a fresh id.
  CHECK(ids.GetNext(&c) == PlacedLabelId(1));
  // An empty span forgets a and its 41, but the counter goes on from 2.
  ids.CollectIdentityIds({});
  CHECK(ids.GetNext(&a) == PlacedLabelId(2));
}

}  // namespace
}  // namespace vuvizar::labeler
