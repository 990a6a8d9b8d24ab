/*
 * Turns decoded line and label operations of a tile, and polylines supplied by the client, into
 * shared feature objects. The factories gather what they decode into a Fields value and move it
 * into a constructor, after which geometry, style inputs and attributes of the line stay fixed.
 * Wire data passes through a KVTWireContext, which supplies the style table, the tile coordinates
 * and the render-op infos; client lines take their info from a mutex-guarded table in this process
 * instead. The few setters on finished objects take no lock, so they belong before an object is
 * shared between threads.
 */
#include "Vector/tiles/KVTLine.h"

#include "Vector/tiles/feature_extensions.h"
#include "model/geometry/zoom_range.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/tile/label_unpacking.h"
#include "platform/foundation/mutex.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <algorithm>
#include <map>
#include <optional>

namespace kvt_line {

using TileExtensions = KVTx_LQVCClientVectorTileExtensionsRoot;
using LegendExtensions = KVTx_LQVCLegendNamedStyleClientExtensionsRoot;

// Label position anchors the labeler knows; anything else places the label in the middle.
constexpr int64_t kAnchorMiddle = 1;
constexpr int64_t kAnchorBeginning = 2;
constexpr int64_t kAnchorEnd = 3;
// Wire attribute values of a label operation.
constexpr int32_t kWireHideWhenTilted = 4;
// The same number means different things on the two sides: 8 here is "do not flip", while 8 in the
// model (1 << 3) is "hide when tilted". Wire attributes therefore have to be translated bit by bit
// and never copied across.
constexpr int32_t kWireDoNotFlip = 8;
// A maximum zoom of -1 means none; the labeler reads none as the deepest zoom.
constexpr float kNoMaximumZoom = 30;

}  // namespace kvt_line

