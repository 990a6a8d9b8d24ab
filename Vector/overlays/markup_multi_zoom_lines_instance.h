#pragma once

// kvtcore::vector::KVTMarkupMultiZoomLinesInstance: one or more host polylines drawn as styled
// map strokes: per-zoom stroke styles from a style table, simplification that follows the zoom
// a whole zoom at a time, lines simplified for one whole zoom serving the one below it too
// (LevelFor; or is done once at the maximum zoom's detail), clipping of very large lines to the
// view,
// and the revealed and consumed distances that animate a line's drawing. Made from styled
// lines with a style table (polylines on Metal), from markup polylines with draw styles, or
// from a polygon's outline.
//
// Outside [minZoom, maxZoom] (maxZoom at most 22) the overlay draws nothing and its tap item
// stops answering; back in range it draws again. Lines are clipped to the view only when at
// most a tenth of their extent is visible, and clipped again only when the view leaves the
// clipped region.
//
// Distances are in the unsimplified line's length units; the shaders get them converted to
// the simplified line, so a reveal of half the length ends at the simplified position of half
// the unsimplified length.
//
// Lines of more than kPointsSimplifiedAtOnce points in all are simplified on a background
// queue: the simplification goes there with the thresholds of the camera that asked and comes
// back with the simplified lines, which the next frame after cuts and draws. Meanwhile what
// shows stays (nothing before the first simplification), and the zoom they were made for
// counts as the instance's last zoom, so a camera that moved on asks again. Their simplifiers
// are made once for the lines: an instance that takes another's place for the same polylines
// (the shape in a new width or colour, TakeOver) simplifies with the same ones, moved only as
// far as its thresholds differ, and a simplification whose instance went stops between its
// steps.
//
// Thread safety: built on the main thread, then rendering thread only; a background
// simplification reads only what was handed to it.

#include "Vector/base/polyline_simplifier.h"
#include "Vector/overlays/markup_instance.h"
#include "Vector/overlays/markup_values.h"
#include "model/polyline/KVTPolylineDrawStyle.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KVTServerResourceSource;
class KVTLine;
class KVTMarkupLine;
class KVTModelFeatureStyle;
class KVTPolygon2D;
class KVTPolygonDrawStyle;
class KVTPolyline2D;
class KVTStyleTableBuilder;
class KVTStyleTableProtocol;

namespace platform::uikit {
class Image;
}  // namespace platform::uikit
namespace kvtcore::model {
class Stroke;
}  // namespace kvtcore::model

namespace kvtcore::vector {

class StrokeLayerGroup;

// What a multi-zoom lines instance leaves to the back end that draws it: the host's stroke
// images in its stroke cache, the breadcrumb entities, and the shader states of the entities
// that carry the revealed and consumed distances. One class per back end
// (gl_markup_multi_zoom_lines_instance.h, Metal/metal_markup_multi_zoom_lines_instance.h); the
// instance asks the one of the back end active when it builds, so that a change to one back end
// rebuilds only that one. A call covers an image, an entity or a build's breadcrumbs: the work
// per vertex stays within its back end.
//
// Thread safety: rendering thread only, as the instance.
class MultiZoomLinesBackEnd {
 public:
  using EntityPtr = KVTMarkupInstance::EntityPtr;
  // Annotates an entity in the instance's bin, keeps it and adds it to the renderer.
  using AddEntityFunction = std::function<void(const EntityPtr&)>;

  // A breadcrumb line and how it draws: its line and consumed texture keys, its width in
  // points, and the draw style it was given (null for a style table's), whose own texture state,
  // when it has one, draws in place of a stroke cache image.
  struct Breadcrumb {
    const KVTMarkupLine* line = nullptr;
    std::string texture_key;
    std::string consumed_key;
    KVTPolylineDrawStyle::StylePtr draw_style;
    float width = 0;
  };
  // Where a build's breadcrumbs draw: relative to `origin`, at the camera's zoom, `pixel` the
  // model size of a pixel at its target times its render scale, twice each when doubled.
  struct BreadcrumbPlace {
    model::Point2D origin;
    float zoom = 0;
    float pixel = 0;
    bool doubled = false;
    renderer::KVTPassID pass = 0;
  };

