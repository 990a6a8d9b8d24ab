/*
 * Tests the camera's axes, clamps, touch mapping and setters, and that Update() does not allocate.
 * For the last, the program's global operator new is replaced by one that reports to the malloc
 * hooks, and CountNew() adds to a counter while a test has one set. The replacement acts on the
 * whole test binary, so the counter is switched on only around the code being measured.
 */
#include "corelib/zalloc/malloc_hook.h"
#include "geo/imagery/viewer/internal/math/math_testing.h"
#include "geo/imagery/viewer/internal/model/camera.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdlib>
#include <new>

// Global allocations report to zalloc's new hooks, so that a test can count them. Under a
// sanitizer, whose runtime owns the allocation functions, the count is not taken.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define KVT_GEO_CAMERA_TEST_NO_COUNT 1
#endif
#endif

#ifndef KVT_GEO_CAMERA_TEST_NO_COUNT
// malloc(0) may return null, which would be mistaken for lack of memory, so an empty request asks
// for one byte. The hook runs only once the allocation has succeeded.
void* operator new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  zalloc::MallocHook::InvokeNewHook({p, n});
  return p;
}
// Goes through the single-object form, so an array is reported once and its memory also comes from
// malloc.
void* operator new[](size_t n) {
  return ::operator new(n);
}
// The replaced operator new takes memory from malloc, so this and the other forms of delete must
// give it back with free.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
#endif

namespace math = geo_imagery_viewer::math;
using geo_imagery_viewer::model::Camera;

namespace {

// Longitude comes before latitude, the angles are in degrees, and roll is left unset. The fixed
// 800 x 600 screen is what the touch and fovx expectations rest on.
maps_shared::geom::Camera Message(double lng, double lat, double alt, float heading, float tilt,
                                  float fovy = 60) {
  maps_shared::geom::Camera m;
  m.mutable_location()->set_longitude(lng);
  m.mutable_location()->set_latitude(lat);
  m.mutable_location()->set_altitude(alt);
  m.mutable_rotation()->set_heading(heading);
  m.mutable_rotation()->set_tilt(tilt);
  m.mutable_screen_size()->set_width(800);
  m.mutable_screen_size()->set_height(600);
  m.set_field_of_view_y(fovy);
  return m;
}

#ifndef KVT_GEO_CAMERA_TEST_NO_COUNT
// Null means that nothing is counted. Being thread-local, it leaves out allocations made by other
// threads while a test measures.
thread_local int* allocations = nullptr;
void CountNew(const zalloc::MallocHook::NewInfo&) {
  if (allocations != nullptr) ++*allocations;
}
#endif

}  // namespace

TEST_CASE("a level camera looks along its heading from its position") {
  const double r = math::kEarthRadius;
  struct Case {
    float heading;
    math::Vector3d fwd;
  };
  // At (0, 0): north is +z, east +y in the globe.
  for (const Case& c : {Case{0, {0, 0, 1}}, Case{90, {0, 1, 0}}, Case{180, {0, 0, -1}}}) {
    CAPTURE(c.heading);
    Camera camera(Message(0, 0, 2, c.heading, 90));
    CHECK(math::NearVector(camera.eye_world(), {r + 2, 0, 0}, 1e-6));
    CHECK(math::NearVector(camera.fwd_world(), c.fwd, 1e-6));
    CHECK(math::NearVector(camera.up_world(), {1, 0, 0}, 1e-6));
    // The ray through the screen's centre is the viewing direction.
    math::Ray3<double> ray = camera.GetWorldRayThroughNdc({0, 0});
    CHECK(math::NearVector(ray.direction, camera.fwd_world(), 1e-6));
    CHECK(math::NearVector(ray.origin, camera.eye_world(), 0));
  }
  // The surface-local frame: east, up, south.
  Camera camera(Message(0, 0, 0, 0, 90));
  CHECK(math::NearVector(camera.matrix_surface_local_from_world().TransformAffine({r, 1, 0}),
                         {1, 0, 0}, 1e-6));
  CHECK(math::NearVector(camera.matrix_surface_local_from_world().TransformAffine({r + 1, 0, 0}),
                         {0, 1, 0}, 1e-6));
  CHECK(math::NearVector(camera.matrix_surface_local_from_world().TransformAffine({r, 0, -1}),
                         {0, 0, 1}, 1e-6));
}

TEST_CASE("out-of-range tilt and field of view are clamped for the matrices only") {
  // The tilt of -10 becomes 0 and the field of view of 0 becomes 1, so both cameras feed identical
  // numbers into the same arithmetic and the matrices can be compared exactly.
  Camera low(Message(10, 20, 0, 30, -10, 0));
  Camera clamped(Message(10, 20, 0, 30, 0, 1));
  CHECK(low.tilt() == -10);
  CHECK(low.fovy() == 0);
  CHECK(low.matrix_clip_from_world().m == clamped.matrix_clip_from_world().m);
  // Comes from the stored 0, not from the clamped 1 degree.
  CHECK(low.fovx() == doctest::Approx(0));
}

TEST_CASE("touches map to normalised device coordinates") {
  Camera camera(Message(0, 0, 0, 0, 90));
  math::Vector2d corner = camera.GetTouchNdc(0, 0);
  CHECK(corner.x == -1);
  CHECK(corner.y == 1);
  math::Vector2d centre = camera.GetTouchNdc(400, 300);
  CHECK(centre.x == 0);
  CHECK(centre.y == 0);
  // The 4/3 is the aspect of 800 x 600 and pi/6 is half of the default 60 degrees; the result is
  // about 75.2.
  CHECK(camera.fovx() == doctest::Approx(2 * std::atan(4.0 / 3 * std::tan(M_PI / 6)) * 180 / M_PI));
}

TEST_CASE("moving the camera updates what derives from it") {
  Camera camera(Message(0, 0, 0, 0, 90));
  // Longitude 90 on the equator lies on the globe's +y axis, so the altitude of 5 shows up in y.
  camera.set_lla({90, 0, 5});
  CHECK(math::NearVector(camera.eye_world(), {0, math::kEarthRadius + 5, 0}, 1e-6));
  camera.set_heading(90);
  CHECK(camera.heading() == 90);
  maps_shared::geom::Camera out;
  camera.ToProto(&out);
  // The longitude set earlier must survive the later change of heading, since each setter touches
  // only its own fields.
  CHECK(out.location().longitude() == 90);
  CHECK(out.rotation().heading() == 90);
}

#ifndef KVT_GEO_CAMERA_TEST_NO_COUNT
TEST_CASE("updating a camera allocates nothing") {
  Camera camera(Message(10, 20, 3, 40, 80));
  camera.Update();  // first use builds the function-local constants
  REQUIRE(zalloc::MallocHook::AddNewHook(CountNew));
  int count = 0;
  allocations = &count;
  for (int i = 0; i < 10; ++i) camera.Update();
  // Counting stops before the check below, so whatever the test framework allocates is left out.
  allocations = nullptr;
  zalloc::MallocHook::RemoveNewHook(CountNew);
  CHECK(count == 0);

  // The counter does see allocations.
  allocations = &count;
  REQUIRE(zalloc::MallocHook::AddNewHook(CountNew));
  // The volatile pointer keeps the compiler from dropping the new and delete as a pair, which it
  // may otherwise do.
  int* volatile p = new int(1);
  delete p;
  zalloc::MallocHook::RemoveNewHook(CountNew);
  allocations = nullptr;
  CHECK(count == 1);
}
#endif