// Each class object holds the address of its parent's, which forms the chain KVTMarkupLine or
// KVTLineLabel, then KVTLine, then Object. constinit makes the compiler reject an initializer that
// would have to run at startup, so the chain is complete before any dynamic initialization uses
// it.
constinit const platform::foundation::ObjectClass KVTLine::kClass{
    "KVTLine", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTMarkupLine::kClass{"KVTMarkupLine",
                                                                        &KVTLine::kClass};
constinit const platform::foundation::ObjectClass KVTLineLabel::kClass{"KVTLineLabel",
                                                                       &KVTLine::kClass};

// std::make_shared needs a public constructor; the Private tag, a protected type, marks this one
// as meant for the factories here and in the subclasses. Every owning field is moved out once, so
// fields holds nothing useful afterwards.
KVTLine::KVTLine(Private, Fields fields)
    : KVTModelFeatureBase(std::move(fields.renderOpInfo), std::move(fields.style)),
      rank_(fields.rank), shift_(fields.shift), attributes_(fields.attributes),
      startCap_(fields.startCap), endCap_(fields.endCap), jointShape_(fields.jointShape),
      batchLoggingInstruction_(std::move(fields.batchLoggingInstruction)),
      lines_(std::move(fields.lines)),
      imageryCoverageMetadata_(std::move(fields.imageryCoverageMetadata)) {}

KVTLine::~KVTLine() = default;

std::shared_ptr<KVTLine> KVTLine::initWithRenderOpInfo(
    std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, KVTPolylines lines, uint32_t startCap,
    uint32_t endCap, int32_t jointShape, KVTModelFeatureStylePtr style, int16_t rank, float shift,
    const void*, int32_t attributes, ZRCRef<ZIDImageryCoverageMetadata> imageryCoverageMetadata,
    ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction) {
  return std::make_shared<KVTLine>(
      Private{}, Fields{std::move(renderOpInfo), std::move(lines), startCap, endCap, jointShape,
                        std::move(style), rank, shift, attributes,
                        std::move(imageryCoverageMetadata), std::move(batchLoggingInstruction)});
}

std::shared_ptr<KVTLine>
KVTLine::initWithRenderOpInfo(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                              KVTPolylines lines, KVTModelFeatureStylePtr style, int16_t rank,
                              float shift, int32_t attributes) {
  return initWithRenderOpInfo(std::move(renderOpInfo), std::move(lines), 0, 0, 0, std::move(style),
                              rank, shift, nullptr, attributes, nullptr, nullptr);
}

std::shared_ptr<const KVTRenderOpInfo>
KVTLine::unpackedRenderOpInfoWithProto(const KVTx_LQVCLineRenderOp& op,
                                       const KVTWireContext& context) {
  return context.renderOpInfoFromProtoRenderOp(op);
}

KVTModelFeatureStylePtr KVTLine::unpackedStyleWithProto(const KVTx_LQVCLineRenderOp& op,
                                                        const KVTWireContext& context) {
  return kvtcore::model::UnpackStyleWithProtoRenderOp(
      op, kvt_line::LegendExtensions::legendNamedStyleForLine(), context.styleTable().get());
}

std::unique_ptr<KVTPolylines> KVTLine::unpackedPolylinesWithProto(const KVTx_LQVCLineRenderOp& op,
                                                                  const KVTWireContext& context) {
  const std::string_view data = op.vertexData();
  if (data.empty()) return nullptr;
  // An empty span stands for an operation without breaks. Otherwise it views the operation's own
  // array in place, so it is good only while op keeps that array. Its length counts integers, not
  // bytes, unlike the size passed with the vertex data.
  std::span<const int32_t> breaks;
  if (const KVTx_ZRCInt32Array* array = op.vertexBreakArray();
      array != nullptr && array->count() > 0) {
    breaks = std::span(reinterpret_cast<const int32_t*>(array->rawValues()), array->count());
  }
  // Operations of client vector data carry world-based vertices and no tile.
  if (context.tileCoords() == nullptr || context.hasWorldBasedCoordinates()) {
    return std::make_unique<KVTPolylines>(
        KVTPolyline2D::unpacked2DWithLatLngVertexData(data.data(), data.size(), breaks, context));
  }
  // Reached only when the context has tile coordinates and does not flag world-based ones. The
  // flag wins over the tile: a context that has both is decoded as latitude and longitude above.
  return std::make_unique<KVTPolylines>(
      KVTPolyline2D::unpacked2DWithVertexData(data.data(), data.size(), breaks, context));
}

// Assigns *outAttributes instead of or-ing into it, so bits the caller had set before are lost;
// further attributes must be added after this call. The pointer must not be null.
ZRCRef<ZIDImageryCoverageMetadata> KVTLine::unpackImageryMetadata(const KVTx_LQVCLineRenderOp& op,
                                                                  int32_t* outAttributes) {
  auto metadata = KVTFeatureMessageExtension<ZIDImageryCoverageMetadata>(
      op, kvt_line::TileExtensions::imageryMetadataForLine());
  *outAttributes = metadata != nullptr ? kKVTLineAttributeImageryCoverage : 0;
  return metadata;
}

std::shared_ptr<KVTLine> KVTLine::unpackedLineWithProto(const KVTx_LQVCLineRenderOp& op,
                                                        const KVTWireContext& context) {
  // Geometry comes first because its absence ends the work before style, metadata or render-op
  // info are looked up.
  std::unique_ptr<KVTPolylines> lines = unpackedPolylinesWithProto(op, context);
  if (lines == nullptr) return nullptr;
  int32_t attributes = 0;
  // Has to be its own statement before the factory call. Function arguments are evaluated in no
  // fixed order, so if this call stood among them, attributes could be read as 0 before the
  // imagery bit was set.
  auto imagery = unpackImageryMetadata(op, &attributes);
  // The tile's own line attributes are not carried over: they mean nothing to drawing here.
  return initWithRenderOpInfo(
      unpackedRenderOpInfoWithProto(op, context), std::move(*lines),
      static_cast<uint32_t>(op.startCap()), static_cast<uint32_t>(op.endCap()),
      static_cast<int32_t>(op.jointShape()), unpackedStyleWithProto(op, context), 0, 0.0f, nullptr,
      attributes, std::move(imagery),
      KVTFeatureMessageExtension<KVTx_LQVCBatchLoggingInstruction>(
          op, kvt_line::TileExtensions::batchLoggingInstructionForLine()));
}

// Tests the attribute bit and not the metadata pointer, so attributes handed straight to
// initWithRenderOpInfo count too. The two sources are independent: imagery alone gives 1, a
// restyle alone 2, both 3. Markup lines leave their attributes at 0, so only the restyle can make
// them clickable.
uint64_t KVTLine::clickability() const {
  return ((attributes_ & kKVTLineAttributeImageryCoverage) != 0 ? kKVTFeatureClickableByData : 0) |
         (overriddenStyleIsClickable_ ? kKVTFeatureClickableByOverride : 0);
}

// The pointer is borrowed: the line keeps the reference, so it must outlive the use. Null when the
// line was made without an instruction.
KVTx_LQVCBatchLoggingInstruction* KVTLine::batchLoggingInstruction() const {
  return batchLoggingInstruction_.get();
}

std::string KVTLine::description() const {
  return "<" + std::string(className()) + "[" + platform::foundation::PointerString(this) + "]>";
}

// --- KVTMarkupLine

namespace {

// The render-op info of client lines of one z grade and z within it. The infos are immutable and
// a host's lines share a few orders, so lines of an order share one info rather than each
// holding its own; an order no line holds any more is forgotten when the table grows.
KVTRenderOpInfoPtr MarkupRenderOpInfo(int32_t z_grade, uint32_t z_within) {
  // Guards both the table and prune_at, and is held through the whole lookup and creation, so two
  // threads asking for the same order cannot each make an info.
  static platform::foundation::Mutex mutex;
  // Allocated once and never deleted, so no destructor runs at exit while another thread may still
  // be making lines. The weak pointers let an info die with its last line.
  static auto* const infos =
      new std::map<std::pair<int32_t, uint32_t>, std::weak_ptr<const KVTRenderOpInfo>>();
  static size_t prune_at = 64;
  platform::foundation::MutexLock lock(mutex);
  // Indexing inserts an empty weak pointer for a new order, which then fails to lock just as an
  // expired one does, so both cases go on to creation below.
  std::weak_ptr<const KVTRenderOpInfo>& kept = (*infos)[{z_grade, z_within}];
  if (KVTRenderOpInfoPtr info = kept.lock()) return info;
  // All arguments except the two key parts are constant, which is what makes sharing by key
  // correct. An argument that varied between lines would have to join the key.
  KVTRenderOpInfoPtr info = KVTRenderOpInfo::initWithFeatureMetadata(
      nullptr, nullptr, std::nullopt, z_grade, z_within, 0, 0, nullptr);
  // Must come before the sweep: until it is stored, this entry counts as expired and would be
  // erased with the dead ones.
  kept = info;
  // Runs only after a new info is made, and the limit follows the survivors so that sweeps stay
  // rare. With 64 entries of which 40 are live, 40 remain and the next sweep waits for 80; with 10
  // live, the limit stays at 64.
  if (infos->size() >= prune_at) {
    std::erase_if(*infos, [](const auto& entry) { return entry.second.expired(); });
    prune_at = std::max<size_t>(64, infos->size() * 2);
  }
  return info;
}

}  // namespace

KVTMarkupLine::KVTMarkupLine(Private, Fields fields, Settings settings)
    : KVTLine(Private{}, std::move(fields)), settings_(std::move(settings)) {}

std::shared_ptr<KVTMarkupLine>
KVTMarkupLine::initWithPolyline(std::shared_ptr<KVTPolyline2D> polyline,
                                KVTModelFeatureStylePtr style, Settings settings) {
  if (polyline == nullptr) return nullptr;
  Fields fields;
  // The z order is fixed here from the settings, and so are the caps and joint below. The setters
  // of the finished line change its settings only and do not reach these base fields.
  fields.renderOpInfo = MarkupRenderOpInfo(settings.zGrade, settings.zWithinInstance);
  fields.lines.push_back(std::move(polyline));
  fields.startCap = settings.startCap;
  fields.endCap = settings.endCap;
  fields.jointShape = settings.jointShape;
  fields.style = std::move(style);
  fields.rank = 1;
  // settings is moved last, since the lines above still read from it.
  return std::make_shared<KVTMarkupLine>(Private{}, std::move(fields), std::move(settings));
}

std::shared_ptr<KVTMarkupLine> KVTMarkupLine::strokeMarkupLineWithPolyline(
    std::shared_ptr<KVTPolyline2D> polyline, KVTModelFeatureStylePtr style,
    KVTModelFeatureStylePtr consumedStyle, uint32_t startCap, uint32_t endCap, int32_t jointShape,
    uint32_t zWithinInstance, float startingDistance, float clipOffset,
    float unclippedTotalDistance, std::string consumedTextureKey, bool tintTextureWithColor,
    bool connectToPrevious, bool loopIfStartAndEndMatch, int32_t zGrade) {
  // Settings is filled by position, so this list must follow its declaration order. The three
  // distances are all floats and the flags all bools; swapping two of them would still compile.
  // The literal false before zGrade is the breadcrumb flag.
  return initWithPolyline(
      std::move(polyline), std::move(style),
      Settings{std::move(consumedStyle), startCap, endCap, jointShape, zWithinInstance,
               startingDistance, clipOffset, unclippedTotalDistance, std::move(consumedTextureKey),
               tintTextureWithColor, connectToPrevious, loopIfStartAndEndMatch, false, zGrade});
}

std::shared_ptr<KVTMarkupLine> KVTMarkupLine::breadcrumbMarkupLineWithPolyline(
    std::shared_ptr<KVTPolyline2D> polyline, KVTModelFeatureStylePtr style,
    uint32_t zWithinInstance, float startingDistance, float clipOffset,
    float unclippedTotalDistance, std::string consumedTextureKey, int32_t zGrade) {
  // By position again: the two zeros after the null style are the caps, the third the joint; the
  // flags after the texture key are tint, connect, loop and breadcrumb.
  return initWithPolyline(std::move(polyline), std::move(style),
                          Settings{nullptr, 0, 0, 0, zWithinInstance, startingDistance, clipOffset,
                                   unclippedTotalDistance, std::move(consumedTextureKey), false,
                                   false, false, true, zGrade});
}

// --- KVTLineLabel

KVTLineLabel::KVTLineLabel(Private, Fields fields,
                           std::vector<kvtcore::model::LabelGroup> labelGroups,
                           KVTLineLabelAnchor anchor, float minZoomLevel, float maxZoomLevel,
                           ZRCRef<KVTx_LQVCLabelRenderOp> renderOpProto,
                           ZRCRef<KVTx_LQVAccessibilityMetadata> accessibilityMetadata)
    : KVTLine(Private{}, std::move(fields)), labelGroups_(std::move(labelGroups)),
      minZoomLevel_(minZoomLevel), maxZoomLevel_(maxZoomLevel), anchor_(anchor),
      renderOpProto_(std::move(renderOpProto)),
      accessibilityMetadata_(std::move(accessibilityMetadata)) {}

KVTLineLabel::~KVTLineLabel() = default;

std::shared_ptr<KVTLineLabel> KVTLineLabel::initWithRenderOpInfo(
    std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, KVTPolylines lines,
    std::vector<kvtcore::model::LabelGroup>& labelGroups, KVTModelFeatureStylePtr style,
    int16_t rank, float shift, KVTLineLabelAnchor anchor, float minTileZoom, float maxTileZoom,
    int32_t attributes, ZRCRef<KVTx_LQVCLabelRenderOp> renderOpProto,
    ZRCRef<KVTx_LQVAccessibilityMetadata> accessibilityMetadata) {
  Fields fields;
  fields.renderOpInfo = std::move(renderOpInfo);
  fields.lines = std::move(lines);
  fields.style = std::move(style);
  fields.rank = rank;
  fields.shift = shift;
  fields.attributes = attributes;
  std::vector<kvtcore::model::LabelGroup> groups;
  groups.swap(labelGroups);
  // Only a maximum of exactly -1 becomes 30; 17.5, for example, is kept. The minimum is stored as
  // given, and setMaxZoomLevel does no such mapping later.
  return std::make_shared<KVTLineLabel>(Private{}, std::move(fields), std::move(groups), anchor,
                                        minTileZoom,
                                        maxTileZoom == -1 ? kvt_line::kNoMaximumZoom : maxTileZoom,
                                        std::move(renderOpProto), std::move(accessibilityMetadata));
}

std::shared_ptr<KVTLineLabel> KVTLineLabel::unpackedLabelWithProto(const KVTx_LQVCLabelRenderOp& op,
                                                                   const KVTWireContext& context) {
  auto renderOpInfo = context.renderOpInfoFromProtoRenderOp(op);
  // The operation must have a line position, as the pointer is used at once. Empty vertex data
  // does not stop the label, unlike for a line.
  const KVTx_LQVCPolylineLabelPosition* position = op.linePosition();
  const std::string_view data = position->vertexData();
  KVTPolylines lines{KVTPolyline2D::unpacked2DWithVertexData(data.data(), data.size(), context)};

  KVTLineLabelAnchor anchor = kvt_line::kAnchorMiddle;
  // Wire values 2 and 3 pass through unchanged; 1, 0 or an unknown 7 all end as 1, the middle.
  const auto wireAnchor = static_cast<int64_t>(position->anchor());
  if (wireAnchor == kvt_line::kAnchorBeginning || wireAnchor == kvt_line::kAnchorEnd) {
    anchor = wireAnchor;
  }
  auto style = kvtcore::model::UnpackStyleWithProtoRenderOp(
      op, kvt_line::LegendExtensions::legendNamedStyleForLabel(), context.styleTable().get());
  std::vector<kvtcore::model::LabelGroup> groups;
  // Only the primary group is read. Without one the list stays empty and the label is still made.
  // The group is built with style, so style may be moved away only after this.
  if (const KVTx_LQVCLabelGroup* primary = op.primary()) {
    groups.push_back(kvtcore::model::MakeLabelGroupWithLabelGroup(
        *primary, context, style, KVTModelFeatureStyle::invalidStyle(),
        KVTModelFeatureStyle::invalidStyle(), kvtcore::model::Alignment::FullAlignment{}));
  }
  const auto rank = static_cast<int16_t>(kvtcore::model::ValidatedModelRank(op.rank(), context));
  // Translates wire bits to model bits: 4 becomes 1 << 3 and 8 becomes 1 << 28, so a wire value of
  // 12 gives 268435464. Other wire bits are dropped.
  int32_t attributes = 0;
  if ((op.attributes() & kvt_line::kWireHideWhenTilted) != 0) {
    attributes |= kKVTLineLabelAttributeHideWhenTilted;
  }
  if ((op.attributes() & kvt_line::kWireDoNotFlip) != 0) {
    attributes |= kKVTLineLabelAttributeDoNotFlip;
  }
  // Without a tile the zoom range is computed from zoom 0. Both limits read renderOpInfo, so they
  // must be computed before it is moved into the factory call.
  const int32_t tileZoom = context.tileCoords() != nullptr ? context.tileCoords()->zoom() : 0;
  const float minZoom = KVTModelMinZoomForRenderOp(tileZoom, renderOpInfo->minZoomExtra());
  const float maxZoom = KVTModelMaxZoomForRenderOp(tileZoom, renderOpInfo->maxZoomExtra());
  auto accessibility = KVTFeatureMessageExtension<KVTx_LQVAccessibilityMetadata>(
      op, kvt_line::TileExtensions::accessibilityMetadata());
  // The wire offset counts eighths: 12 gives a shift of 1.5, and the cast before the division
  // keeps the fraction. The operation itself is retained because batchLoggingInstruction() reads
  // from it later; the const_cast is needed only to hold that reference.
  return initWithRenderOpInfo(
      std::move(renderOpInfo), std::move(lines), groups, std::move(style), rank,
      static_cast<float>(position->orthogonalOffset()) / 8.0f, anchor, minZoom, maxZoom, attributes,
      ZRCRef<KVTx_LQVCLabelRenderOp>::retain(const_cast<KVTx_LQVCLabelRenderOp*>(&op)),
      std::move(accessibility));
}

// The label factory leaves the base class's instruction field null, so this override looks the
// extension up in the retained operation on each call. A label made without an operation has no
// instruction.
KVTx_LQVCBatchLoggingInstruction* KVTLineLabel::batchLoggingInstruction() const {
  if (renderOpProto_ == nullptr) return nullptr;
  return KVTFeatureMessageExtension<KVTx_LQVCBatchLoggingInstruction>(
             *renderOpProto_, kvt_line::TileExtensions::batchLoggingInstruction())
      .get();
}