  virtual ~MultiZoomLinesBackEnd() = default;

  // Puts a host image into the back end's stroke cache under `name`.
  virtual void AddStrokeImage(const KVTEntityResources& resources, const std::string& name,
                              const platform::uikit::Image& image) = 0;
  // Makes the entities of the breadcrumb lines of `instance`, keeps their distance states and
  // hands them to `add` in drawing order. Nothing for a line whose texture is missing, or for
  // any without the back end's resources.
  virtual void AddBreadcrumbs(const KVTMarkupInstance& instance,
                              const std::vector<Breadcrumb>& breadcrumbs,
                              const BreadcrumbPlace& place, const KVTEntityResources& resources,
                              const AddEntityFunction& add) = 0;
  // Keeps the distance state of an entity of the instance's stroke layers, when it has one.
  virtual void KeepStrokeState(renderer::BaseEntity* entity, renderer::KVTPassID pass) = 0;
  // The bytes an entity of the instance's stroke layers sends the driver as it joins its run:
  // its vertices and indices.
  virtual size_t RunBytes(const renderer::BaseEntity& entity) const = 0;
  virtual bool HasDistanceStates() const = 0;
  // Distances along the simplified lines: revealed, consumed, and where the lines end.
  virtual void SetDistances(float revealed, float consumed, float end) = 0;
  virtual void ClearDistanceStates() = 0;
};

class KVTMarkupMultiZoomLinesInstance : public KVTMarkupInstance {
 public:
  using Lines = std::vector<std::shared_ptr<KVTLine>>;
  using StyleTablePtr = std::shared_ptr<const KVTStyleTableProtocol>;
  using ImageDictionary = std::map<std::string, std::shared_ptr<platform::uikit::Image>>;
  using FeatureStylePtr = std::shared_ptr<KVTModelFeatureStyle>;

  static constexpr float kMaxZoom = 22;
  static constexpr float kLargestZoom = std::numeric_limits<float>::max();
  // Making and moving a simplifier costs some 3 microseconds a point once its sets outgrow the
  // caches (a million-point line held the rendering thread 2.9 s in its first frame); a frame's
  // rebuild budget of points is simplified where the frame runs, more in the background.
  static constexpr size_t kPointsSimplifiedAtOnce = kMarkupPointsSimplifiedAtOnce;

  // Lines with their own styles; scale mode 1.
  KVTMarkupMultiZoomLinesInstance(const Lines& lines, StyleTablePtr style_table,
                                  std::shared_ptr<KVTServerResourceSource> resource_manager,
                                  uint64_t item_id, std::shared_ptr<KVTMarkupTapItem> tap_item,
                                  uint32_t priority, bool auto_simplify, float min_zoom,
                                  float max_zoom);
  // Polylines with draw styles, turned into inline styles per zoom.
  KVTMarkupMultiZoomLinesInstance(const std::vector<MarkupPolyline>& polylines,
                                  StyleTablePtr global_style_table, bool ignore_style_z,
                                  int32_t scale_mode,
                                  std::shared_ptr<KVTServerResourceSource> resource_manager,
                                  uint64_t item_id, std::shared_ptr<KVTMarkupTapItem> tap_item,
                                  uint32_t priority, float min_zoom, float max_zoom);
  // A polygon's outline in its stroke style (none without one).
  KVTMarkupMultiZoomLinesInstance(const std::shared_ptr<KVTPolygon2D>& polygon,
                                  const std::shared_ptr<const KVTPolygonDrawStyle>& style,
                                  int32_t scale_mode,
                                  std::shared_ptr<KVTServerResourceSource> resource_manager,
                                  uint64_t item_id, std::shared_ptr<KVTMarkupTapItem> tap_item,
                                  uint32_t priority, float min_zoom, float max_zoom);

