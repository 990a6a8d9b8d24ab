// Outside input at each place it enters the kit, in its worst known shape, held to a bound
// stated as a multiple of its size: processor time and peak memory growth. One row per entry
// point and shape; each row also says what must come of the input (refused, or drawn whole).
//
// Sizes count the input as the kit holds it once decoded (a vertex or point is 8 bytes). A
// row's bound is kFixedSeconds plus its per-byte time, and kFixedBytes (none for a row whose
// memory must scale with its input alone) plus its per-byte memory; builds with a sanitizer
// run slower by up to kSanitizerSlowdown and raise memory peaks with their shadow, so only time
// is held there.

#include "kit/hostile_input_test_util.h"
#include "kit/hostile_panorama_test_util.h"

namespace kvt_hostile_input_test {

using kvtcore::model::Point2D;

constexpr double kFixedSeconds = 0.5;
constexpr int64_t kFixedBytes = int64_t{32} << 20;
constexpr double kSanitizerSlowdown = 5;
// The longest the main thread may be held by one input: a frame.
constexpr double kFrame = 1.0 / 60;

namespace pano_api = geo_imagery_viewer::api;

TEST_CASE("hostile input at each entry point stays within a multiple of its size") {
  struct Row {
    std::string what;
    int64_t input_bytes;
    double seconds_per_byte;
    int64_t memory_per_byte;
    // Runs the input through its entry point; checks what must come of it.
    std::function<void()> run;
    // What the refusal's one log line says: the input and the bound with its value (every
    // part must be in one line); empty where the entry point refuses without a line.
    std::vector<std::string> logged = {};
    // The memory any work may take whatever its input; a row that must scale with its input
    // alone sets none.
    int64_t fixed_bytes = kFixedBytes;
  };
  std::vector<Row> rows;

  // Tile loops: refused past their crossing budget, or, when simple, filled at any size.
  for (int n : {8002, 32002, 128002}) {
    auto loop = std::make_shared<std::vector<Point2D>>(SpikeLoop(n));
    rows.push_back({"tile loop, spikes across one edge, " + std::to_string(n) + " vertices", n * 8,
                    1e-5, 256, [loop] {
                      const LoopResult result = TessellateLoop(*loop);
                      CHECK(result.given_up);
                    }});
  }
  {
    auto loop = std::make_shared<std::vector<Point2D>>(CollinearZigzag(100000));
    rows.push_back(
        {"tile loop, near-collinear zigzag, 100,000 vertices", 100000 * 8, 1e-5, 256, [loop] {
           const LoopResult result = TessellateLoop(*loop);
           CHECK_FALSE(result.given_up);
           CHECK(result.filled);
         }});
  }
  // Touching is splitting: each vertex on another edge cost GLU a walk along what it split
  // before (64,001 vertices took it 4.6 s, 256,001 more than 2 minutes), and past its contact
  // budget the loop was given up. A loop that touches itself without crossing is the ring
  // tessellator's, filled whole at any size.
  {
    auto loop = std::make_shared<std::vector<Point2D>>(ZigzagOnClosingEdge(256001));
    rows.push_back({"tile loop, zigzag touching its closing edge, 256,001 vertices", 256001 * 8,
                    1e-5, 256, [loop] {
                      const LoopResult result = TessellateLoop(*loop);
                      CHECK_FALSE(result.given_up);
                      CHECK(result.filled);
                    }});
  }
  // 41 touches, 80 contacts: the most GLU's contact budget let through at that size.
  {
    auto loop = std::make_shared<std::vector<Point2D>>(ZigzagOnClosingEdge(256001, 41));
    rows.push_back({"tile loop, zigzag touching its closing edge 41 times, 256,001 vertices",
                    256001 * 8, 1e-5, 256, [loop] {
                      const LoopResult result = TessellateLoop(*loop);
                      CHECK_FALSE(result.given_up);
                      CHECK(result.filled);
                    }});
  }
  // A simple loop of upright teeth: few edges under the sweep line, but GLU's sweep walks round
  // its whole mesh at every notch (16,005 vertices took it 3.6 s, 64,005 115.7 s, all of it
  // before its first callback). Filled by the ring tessellator; GLU takes loops that cross
  // themselves up to its 4,096 points and crossings (the largest crossing castle here, 0.03 s).
  {
    auto loop = std::make_shared<std::vector<Point2D>>(CastleLoop(16000));
    rows.push_back(
        {"tile loop, castle of upright teeth, 64,005 vertices", 64005 * 8, 1e-5, 256, [loop] {
           const LoopResult result = TessellateLoop(*loop);
           CHECK_FALSE(result.given_up);
           CHECK(result.filled);
         }});
  }
  // Teeth from one point along one line: each edge runs along all the shorter ones, and a
  // sweep that split each at the others' ends in turn made n^2 / 18 pieces of them (12,000
  // points took 1.3 s; this would take some 40 s and gigabytes). Filled in one sweep.
  {
    auto loop = std::make_shared<std::vector<Point2D>>(FanLoop(21334));
    rows.push_back({"tile loop, teeth from one point along one line, 64,002 vertices", 64002 * 8,
                    1e-5, 256, [loop] {
                      const LoopResult result = TessellateLoop(*loop);
                      CHECK_FALSE(result.given_up);
                      // Nested teeth: the odd rule keeps every other band of them.
                      CHECK(result.triangles > 0);
                    }});
  }
  // Edges the sweep line all crosses at once, crossing once: each edge meets every other's
  // extent, so the scan that counts crossings runs out of comparisons past some 2,900 points.
  for (const auto& [n, given_up] : {std::pair{2800, false}, std::pair{64000, true}}) {
    auto loop = std::make_shared<std::vector<Point2D>>(CollinearZigzag(n, true));
    const int size = static_cast<int>(loop->size());
    rows.push_back({"tile loop, near-collinear zigzag crossing itself once, " +
                        std::to_string(size) + " vertices",
                    size * 8, 1e-5, 256, [loop, given_up] {
                      const LoopResult result = TessellateLoop(*loop);
                      CHECK(result.given_up == given_up);
                      CHECK((result.triangles > 0) != given_up);
                    }});
  }
  for (const auto& [teeth, given_up] : {std::pair{1022, false}, std::pair{16000, true}}) {
    auto loop = std::make_shared<std::vector<Point2D>>(CastleLoop(teeth, true));
    const int n = static_cast<int>(loop->size());
    rows.push_back(
        {"tile loop, castle with a tooth crossing itself, " + std::to_string(n) + " vertices",
         n * 8, 1e-5, 256, [loop, given_up] {
           const LoopResult result = TessellateLoop(*loop);
           CHECK(result.given_up == given_up);
           CHECK((result.triangles > 0) != given_up);
         }});
  }
  static_assert(kvtcore::model::kGluPoints == 4096);
  // Host polygons: made off the main thread, which they hold for less than a frame (here
  // with no budget at all the 1,001-point star took 21 s and 260 MB, all of it on the main
  // thread); refused with a report past the tessellation budget.
  for (int n : {1001, 10001}) {
    auto ring = StarRing(n);
    rows.push_back(
        {"host polygon, star ring of " + std::to_string(n) + " points", n * 8, 1e-5, 256, [ring] {
           {
             std::lock_guard<std::mutex> lock(reports_mutex);
             reports.clear();
           }
           const auto polygon = KVTPolygon::polygonWithPath(ring);
           const double main_thread = kvt_testing::ThreadCpuSeconds(
               [&] { CHECK(polygon->preparedPolygon2D() == nullptr); });
           CHECK(main_thread < (kvt_testing::SanitizerBuild() ? kSanitizerSlowdown : 1) * kFrame);
           REQUIRE(platform::foundation::RunLoop::main()->runUntil(
               [&] { return polygon->preparedPolygon2D() != nullptr; },
               platform::foundation::Clock::now() + std::chrono::seconds(60)));
           CHECK(polygon->preparedPolygon2D()->contourList().contour_count() == 0);
           std::lock_guard<std::mutex> lock(reports_mutex);
           CHECK(reports.size() == 1);
         }});
    rows.back().logged = {"Refused a host polygon of " + std::to_string(n) + " points",
                          n <= 4096 ? "past the budget of 64 crossings"
                                    : "past the budget of 4096 points and crossings for GLU"};
  }
  // Holes crossing their outer ring: each ring alone is simple, so the rings are judged
  // together. Judged alone, the 16,004 points took seconds of GLU off the main thread, and the
  // 1,000 points held the main thread for many frames.
  struct CrossingHole {
    std::string what;
    int points;
    int outer_points;
    std::function<std::shared_ptr<KVTPolygon>()> make;
  };
  const CrossingHole crossing_holes[] = {
      {"host polygon, a hole across the teeth of its outer ring, 1,000 points", 1000, 502,
       [] { return CombWithHoleAcrossItsTeeth(); }},
      {"host polygon, a hole crossing its outer ring at each tooth, 16,004 points", 16004, 8002,
       [] { return CombWithCrossingHole(8000); }},
  };
  for (const CrossingHole& shape : crossing_holes) {
    rows.push_back(
        {shape.what, shape.points * 8, 1e-5, 256, [make = shape.make] {
           const auto polygon = make();
           std::shared_ptr<KVTPolygon2D> made;
           const double main_thread =
               kvt_testing::ThreadCpuSeconds([&] { made = polygon->preparedPolygon2D(); });
           CAPTURE(main_thread);
           CHECK(main_thread < (kvt_testing::SanitizerBuild() ? kSanitizerSlowdown : 1) * kFrame);
           REQUIRE(platform::foundation::RunLoop::main()->runUntil(
               [&] { return (made = polygon->preparedPolygon2D()) != nullptr; },
               platform::foundation::Clock::now() + std::chrono::seconds(60)));
           CHECK(made->contourList().contour_count() == 0);
         }});
    rows.back().logged = {
        "Refused a host polygon of " + std::to_string(shape.outer_points) + " points and 1 holes",
        shape.points <= 4096 ? "past the budget of 64 crossings"
                             : "past the budget of 4096 points and crossings for GLU"};
  }
  // A simple comb whose every edge the sweep line crosses at once: the ring tessellator's, as
  // a simple tile loop is (GLU refused it once).
  {
    auto ring = HostComb(60000);
    rows.push_back({"host polygon, simple comb whose edges all span one width, 60,000 points",
                    60000 * 8, 1e-5, 256, [ring] {
                      const auto polygon = KVTPolygon::polygonWithPath(ring);
                      REQUIRE(platform::foundation::RunLoop::main()->runUntil(
                          [&] { return polygon->preparedPolygon2D() != nullptr; },
                          platform::foundation::Clock::now() + std::chrono::seconds(60)));
                      const auto made = polygon->preparedPolygon2D();
                      CHECK(made->contourList().contour_count() == 1);
                      if (made->contourList().contour_count() != 1) return;
                      const auto [first, last] = made->contourList().contour(0).Vertices();
                      const auto fill = made->fillTriangles(kvtcore::model::Point2D(0, 0));
                      CHECK(fill->filled);
                      const double ring_area = TwiceRingArea(first, last);
                      CHECK(ring_area > 0);
                      CHECK(std::abs(kvt_vector_testing::TwiceFillArea(fill->pieces) - ring_area) <
                            ring_area * 1e-3);
                    }});
  }
  // The castle as a host polygon: GLU joined its ring and then triangulated it, 24.7 s at
  // 32,005 points.
  {
    auto ring = HostCastle(16000);
    rows.push_back(
        {"host polygon, castle of upright teeth, 64,005 points", 64005 * 8, 1e-5, 256, [ring] {
           const auto made = PreparedPolygon(ring);
           REQUIRE(made->contourList().contour_count() == 1);
           const auto [first, last] = made->contourList().contour(0).Vertices();
           const auto fill = made->fillTriangles(Point2D(0, 0));
           CHECK(fill->filled);
           const double ring_area = TwiceRingArea(first, last);
           CHECK(std::abs(kvt_vector_testing::TwiceFillArea(fill->pieces) - ring_area) <
                 ring_area * 1e-3);
         }});
  }
  // Past 16-bit indices, a polygon kept its outline and lost its area. Its fill comes in pieces
  // that 16-bit indices reach, every triangle in one of them: they cover the ring's area to the
  // unit.
  struct Large {
    const char* what;
    int points;
    std::function<std::shared_ptr<KVTPath>()> ring;
  };
  const Large large[] = {
      {"host polygon, circle, 70,000 points", 70000, [] { return HostCircle(70000); }},
      {"host polygon, castle of upright teeth, 70,005 points", 70005,
       [] { return HostCastle(17500); }},
  };
  for (const Large& shape : large) {
    rows.push_back({shape.what, shape.points * 8, 1e-5, 256, [ring = shape.ring] {
                      const auto made = PreparedPolygon(ring());
                      REQUIRE(made->contourList().contour_count() == 1);
                      const auto [first, last] = made->contourList().contour(0).Vertices();
                      const auto fill = made->fillTriangles(Point2D(0, 0));
                      CHECK(fill->filled);
                      CHECK(fill->pieces.size() == 2);
                      CHECK(kvt_vector_testing::PiecesFit16Bits(fill->pieces));
                      CHECK(kvt_vector_testing::TwiceFillArea(fill->pieces) ==
                            TwiceRingArea(first, last));
                    }});
  }
  // Taps on a host polygon, on the main thread: GLU joined the polygon with the tap square for
  // each of three world copies (a tap on the 60,000-point comb took 5.6 s, on a 32,005-point
  // castle 2.6 s). The tap is answered from the polygon's contours, within a frame; the row's
  // time and memory take in making the polygon off the main thread too.
  struct Tapped {
    const char* what;
    int points;
    std::function<std::shared_ptr<KVTPath>()> ring;
  };
  const Tapped tapped[] = {
      {"tap on a host polygon, simple comb, 60,000 points", 60000, [] { return HostComb(60000); }},
      {"tap on a host polygon, castle of upright teeth, 64,005 points", 64005,
       [] { return HostCastle(16000); }},
  };
  for (const Tapped& shape : tapped) {
    rows.push_back({shape.what, shape.points * 8, 1e-5, 256, [ring = shape.ring] {
                      const auto [hit, main_thread] = TapPolygon(PreparedPolygon(ring()));
                      CHECK(hit);
                      CAPTURE(main_thread);
                      CHECK(main_thread <
                            (kvt_testing::SanitizerBuild() ? kSanitizerSlowdown : 1) * kFrame);
                    }});
  }
  // Host shapes of many points, or drawn along great circles: the main thread only hands them
  // over, whatever their size. A zigzag between longitudes 0 and 179 made 21.1 million points of
  // its 64,000 coordinates (3.6 s of the main thread and 3.07 GB as a polygon, 3.4 s and 503 MB
  // as a line, with no line said), and a million coordinates held the main thread for four
  // frames before their hand-off; now a shape passing the dense bound is refused as its points
  // are made, naming the host's own count.
  const double frame = (kvt_testing::SanitizerBuild() ? kSanitizerSlowdown : 1) * kFrame;
  const std::string zigzag_bound = kvtsdk::DescribeDenseBound(64000);
  static_assert(kvtsdk::kDensePointsPerPoint == 16 && kvtsdk::kDensePointsSlack == 65536);
  rows.push_back({"host polygon, geodesic zigzag between longitudes 0 and 179, 64,000 points",
                  64000 * 8,
                  1e-5,
                  96,
                  [frame] {
                    const auto polygon = KVTPolygon::polygonWithPath(WorldZigzag(64000));
                    polygon->setGeodesic(true);
                    const auto [made, longest] =
                        AskUntilMade<KVTPolygon2D>([&] { return polygon->preparedPolygon2D(); });
                    CAPTURE(longest);
                    CHECK(longest < frame);
                    CHECK(made->contourList().contour_count() == 0);
                  },
                  {"Refused a host polygon of 64000 points and 0 holes", zigzag_bound}});
  rows.push_back({"host polyline, geodesic zigzag between longitudes 0 and 179, 64,000 points",
                  64000 * 8,
                  1e-5,
                  96,
                  [frame] {
                    const auto line = KVTPolyline::polylineWithPath(WorldZigzag(64000));
                    line->setGeodesic(true);
                    const auto [made, longest] = AskUntilMade<const KVTPolyline::Drawing>(
                        [&] { return line->preparedDrawing(); });
                    CAPTURE(longest);
                    CHECK(longest < frame);
                    CHECK(made->points.empty());
                  },
                  {"Refused a host polyline of 64000 points", zigzag_bound}});
  // Within the bound, a thousandth of the zigzag is drawn whole, at some 330 points a segment.
  rows.push_back({"host polyline, geodesic zigzag between longitudes 0 and 179, 64 points", 64 * 8,
                  1e-5, 256, [frame] {
                    const auto line = KVTPolyline::polylineWithPath(WorldZigzag(64));
                    line->setGeodesic(true);
                    const auto [made, longest] = AskUntilMade<const KVTPolyline::Drawing>(
                        [&] { return line->preparedDrawing(); });
                    CAPTURE(longest);
                    CHECK(longest < frame);
                    CHECK(made->points.size() > 64 * 100);
                  }});
  rows.push_back({"host polygon, plain ring of 1,000,000 points", 1000000 * 8, 1e-5, 256, [frame] {
                    const auto polygon = KVTPolygon::polygonWithPath(HostCircle(1000000, 1));
                    const auto [made, longest] =
                        AskUntilMade<KVTPolygon2D>([&] { return polygon->preparedPolygon2D(); });
                    CAPTURE(longest);
                    CHECK(longest < frame);
                    CHECK(made->contourList().contour_count() == 1);
                  }});
  rows.push_back({"host polyline, plain line of 1,000,000 points", 1000000 * 8, 1e-5, 256, [frame] {
                    const auto line = KVTPolyline::polylineWithPath(HostCircle(1000000, 1));
                    const auto [made, longest] = AskUntilMade<const KVTPolyline::Drawing>(
                        [&] { return line->preparedDrawing(); });
                    CAPTURE(longest);
                    CHECK(longest < frame);
                    CHECK(made->points.size() == 1000000);
                  }});
  // Coordinates that are no place: each shape is drawn without it, and says which it was, the
  // bound it passed and its value.
  struct NoPlace {
    const char* what;
    KVTPath::Coordinate coordinate;
    std::string said;
  };
  const NoPlace no_places[] = {
      {"NaN latitude", {NAN, 0.5}, "the point at index 2 has latitude NaN, not a number"},
      {"infinite longitude",
       {0.5, INFINITY},
       "the point at index 2 has longitude inf, past every finite bound"},
      {"latitude 95",
       {95, 0.5},
       "the point at index 2 has latitude 95, past the bound of 90 degrees north or south"},
  };
  for (const NoPlace& bad : no_places) {
    const std::vector<KVTPath::Coordinate> coords = {{0, 0}, {0, 1}, bad.coordinate, {1, 1}};
    rows.push_back(
        {std::string("host polygon, a coordinate of ") + bad.what,
         4 * 8,
         1e-5,
         256,
         [coords] {
           const auto made =
               KVTPolygon::polygonWithPath(KVTPath::pathWithVector(coords))->preparedPolygon2D();
           REQUIRE(made != nullptr);
           CHECK(made->contourList().contour_count() == 1);
         },
         {"Left 1 of the 4 points of a host polygon and its 0 holes out: " + bad.said}});
    rows.push_back(
        {std::string("host polyline, a coordinate of ") + bad.what,
         4 * 8,
         1e-5,
         256,
         [coords] {
           const auto made =
               KVTPolyline::polylineWithPath(KVTPath::pathWithVector(coords))->preparedDrawing();
           REQUIRE(made != nullptr);
           CHECK(made->points.size() == 3);
         },
         {"Left 1 of the 4 points of a host polyline out: " + bad.said}});
  }
  // A contour list's normalising append of a ring crossing itself everywhere: it went to GLU with
  // no budget (26.6 s for this star). The same budget as every other way into GLU refuses it.
  {
    auto star = std::make_shared<std::vector<Point2D>>(StarLoop(1001));
    rows.push_back(
        {"contour list, star ring of 1,001 points appended normalised",
         1001 * 8,
         1e-5,
         256,
         [star] {
           kvtcore::vector::KVTContourList list;
           const int32_t start = 0;
           list.Append(star->data(), star->data() + star->size(), &start, &start + 1,
                       kvtcore::vector::kContourAppendNormalize);
           CHECK(list.contour_count() == 0);
         },
         {"Refused a polygon of 1001 points in 1 contours", "past the budget of 64 crossings"}});
  }

  // Decoded images: each caller passes the largest image it can use, checked from the header
  // before any pixel buffer is allocated. 8,000 x 8,000 pixels are 256 MB decoded.
  struct Png {
    const char* what;
    std::shared_ptr<const std::string> bytes;
  };
  const Png pngs[] = {
      {"lying header, 8,000 x 8,000 declared, 10 rows",
       std::make_shared<const std::string>(GreyPNG(8000, 10))},
      {"true image, 8,000 x 8,000", std::make_shared<const std::string>(GreyPNG(8000, 8000))},
  };
  for (const Png& png : pngs) {
    const auto bytes = png.bytes;
    const auto size = static_cast<int64_t>(bytes->size());
    rows.push_back(
        {std::string("raster feature or image tile, ") + png.what, size, 1e-5, 256, [bytes] {
           CHECK(kvtcore::renderer::ios::CreateFromCFData(
                     platform::foundation::Data::create(*bytes),
                     kvtcore::renderer::ios::kFormatConversionNone, true,
                     kvtcore::model::ColorMatrix(std::vector<float>{}),
                     kvtcore::renderer::ios::kMaxTileImageSide) == nullptr);
         }});
    rows.back().logged = {"Refused an image of 8000 x 8000 pixels",
                          "past the bound of 1024 pixels a side"};
    rows.push_back({std::string("style icon, ") + png.what, size, 1e-5, 256,
                    [bytes] { CHECK(StyleIconImage(*bytes) == nullptr); }});
    rows.back().logged = {"Refused an image of 8000 x 8000 pixels",
                          "past the bound of 1024 pixels a side"};
    rows.push_back({std::string("label icon, ") + png.what, size, 1e-5, 256,
                    [bytes] { CHECK(LabelIconImage(*bytes) == nullptr); }});
    rows.back().logged = {"Refused an image of 8000 x 8000 pixels",
                          "past the bound of 1024 pixels a side"};
    rows.push_back({std::string("server resource, ") + png.what, size, 1e-5, 256, [bytes] {
                      const auto resource = KVTServerResource::initWithURLString(
                          "https://resources.invalid/icon.png", nullptr, *bytes,
                          KVTServerResource::kImage, 0, 0);
                      CHECK(resource->image() == nullptr);
                    }});
    rows.back().logged = {"Refused an image of 8000 x 8000 pixels",
                          "past the bound of 4096 pixels a side"};
  }
  static_assert(kvtcore::renderer::ios::kMaxTileImageSide == 1024 &&
                platform::uikit::Image::kMaxIconSide == 1024);

  // Progressive JPEG whose last scan repeats: every few bytes walk the whole image again (396 KB
  // at 4,096 pixels took 19 s), at each caller's largest side.
  {
    const auto icon = std::make_shared<const std::string>(RepeatedScanJPEG(1024, 396 << 10));
    const auto large = std::make_shared<const std::string>(RepeatedScanJPEG(4096, 396 << 10));
    const auto tile = std::make_shared<const std::string>(RepeatedScanJPEG(4096, 8 << 20));
    const std::vector<std::string> icon_line = {"Refused a JPEG image of 1024 x 1024 pixels",
                                                "scan 7", "out of progression order"};
    const std::vector<std::string> large_line = {"Refused a JPEG image of 4096 x 4096 pixels",
                                                 "scan 7", "out of progression order"};
    rows.push_back({"style icon, progressive JPEG repeating its last scan, 396 KB",
                    static_cast<int64_t>(icon->size()), 1e-5, 256,
                    [icon] { CHECK(StyleIconImage(*icon) == nullptr); }, icon_line});
    rows.push_back({"label icon, progressive JPEG repeating its last scan, 396 KB",
                    static_cast<int64_t>(icon->size()), 1e-5, 256,
                    [icon] { CHECK(LabelIconImage(*icon) == nullptr); }, icon_line});
    rows.push_back({"server resource, progressive JPEG repeating its last scan, 396 KB",
                    static_cast<int64_t>(large->size()), 1e-5, 256,
                    [large] {
                      const auto resource = KVTServerResource::initWithURLString(
                          "https://resources.invalid/icon.jpg", nullptr, *large,
                          KVTServerResource::kImage, 0, 0);
                      CHECK(resource->image() == nullptr);
                    },
                    large_line});
    // Scans in progression order, each coefficient of a flat 4,096-pixel image in its own: 64
    // are drawn, each walking the whole image; 127 are refused at the bound, having walked it 100
    // times. A progressive image holds all its coefficients, 128 bytes a block, and its scans
    // must hold a bit a block: 1,024 bytes a byte, and 512 more for its grey picture.
    const std::vector<uint8_t> flat(size_t{4096} * 4096, 128);
    for (bool refine : {false, true}) {
      const auto bands = std::make_shared<const std::string>(
          platform::coregraphics::EncodeBandByBandJPEGForTest(flat, 4096, 4096, refine));
      rows.push_back({std::string("server resource, progressive JPEG of ") +
                          (refine ? "127" : "64") + " scans in order, 4,096 x 4,096",
                      static_cast<int64_t>(bands->size()), 1e-5, 1536, [bands, refine] {
                        const auto resource = KVTServerResource::initWithURLString(
                            "https://resources.invalid/icon.jpg", nullptr, *bands,
                            KVTServerResource::kImage, 0, 0);
                        CHECK((resource->image() == nullptr) == refine);
                      }});
      if (refine) {
        rows.back().logged = {"Refused a JPEG image of 4096 x 4096 pixels",
                              "past the bound of 100 scans"};
      }
    }
    rows.push_back({"panorama tile, progressive JPEG repeating its last scan, 8 MiB",
                    static_cast<int64_t>(tile->size()), 1e-5, 256,
                    [tile] {
                      CHECK(geo_imagery_viewer::platform_ios::DecodeImage(
                                *tile, geo_imagery_viewer::api::ColorSpaceUnspecified,
                                geo_imagery_viewer::pano::TileSpec::kMaxTileSide) == nullptr);
                    },
                    large_line});
  }

  // Images cut short or damaged, at the largest side a resource or a panorama tile may have:
  // colour JPEGs cut 16 bytes into their first scan, an arithmetic-coded progressive one cut at
  // half and closed, a PNG holding one row of the 4,096 its header declares and one whose image
  // data fails its CRC. Decoded from what was there, the progressive JPEG took 100 MB as a
  // resource (167 MB and 0.88 s as a tile) and kept a flat picture, the baseline one 50 MB (117
  // MB and 0.84 s); the arithmetic-coded one was drawn from half its scans, in 100 MB (134 MB as
  // a tile); and the PNGs were refused only once their 64 MiB of pixels were allocated, the
  // damaged one after all its rows were decoded, without a word.
  {
    struct Cut {
      const char* what;
      std::shared_ptr<const std::string> bytes;
      std::vector<std::string> logged;
    };
    const std::vector<std::string> cut_jpeg = {"Refused a JPEG image of 4096 x 4096 pixels",
                                               "end before its last scan does"};
    const Cut cuts[] = {
        {"progressive colour JPEG of 4,096 x 4,096 cut into its first scan, 251 bytes",
         std::make_shared<const std::string>(CutColourJPEG(4096, true)), cut_jpeg},
        {"baseline colour JPEG of 4,096 x 4,096 cut into its first scan, 639 bytes",
         std::make_shared<const std::string>(CutColourJPEG(4096, false)), cut_jpeg},
        {"PNG declaring 4,096 x 4,096 RGBA pixels in 96 bytes",
         std::make_shared<const std::string>(ShortRGBAPNG(4096)),
         {"Refused a PNG image of 4096 x 4096 pixels", "a byte inflates to at most 1032"}},
        {"progressive arithmetic-coded colour JPEG of 4,096 x 4,096 cut at half and closed, 112 KB",
         std::make_shared<const std::string>(CutArithmeticJPEG(4096)),
         {"Refused a JPEG image of 4096 x 4096 pixels", "its scans end before the picture is whole",
          "coefficients are never sent to their last bit"}},
        {"PNG of 4,096 x 4,096 RGBA pixels whose image data fails its CRC, 65 KB",
         std::make_shared<const std::string>(BadCRCRGBAPNG(4096)),
         {"Refused a PNG image of 4096 x 4096 pixels", "its IDAT chunk at byte 33 is damaged"}},
    };
    for (const Cut& cut : cuts) {
      const auto bytes = cut.bytes;
      const auto size = static_cast<int64_t>(bytes->size());
      rows.push_back({std::string("server resource, ") + cut.what, size, 1e-5, 256,
                      [bytes] {
                        const auto resource = KVTServerResource::initWithURLString(
                            "https://resources.invalid/icon", nullptr, *bytes,
                            KVTServerResource::kImage, 0, 0);
                        CHECK(resource->image() == nullptr);
                      },
                      cut.logged});
      rows.push_back({std::string("panorama tile, ") + cut.what, size, 1e-5, 256,
                      [bytes] {
                        CHECK(geo_imagery_viewer::platform_ios::DecodeImage(
                                  *bytes, geo_imagery_viewer::api::ColorSpaceUnspecified,
                                  geo_imagery_viewer::pano::TileSpec::kMaxTileSide) == nullptr);
                      },
                      cut.logged});
    }
  }
  static_assert(geo_imagery_viewer::pano::TileSpec::kMaxTileSide == 4096);

  // The panorama's semantic map: lossless WebP, 28 bytes declaring 16,384 x 16,384 pixels.
  rows.push_back({"panorama semantic map, 16,384 x 16,384 declared in 28 bytes", 28, 1e-5, 256, [] {
                    geo_imagery_viewer::api::PanoSemanticMap map;
                    map.set_data(std::string(
                        "RIFF\x14\0\0\0WEBPVP8L\x08\0\0\0\x2f\xff\xff\xff\x0f\0\0\0", 28));
                    CHECK_FALSE(geo_imagery_viewer::pano::SemanticMap(map).has_image());
                  }});
  rows.back().logged = {"semantic map of 16384 x 16384 pixels is past 2048 a side"};

  // The panorama's downloads: a gzip bomb, 256 MiB of zeros in about 268 KB on the wire,
  // stopped at the metadata's body bound. Without a bound it was delivered whole, with a peak
  // of 584 MB: far past this row's memory bound.
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  REQUIRE(server != nullptr);
  rows.push_back({"panorama download, gzip bomb of 256 MiB in 268 KB", 268435456 / 1000, 1e-5, 256,
                  [url = server->url() + "/fetch/gzip-bomb?size=268435456"] {
                    struct Outcome {
                      std::mutex mutex;
                      bool done = false;
                      std::shared_ptr<platform::foundation::Data> data;
                    };
                    auto outcome = std::make_shared<Outcome>();
                    const auto service = IVIOSNetworkService::initWithMetrics(nullptr, "");
                    service->requestForURLString(
                        url, [outcome](std::shared_ptr<platform::foundation::Data> data) {
                          std::lock_guard<std::mutex> lock(outcome->mutex);
                          outcome->done = true;
                          outcome->data = std::move(data);
                          platform::foundation::RunLoop::main()->wakeUp();
                        });
                    const bool done = platform::foundation::RunLoop::main()->runUntil(
                        [&] {
                          std::lock_guard<std::mutex> lock(outcome->mutex);
                          return outcome->done;
                        },
                        platform::foundation::Clock::now() + std::chrono::seconds(60));
                    REQUIRE(done);
                    std::lock_guard<std::mutex> lock(outcome->mutex);
                    CHECK(outcome->data == nullptr);
                  }});
  rows.back().logged = {"Refused the response of " + server->url() + "/fetch/gzip-bomb",
                        "passed the bound of 4194304 bytes"};

  // The panorama's metadata: a road name copied for every heading, a target's id for every
  // neighbour naming it. Without bounds the first peaked at 2.0 GB in 3.3 s and the second at
  // 96 MB (10,000 and 100,000 arrows, labels and links): a photo keeps a label a distinct
  // heading and an arrow, link and floor a distinct target, within their bounds.
  {
    const auto headings =
        std::make_shared<const std::string>(PanoramaReply(1, 22, 1, 100000, 10000));
    rows.push_back({"panorama reply, a 100 KB road name with 10,000 headings",
                    static_cast<int64_t>(headings->size()), 1e-5, 64,
                    [headings] { KeepPanoramaReply(*headings); }});
    rows.back().logged = {"Refused a panorama road label of 100000 bytes",
                          "past the bound of 256 bytes"};
    const auto neighbours =
        std::make_shared<const std::string>(PanoramaReply(1, 1000, 100000, 8, 1));
    rows.push_back({"panorama reply, 100,000 neighbours naming one target of a 1,000-byte id",
                    static_cast<int64_t>(neighbours->size()), 1e-5, 64,
                    [neighbours] { KeepPanoramaReply(*neighbours); }});
    // Neighbours spread over 32 targets, as many as a photo keeps: each kept, and each read of
    // an absent direction hint leaving an empty one behind, 834 KB peaked at 107 MB, past 64
    // bytes a byte. Held to that alone: the fixed allowance would let it through.
    const auto spread = std::make_shared<const std::string>(PanoramaReply(32, 1000, 200000, 8, 1));
    rows.push_back({"panorama reply, 200,000 neighbours naming 32 targets of 1,000-byte ids",
                    static_cast<int64_t>(spread->size()), 1e-5, 64,
                    [spread] { KeepPanoramaReply(*spread); }});
    rows.back().fixed_bytes = 0;
  }
  // The panorama's tiles: 4,096 x 4,096 pixels (64 MiB decoded) from 77 KB PNGs, offered for
  // every tile a view looking around a photo of 16 x 8 such tiles asks for. Counted by tiles,
  // the cache kept fifty of them (a 3.4 GB peak, 77 s); counted by bytes, it keeps fifty
  // 512-pixel tiles' worth, and a frame takes no more, so these tiles show their root alone.
  {
    auto gl = std::make_shared<kvtcore::renderer::GLTestContext>();
    const auto png = std::make_shared<const std::string>(PanoramaTilePNG(4096));
    constexpr int kOffered = 64;
    rows.push_back(
        {"panorama tiles, 4,096 x 4,096 from 77 KB PNGs, " + std::to_string(kOffered) + " offered",
         kOffered * static_cast<int64_t>(png->size()), 1e-5, 64, [gl, png] {
           auto device = pano_api::CreateOpenGLRenderingDevice();
           PanoramaPlatform platform(device.get(), [png](const pano_api::Tile&) {
             return geo_imagery_viewer::platform_ios::DecodeImage(
                 *png, pano_api::ColorSpaceUnspecified,
                 geo_imagery_viewer::pano::TileSpec::kMaxTileSide);
           });
           auto renderer = pano_api::Renderer::CreateRendererWithDefaults(&platform, false);
           renderer->OnSurfaceCreated();
           const pano_api::Photo photo = PyramidPhoto(65536, 32768, 4096);
           int status = -1;
           renderer->CreatePhoto(photo, std::make_unique<Prepared>(&status));
           renderer->Render(LookingAt(photo, 0, 0, 10), pano_api::RenderOptions());
           CHECK(status == 0);
           renderer->SetPhotos(pano_api::PhotoHandle{photo.id()});
           for (double pitch : {-35.0, -10.0, 10.0, 35.0}) {
             for (double heading = 0; heading < 360; heading += 22.5) {
               for (int frame = 0; frame < 2; ++frame) {
                 renderer->Render(LookingAt(photo, heading, pitch, 10), pano_api::RenderOptions());
               }
             }
           }
         }});
  }
  // The panorama's tile requests on a silent server: 2,000 frames looking around a zoomed photo
  // of 256-pixel tiles (32,768 at its finest zoom). Never withdrawn, 16,078 were left out; now
  // what a frame no longer selects is withdrawn, and no more than sixteen are out at once. The
  // input is the frames' cameras.
  {
    constexpr int kFrames = 2000;
    rows.push_back(
        {"panorama tile requests, 2,000 frames looking around on a silent server",
         kFrames * static_cast<int64_t>(sizeof(double) * 6), 1e-4, 256, [] {
           NoDevice device;
           PanoramaPlatform platform(&device, [](const pano_api::Tile& tile) {
             // The root only, so that the photo is shown at all.
             if (tile.zoom() != 0) return std::unique_ptr<pano_api::Image>();
             auto image = std::make_unique<pano_api::Image>();
             image->width = image->height = 1;
             image->pixels = {1, 2, 3, 255};
             return image;
           });
           auto renderer = pano_api::Renderer::CreateRendererWithDefaults(&platform, false);
           renderer->OnSurfaceCreated();
           const pano_api::Photo photo = PyramidPhoto(65536, 32768, 256);
           int status = -1;
           renderer->CreatePhoto(photo, std::make_unique<Prepared>(&status));
           renderer->Render(LookingAt(photo, 0, 0, 10), pano_api::RenderOptions());
           CHECK(status == 0);
           renderer->SetPhotos(pano_api::PhotoHandle{photo.id()});
           int most = 0;
           for (int frame = 0; frame < kFrames; ++frame) {
             const double heading = std::fmod(frame * 3.7, 360);
             const double pitch = 40 * std::sin(frame * 0.01);
             renderer->Render(LookingAt(photo, heading, pitch, 10), pano_api::RenderOptions());
             most = std::max(most, platform.Outstanding());
           }
           CHECK(most <= geo_imagery_viewer::core::kMaxTileRequestsInFlight);
         }});
  }

  // Refusals are logged; the test keeps them off standard error.
  platform::oslog::ScopedCapture log;
  KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  const bool sanitized = kvt_testing::SanitizerBuild();
  for (const Row& row : rows) {
    CAPTURE(row.what);
    log.clear();
    {
      std::lock_guard<std::mutex> lock(reports_mutex);
      reports.clear();
    }
    const auto use = kvt_testing::MeasureResourceUse(row.run);
    if (!row.logged.empty()) {
      auto lines = log.messages();
      {
        std::lock_guard<std::mutex> lock(reports_mutex);
        lines.insert(lines.end(), reports.begin(), reports.end());
      }
      CAPTURE(lines);
      CHECK_MESSAGE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                  return std::all_of(row.logged.begin(), row.logged.end(),
                                                     [&](const std::string& part) {
                                                       return line.find(part) != std::string::npos;
                                                     });
                                }),
                    lines);
    }
    const double seconds =
        kFixedSeconds + row.seconds_per_byte * static_cast<double>(row.input_bytes);
    CHECK(use.cpu_seconds < (sanitized ? seconds * kSanitizerSlowdown : seconds));
    if (!sanitized && use.peak_growth_bytes >= 0) {
      CHECK(use.peak_growth_bytes < row.fixed_bytes + row.memory_per_byte * row.input_bytes);
    }
  }
  KVTx_base::SetReportHooks({});
}

}  // namespace kvt_hostile_input_test
