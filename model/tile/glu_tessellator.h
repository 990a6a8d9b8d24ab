#pragma once

// Client-side triangulation of tile polygon loops on the system GLU tessellator.
//
// AbstractTessellator is the interface the poly-polygon unpacking drives, in this order: SetUp
// with the vertex array that loop indices refer to, AddLoop once per loop, then the synthetic
// vertices (crossings GLU had to add, indexed from the vertex count V on, in creation order)
// and the accumulated indices, three per triangle, are copied out.
//
// GLUTessellator triangulates each loop alone under the odd winding rule, as independent
// triangles (never fans or strips). Synthetic vertices are truncated toward zero to integer
// world units. GLU's own errors are ignored: whatever triangles it delivered stay.
//
// GLU sees each loop relative to the loop's own south-west bound: far from the world's origin
// the crossings it computes in absolute units land units off.
//
// Loops come from outside, and GLU's sweep grows with the square of a loop's size for some
// shapes (teeth with upright sides along one line, a comb whose edges all span the same x) and
// cannot be stopped once it runs. So no loop reaches GLU that the kit's own ring tessellator
// (model/geometry/ring_tessellator.h) can take: every loop whose edges do not cross, touching
// itself or not, is triangulated there in O(n log n) of its vertices and keeps its fill at any
// size, within the work budget it counts as it runs (RingWorkBudget: past it the loop is
// given up and counted in PastWorkBudgetLoopCount). A loop that crosses itself goes to GLU within
// the budgets of model/geometry/loop_geometry.h (crossings, contacts, the scan that counts them,
// and GLU's size); past them it is given up, gets no fill, and is counted in GivenUpLoopCount for
// the caller to report.
//
// One object per poly-polygon, on the stack of one thread; the callbacks reach it through
// GLU's polygon data, so tessellators on several tile queues share no state.

#include "model/geometry/loop_geometry.h"
#include "model/geometry/point2d.h"

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

class GLUtesselator;

namespace kvtcore::model {

class AbstractTessellator {
 public:
  virtual ~AbstractTessellator() = default;
  virtual void SetUp(const Point2D* vertices, int count) = 0;
  // Triangulates vertices start to end - 1 as one polygon; loops outside the vertex array or
  // of fewer than three vertices are skipped.
  virtual void AddLoop(int start, int end) = 0;
  virtual size_t GetSyntheticVerticesCount() const = 0;
  virtual void GetSyntheticVertices(Point2D* out) const = 0;
  virtual size_t GetIndicesCount() const = 0;
  virtual void GetIndices(int* out) const = 0;
};

class GLUTessellator final : public AbstractTessellator {
 public:
  struct Vector3d {
    double x, y, z;
  };

  GLUTessellator();
  ~GLUTessellator() override;
  GLUTessellator(const GLUTessellator&) = delete;
  GLUTessellator& operator=(const GLUTessellator&) = delete;

  void SetUp(const Point2D* vertices, int count) override;
  void AddLoop(int start, int end) override;
  size_t GetSyntheticVerticesCount() const override { return synthetic_vertices_.size(); }
  void GetSyntheticVertices(Point2D* out) const override;
  size_t GetIndicesCount() const override { return indices_.size(); }
  void GetIndices(int* out) const override;
  // Loops left without fill because they cross themselves past GLU's budgets.
  int GivenUpLoopCount() const { return given_up_loops_; }
  // The bound the largest of them passed (loop_geometry.h), for the line that reports them.
  const PassedGluBound& LargestGivenUpLoop() const { return largest_given_up_; }
  // Loops left without fill because the ring tessellator's work on them ran past its budget.
  int PastWorkBudgetLoopCount() const { return past_work_budget_loops_; }
  // The most vertices of those loops.
  size_t LargestPastWorkBudgetLoop() const { return largest_past_work_budget_; }

 private:
  // GLU's callbacks, with this tessellator as their polygon data.
  static void OnBegin(unsigned int type);
  static void OnVertex(void* vertex_data, void* polygon_data);
  static void OnCombine(double coords[3], void* neighbours[4], float weights[4], void** out,
                        void* polygon_data);
  static void OnError(unsigned int error);
  static void OnEdgeFlag(unsigned char flag);

  GLUtesselator* const tess_;
  const Point2D* vertices_ = nullptr;
  int count_ = 0;
  int loop_start_ = 0;
  int loop_end_ = 0;
  int given_up_loops_ = 0;
  PassedGluBound largest_given_up_;
  int past_work_budget_loops_ = 0;
  size_t largest_past_work_budget_ = 0;
  // Where the current loop's relative coordinates start, in world units.
  double origin_x_ = 0;
  double origin_y_ = 0;
  // The current loop for GLU; its addresses are the vertex data GLU hands back.
  std::vector<Vector3d> loop_coordinates_;
  std::vector<Point2D> synthetic_vertices_;
  std::vector<int> indices_;
  // Synthetic vertices by the address GLU hands back, and the blocks behind those addresses.
  std::map<const Vector3d*, int> synthetic_indices_;
  std::vector<std::unique_ptr<Vector3d>> synthetic_blocks_;
};

}  // namespace kvtcore::model