  void UpdateEntities(float zoom, const CameraPtr& camera, renderer::EntityRenderer* renderer,
                      const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                      renderer::Behavior* behavior, renderer::KVTPassID pass, bool force) override;
  void UpdateTransform(const CameraPtr& camera) override;
  bool NeedsUpdate(bool zoomChanged, bool force, const CameraPtr& camera) const override;
  // Takes the simplifiers of lines simplified in the background, for its own lines if they are
  // the same polylines.
  void TakeOver(KVTMarkupInstance& replaced) override;
  void BehaviorRemoveEntities(renderer::Behavior* behavior,
                              renderer::EntityRenderer* renderer) override;
  void SetConsumedDistance(float distance) override;
  void SetConsumedPercent(float percent) override;
  void SetRevealedDistance(float distance) override;
  void SetRevealedPercent(float percent) override;
  bool HasCreatedEntities() const override { return entities_created_; }
  float GetConsumedDistance() const override { return consumed_distance_; }
  float GetRevealedDistance() const override { return revealed_distance_; }

  void SetStrokeImages(std::shared_ptr<const ImageDictionary> images);

  float min_zoom() const { return min_zoom_; }
  float max_zoom() const { return max_zoom_; }
  bool auto_simplify() const { return auto_simplify_; }
  float total_distance() const { return total_distance_; }
  float current_total_distance() const { return current_total_distance_; }
  float shader_revealed_distance() const { return shader_revealed_distance_; }
  float shader_consumed_distance() const { return shader_consumed_distance_; }
  const std::vector<std::shared_ptr<KVTMarkupLine>>& stroke_lines() const { return stroke_lines_; }
  const std::vector<std::shared_ptr<KVTMarkupLine>>& breadcrumb_lines() const {
    return breadcrumb_lines_;
  }
  const model::Point2D& origin() const { return origin_; }
  // The style table its lines draw with: lines of one draw style (a polygon's outline) share it
  // with every other instance of an equal draw style.
  const StyleTablePtr& style_table() const { return style_table_; }
  const model::Rectangle2D& bounds() const { return bounds_; }
  // The simplified polylines of the last pass, with their distances (not the indices and span
  // ids they were cut by).
  const std::vector<PolylineSimplifier::SimplifyResult>& simplified() const { return simplified_; }
  // The distance along the simplified lines of a distance along the unsimplified ones;
  // distances beyond the end come back unchanged.
  float CurrentDistanceForOriginalDistance(float distance) const;
  // How many simplifiers instances have made in this process: a simplifier costs some
  // microseconds a point, and tests count that a shape drawn again makes none.
  static uint64_t SimplifiersMade();

 protected:
  ~KVTMarkupMultiZoomLinesInstance() override;

  virtual void CreateEntities(const CameraPtr& camera, renderer::EntityRenderer* renderer,
                              const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                              renderer::Behavior* behavior, renderer::KVTPassID pass);
  virtual void AddEntities(const CameraPtr& camera, renderer::EntityRenderer* renderer,
                           const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                           renderer::Behavior* behavior, renderer::KVTPassID pass);

  const model::Point2D& instance_origin() const { return origin_; }
  // Has the entities built again at the next update, whatever else asks (a large fill made off
  // the rendering thread has come, and goes under the outline).
  void AskRebuild() { rebuild_asked_ = true; }

 private:
  struct StyleSpan {
    KVTPolylineDrawStyle::StylePtr draw_style;
    FeatureStylePtr style;
    FeatureStylePtr consumed_style;
  };
  struct SimplifierSource {
    std::shared_ptr<KVTLine> line;                  // the source line of the simplifier's polyline
    std::shared_ptr<const KVTPolyline2D> polyline;  // what the simplifier is made from
    float width = 0;
    uint32_t start_cap = 0;
    uint32_t end_cap = 0;
    std::map<int, uint32_t> span_map;
    std::set<int> fixed;
    // The spans as the simplifier knows them: each id by its order of first appearance, so
    // that the simplifier of a line serves instances that style it otherwise; and the id of
    // each order.
    std::map<int, uint32_t> simplifier_spans;
    std::vector<uint32_t> span_ids;
  };

