/*
 * Checks how a placed label's metadata container is filled, how its identity key is chosen and how
 * an icon style's scale is read. The small helpers build a label op, wrap it in a RenderOpInfo and
 * read the resulting display name back, so that a case can state its input and expected text in a
 * line or two. Several cases change one op or options object step by step, so their checks depend
 * on the order in which they stand.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_metadata.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/dive_raved_client/render_op_metadata.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"
#include "schemas/stored_tiles/cvo_feature_metadata.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <doctest/doctest.h>

#include <memory>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;
using dive_raved_client::MetadataExtensions;
using Domain = LabelIdentityKey::Domain;

// The op is copied into the shared pointer, so a test may go on changing its own op and call this
// again for a fresh info. Only the op and the geo asset id vary; the rest are fixed fillers.
RenderOpInfo Info(const LabelRenderOp& op, std::string geo_asset_id = "") {
  return RenderOpInfo(std::make_shared<const LabelRenderOp>(op), 0, std::nullopt,
                      LabelCandidateBundleId(1), 0, LabelCandidateId(0), std::nullopt, std::nullopt,
                      RenderOpInfo::Position(), std::move(geo_asset_id), std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt);
}

// The break flag is set explicitly even when false, and an empty text still adds an element.
void AddText(dive_raved_client::LabelGroup* group, const std::string& text, bool line_break) {
  auto* e = group->add_element();
  e->set_text(text);
  e->set_line_break(line_break);
}

// The name is returned by value, so it is copied out before the local container is destroyed.
std::string LabelText(const LabelerOptions& options, const LabelRenderOp& op) {
  const auto container = FillMapsMetadataContainer(options, Info(op));
  return container->GetExtension(MetadataExtensions::interactivity_metadata).display_name();
}

TEST_CASE("the label text joins the primary and secondary groups") {
  LabelerOptions options;
  LabelRenderOp op;
  AddText(op.mutable_primary(), "A", false);
  AddText(op.mutable_secondary(), "B", false);
  CHECK(LabelText(options, op) == "A\nB");
  // With the primary text empty there is nothing to join, so no leading newline is left before
  // "B".
  op.mutable_primary()->mutable_element(0)->set_text("");
  CHECK(LabelText(options, op) == "B");
  AddText(op.mutable_primary(), "", true);  // a break without text still counts
  // One newline is the break itself, which makes the primary text non-empty; the other joins the
  // two groups.
  CHECK(LabelText(options, op) == "\n\nB");

  // Text already in the container stays.
  LabelRenderOp named = op;
  named.mutable_maps_metadata_container()
      ->MutableExtension(MetadataExtensions::interactivity_metadata)
      ->set_display_name("kept");
  CHECK(LabelText(options, named) == "kept");

  // Option 48 without interactivity metadata: no text, but the geo asset id still goes in.
  options.set_text_metadata_only_when_interactive(true);
  // This op never got interactivity metadata, whereas `named` did, so the option holds back its
  // text although both groups still have elements.
  const auto container = FillMapsMetadataContainer(options, Info(op, "asset-7"));
  const auto& metadata = container->GetExtension(MetadataExtensions::interactivity_metadata);
  // Presence is tested rather than an empty string, since a name set to "" would also read as
  // empty.
  CHECK_FALSE(metadata.has_display_name());
  CHECK(metadata.geo_asset_id() == "asset-7");
}

TEST_CASE("metadata extensions are copied, and an override op's are merged over them") {
  LabelRenderOp op, override_op;
  // The op sets cell_id and the override sets fprint, so both values survive only if the merge
  // goes field by field instead of replacing the whole message.
  op.MutableExtension(dive_raved_client::interactivity_metadata_for_label)->set_cell_id(1);
  auto* ours = op.MutableExtension(dive_raved_client::label_density_restrictions)->add_bucket();
  ours->set_bucket_id(1);
  override_op.MutableExtension(dive_raved_client::interactivity_metadata_for_label)->set_fprint(2);
  override_op.MutableExtension(dive_raved_client::label_density_restrictions)
      ->add_bucket()
      ->set_bucket_id(2);
  dive_raved_client::MapsMetadataContainer container;
  CopyExtensionsToMapsMetadataContainer(op, &override_op, container);
  const auto& metadata = container.GetExtension(MetadataExtensions::interactivity_metadata);
  CHECK(metadata.cell_id() == 1);
  CHECK(metadata.fprint() == 2);
  // Merging appends repeated fields: one bucket from the op and one from the override make two.
  CHECK(container.GetExtension(MetadataExtensions::label_density_restrictions).bucket_size() == 2);

  // Moving clears what was copied from the op.
  MoveExtensionsToMapsMetadataContainer(op);
  CHECK_FALSE(op.HasExtension(dive_raved_client::interactivity_metadata_for_label));
  // The copy above took the op as const, so its cell_id was still there to be moved. The op had no
  // container of its own until this call made one.
  CHECK(op.maps_metadata_container()
            .GetExtension(MetadataExtensions::interactivity_metadata)
            .cell_id() == 1);
}

TEST_CASE("identity keys: the first source in a fixed order") {
  LabelerOptions options;
  LabelRenderOp repeated_point;
  // With attributes 0x20 the fingerprint 77 yields no key; the same op with attributes 0 yields it
  // further down.
  repeated_point.set_attributes(0x20);
  repeated_point.mutable_point_position();
  repeated_point.MutableExtension(dive_raved_client::interactivity_metadata_for_label)
      ->set_fprint(77);
  // A repeated label has no fingerprint identity...
  CHECK_FALSE(GetIdentityKey(repeated_point, options).has_value());
  // ...but a friend comes first.
  LabelRenderOp friend_op = repeated_point;
  friend_op.MutableExtension(interactivity_metadata)
      ->mutable_friend_label_metadata()
      ->set_friend_id(5);
  CHECK(GetIdentityKey(friend_op, options) == LabelIdentityKey{Domain::kFriend, 5, ""});

  // Starts from the op without the friend, because a friend identity would win before the
  // fingerprint is reached.
  LabelRenderOp point = repeated_point;
  point.set_attributes(0);
  CHECK(GetIdentityKey(point, options) == LabelIdentityKey{Domain::kFeatureFprint, 77, ""});
  // A panorama mark that is false gives nothing and the search goes on.
  point.MutableExtension(interactivity_metadata)->set_is_pavora_point_of_view(false);
  CHECK(GetIdentityKey(point, options)->domain == Domain::kFeatureFprint);

  LabelRenderOp placemark;
  placemark.mutable_point_position();
  placemark.MutableExtension(interactivity_metadata)
      ->mutable_placemark_metadata()
      ->set_waypoint_source(3);
  CHECK_FALSE(GetIdentityKey(placemark, options).has_value());
  // The same placemark gives no key until this option is on. The options object is shared, so the
  // option stays on for the checks that follow.
  options.set_placemark_identity_keys(true);
  CHECK(GetIdentityKey(placemark, options) == LabelIdentityKey{Domain::kPlacemark, 3, ""});

  LabelRenderOp cvo;
  auto* feature =
      cvo.mutable_maps_metadata_container()->MutableExtension(vuvizar::cvo_feature_metadata);
  // This domain fills both parts of the key, the number 9 and the string "pin", where the friend,
  // fingerprint and placemark keys above leave the string empty.
  feature->set_cvo_registration_id(9);
  feature->set_identifier("pin");
  const auto cvo_key = GetIdentityKey(cvo, options);
  CHECK(cvo_key == LabelIdentityKey{Domain::kClientVectorOpFeature, 9, "pin"});
  CHECK(IsUnique(*cvo_key));
  // Labels sharing a feature fingerprint may be placed more than once, so uniqueness depends on
  // the domain and not on having an id; the walking circle below is unique with id 0.
  CHECK_FALSE(IsUnique(LabelIdentityKey{Domain::kFeatureFprint, 1, ""}));
  CHECK(IsUnique(LabelIdentityKey{Domain::kArWalkingCircle, 0, ""}));
}

TEST_CASE("icon scales: the float scale, else the integer one, else 1") {
  dive_raved_client::IconStyle style;
  CHECK(GetIconScale(style) == 1.0f);
  style.set_icon_scale(2);
  CHECK(GetIconScale(style) == 2.0f);
  // The integer scale 2 is still set here, so reading 0.5 shows that the float scale takes
  // precedence.
  style.set_icon_scale_float(0.5f);
  CHECK(GetIconScale(style) == 0.5f);
}

}  // namespace
}  // namespace vuvizar::labeler