  static uint64_t NewSerial();
  void Initialize();
  void CreateSimplifiersFromLines();
  void GenerateLinesAndStyleTable(const std::vector<MarkupPolyline>& polylines,
                                  const StyleTablePtr& global_style_table);
  // One zoom's stroke of a draw style: its colour (white for a tinted texture without one),
  // its width (extruded by zoom in scale mode 1) in eighths of a pixel, its texture.
  model::Stroke StrokeForDrawStyle(const KVTPolylineDrawStyle& style, int32_t scale_mode,
                                   int zoom) const;
  uint32_t AddStyleSpan(const KVTPolylineDrawStyle::StylePtr& draw_style,
                        ::KVTStyleTableBuilder& builder);
  // The one draw style of `polylines` (without a style list), or null.
  static KVTPolylineDrawStyle::StylePtr SoleDrawStyle(const std::vector<MarkupPolyline>& polylines);
  // The span and style table another live instance built for an equal sole draw style in the
  // same scale mode and tinting; false when there is none. Takes this instance's in their place
  // otherwise (ShareStyle).
  bool TakeSharedStyle(const KVTPolylineDrawStyle::StylePtr& draw_style);
  void ShareStyle();
  using StyleSpans = std::map<uint32_t, StyleSpan>;
  using MarkupLines = std::vector<std::shared_ptr<KVTMarkupLine>>;
  // What cutting lines reads of the instance: the styles of its spans (a copy of its own for a
  // background queue), and whether a texture takes the stroke's colour.
  struct LineStyles {
    const StyleSpans* spans = nullptr;
    bool tint = false;
  };
  // The stroke and breadcrumb lines of `points`, a piece for each span, appended to `strokes`
  // and `breadcrumbs`; `whole`, when given, is a polyline of exactly `points`, which a piece of
  // all of them takes rather than a copy.
  static void CreateLines(const LineStyles& styles, const std::vector<model::Point2D>& points,
                          const std::map<int, uint32_t>& span_map, float starting_distance,
                          float clip_offset, float unclipped_total, uint32_t start_cap,
                          uint32_t end_cap, bool loop, const KVTLine* line,
                          const std::shared_ptr<KVTPolyline2D>& whole, MarkupLines& strokes,
                          MarkupLines& breadcrumbs);
  // The same, appended to the instance's own lines.
  void CreateLines(const std::vector<model::Point2D>& points,
                   const std::map<int, uint32_t>& span_map, float starting_distance,
                   float clip_offset, float unclipped_total, uint32_t start_cap, uint32_t end_cap,
                   bool loop, const KVTLine* line,
                   const std::shared_ptr<KVTPolyline2D>& whole = nullptr);
  // The region the lines are clipped to for the camera (invalid when they are not) and the
  // clip rectangles of the two world copies; whether they are clipped.
  bool ClippingBoundsFor(const CameraPtr& camera, model::Rectangle2D* clip_rect,
                         model::Rectangle2D* clip_a, model::Rectangle2D* clip_b) const;
  bool SetClippingBounds(const CameraPtr& camera, model::Rectangle2D* clip_a,
                         model::Rectangle2D* clip_b);
  bool NeedsClippingUpdate(const CameraPtr& camera) const;

  using Simplifiers = std::vector<std::optional<PolylineSimplifier>>;
  struct Thresholds {
    double point = 0;
    double span = 0;
  };
  // The lines simplified to a camera's thresholds, with their distances along; `changed`
  // whether any line simplified otherwise than before.
  struct Simplified {
    bool changed = false;
    std::vector<PolylineSimplifier::SimplifyResult> results;
    std::vector<std::vector<float>> distances;
  };
  // The lines cut from simplified ones, as the instance keeps them for its entities.
  struct Cut {
    MarkupLines stroke_lines;
    MarkupLines breadcrumb_lines;
    std::vector<PolylineSimplifier::SimplifyResult> simplified;
    std::vector<std::vector<float>> simplified_distances;
    double total = 0;
  };
  struct BackgroundSimplification;
  struct SharedSimplifiers;

  // The whole zoom lines simplifying with the zoom simplify for at `zoom`: its own
  // (internal::GetSimplificationLevel), or the one above it while the entities show lines
  // simplified for that one. Finer than the zoom asks, they serve it: a pinch out across a
  // whole zoom, or to and fro across one, rebuilds nothing.
  float LevelFor(float zoom) const;
  // Each simplifier's thresholds for the camera: for LevelFor(zoom) when the lines simplify
  // with the zoom, at the maximum zoom otherwise.
  std::vector<Thresholds> ThresholdsFor(const CameraPtr& camera, float zoom) const;
  // Simplifier i of `simplifiers`, made from `sources[i]` first if it is not there.
  static PolylineSimplifier& SimplifierOf(const std::vector<SimplifierSource>& sources,
                                          Simplifiers& simplifiers, size_t i);
  // Moves every simplifier to its thresholds and collects the lines; without `keep` each is
  // dropped once its line is collected. Touches nothing of an instance: it runs on the
  // rendering thread and on a background queue alike. Stops before the next line once
  // `cancelled` is set, the lines it has not reached left out.
  static Simplified Simplify(const std::vector<SimplifierSource>& sources, Simplifiers& simplifiers,
                             const std::vector<Thresholds>& thresholds, bool keep,
                             const std::atomic<bool>* cancelled = nullptr);
  // Moves every simplifier to the camera's thresholds; whether any line simplifies otherwise.
  bool MoveSimplifiers(const CameraPtr& camera, float zoom);
  // Simplifier i, made from its source first if it is not kept.
  PolylineSimplifier& SimplifierAt(size_t i);
  // Adds a simplifier of `source`'s polyline: kept when the lines simplify with the zoom, made
  // again when needed otherwise.
  void AddSimplifier(SimplifierSource source);
  // The points of every source polyline.
  size_t SourcePoints() const;
  // The simplifiers of the lines simplified in the background: those of the instance this one
  // took the place of when they are of the same polylines, else new ones.
  std::shared_ptr<SharedSimplifiers> TakeOrMakeSharedSimplifiers();
  bool SimplifiesInBackground() const { return SourcePoints() > kPointsSimplifiedAtOnce; }
  void UpdateSimplifiers(const CameraPtr& camera, float zoom, bool clipping,
                         const model::Rectangle2D& clip_a, const model::Rectangle2D& clip_b);
  // The stroke and breadcrumb lines of simplified lines, clipped to `clip_a` (and `clip_b`
  // when doubled) when `clipping`. Reads nothing of an instance, as Simplify.
  static Cut CutLines(const std::vector<SimplifierSource>& sources, const LineStyles& styles,
                      Simplified simplified, bool doubled, bool clipping,
                      const model::Rectangle2D& clip_a, const model::Rectangle2D& clip_b);
  void TakeCut(Cut cut);
  // A rebuild of lines that simplify in the background: starts their simplification for the
  // camera, where their lines are cut again and their stroke group built unless only the zoom
  // asked and they simplify as before; or takes one that ended, its entities added. False
  // while one is under way: what shows stays.
  bool RebuildFromBackground(const CameraPtr& camera, float zoom,
                             renderer::EntityRenderer* renderer,
                             const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                             renderer::Behavior* behavior, renderer::KVTPassID pass);
  void FixPolygonLoopingForGL();
  void AddStrokeEntities(renderer::EntityRenderer* renderer, Bin* bin, renderer::Behavior* behavior,
                         renderer::KVTPassID pass);
  void AddBreadcrumbEntities(const CameraPtr& camera, renderer::EntityRenderer* renderer,
                             const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                             renderer::Behavior* behavior, renderer::KVTPassID pass);
  // The texture keys, draw style and width (points) of a breadcrumb line: from the span whose
  // style is the line's, else from the line's master stroke. False without a texture.
  bool BreadcrumbTexture(const KVTMarkupLine& line, MultiZoomLinesBackEnd::Breadcrumb* look) const;
  void UpdateShaderDistances();
  // The part of the back end the instance builds for (metal_active_), made on first use.
  MultiZoomLinesBackEnd& BackEnd();
  void SetTapItemEnabled(bool enabled);
  static bool ZoomInRange(float zoom, float min_zoom, float max_zoom) {
    return zoom >= min_zoom && zoom <= max_zoom;
  }

  Lines lines_;
  std::vector<std::shared_ptr<KVTMarkupLine>> stroke_lines_;
  std::vector<std::shared_ptr<KVTMarkupLine>> breadcrumb_lines_;
  StyleTablePtr style_table_;
  const std::shared_ptr<KVTServerResourceSource> resource_manager_;
  model::Point2D origin_;
  model::Rectangle2D bounds_;
  KVTx_base::reffed_ptr<StrokeLayerGroup> stroke_group_;
  // Whether the stroke group has nothing to fetch, its entities are in the renderer and it
  // animates nothing: it then changes only by this instance's hand (a new group, or none), and
  // frames need not ask it. Asking reaches each shape's group and layers, cold memory at every
  // frame of a map of a thousand shapes.
  mutable bool strokes_settled_ = false;
  float last_zoom_ = -1;
  model::Rectangle2D clip_rect_ = model::Rectangle2D::InvalidRectangle();
  bool ignore_style_z_ = false;
  bool tint_texture_with_color_ = false;
  std::vector<SimplifierSource> sources_;
  // One per source; lines simplified once, at the maximum zoom's detail, keep theirs only while
  // they are rebuilt: a polygon's outline is simplified again only when it is clipped anew.
  // Lines simplified in the background keep theirs in shared_simplifiers_ instead, and these
  // stay empty.
  Simplifiers simplifiers_;
  std::shared_ptr<SharedSimplifiers> shared_simplifiers_;
  // The shared simplifiers of the instance this one took the place of, until its first
  // simplification tells whether they are of its lines.
  std::shared_ptr<SharedSimplifiers> inherited_simplifiers_;
  // Tells this instance's simplifications from another's on shared simplifiers.
  const uint64_t serial_ = NewSerial();
  std::vector<PolylineSimplifier::SimplifyResult> simplified_;
  std::vector<std::vector<float>> simplified_distances_;
  float total_distance_ = 0;
  float current_total_distance_ = 0;
  StyleSpans style_spans_;
  // Each keeps the distance states of the entities its back end made.
  std::unique_ptr<MultiZoomLinesBackEnd> gl_back_end_;
  std::unique_ptr<MultiZoomLinesBackEnd> metal_back_end_;
  float shader_consumed_distance_ = 0;
  float shader_revealed_distance_ = 0;
  bool auto_simplify_ = true;
  float min_zoom_ = 0;
  float max_zoom_ = kMaxZoom;
  std::shared_ptr<KVTPolygon2D> polygon_;
  std::shared_ptr<const ImageDictionary> stroke_images_;
  bool images_added_ = false;
  float consumed_distance_ = 0;
  float revealed_distance_ = 0;
  bool entities_created_ = false;
  bool metal_active_ = false;
  // The simplifiers moved to a zoom whose lines the entities do not show yet: a rebuild waits
  // its turn.
  bool simplifiers_ahead_ = false;
  // What the zoom rebuild waiting for its entities spent of the budget.
  size_t zoom_rebuild_spent_ = 0;
  // The whole zoom the lines the entities show were simplified for (LevelFor); 0 before the
  // first simplification.
  float shown_level_ = 0;
  // The simplification under way on a background queue, or ended and not yet drawn; it holds
  // the simplifiers meanwhile.
  std::shared_ptr<BackgroundSimplification> background_;
  // The stroke group built in the background for the lines, which the next CreateEntities
  // takes rather than building one.
  KVTx_base::reffed_ptr<StrokeLayerGroup> built_group_;
  bool rebuild_asked_ = false;
};

}  // namespace kvtcore::vector
