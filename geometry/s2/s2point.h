/*
 * Keeps coordinates inline as plain doubles, so copies are independent and nothing is allocated.
 * The arithmetic operators return new values and do not renormalise: a sum or cross product of
 * unit vectors can have another length, and Normalize() is the step that restores it. The matrix
 * ties in with the space vectors, being built from three of them as columns and multiplying one to
 * give another. Component, row and column indexes must be 0 to 2 for the space vector and the
 * matrix.
 */
#pragma once

// Points of the plane and of space, and 3 x 3 matrices: the vector types under the spherical
// geometry values. An `S2Point` is normally of unit length (a point on the sphere).

#include <cmath>
#include <ostream>

// Unit length is a convention that callers keep; no constructor enforces it, and the default value
// is the zero vector, which has no direction.
class S2Point {
 public:
  constexpr S2Point() : c_{0, 0, 0} {}
  constexpr S2Point(double x, double y, double z) : c_{x, y, z} {}

  constexpr double x() const { return c_[0]; }
  constexpr double y() const { return c_[1]; }
  constexpr double z() const { return c_[2]; }
  constexpr double operator[](int i) const { return c_[i]; }
  // x(), y() and z() return copies, so this reference is the way to change a single component.
  constexpr double& operator[](int i) { return c_[i]; }

  friend constexpr S2Point operator+(const S2Point& a, const S2Point& b) {
    return S2Point(a.x() + b.x(), a.y() + b.y(), a.z() + b.z());
  }
  friend constexpr S2Point operator-(const S2Point& a, const S2Point& b) {
    return S2Point(a.x() - b.x(), a.y() - b.y(), a.z() - b.z());
  }
  friend constexpr S2Point operator-(const S2Point& a) { return S2Point(-a.x(), -a.y(), -a.z()); }
  friend constexpr S2Point operator*(const S2Point& a, double k) {
    return S2Point(a.x() * k, a.y() * k, a.z() * k);
  }
  friend constexpr S2Point operator*(double k, const S2Point& a) { return a * k; }
  friend constexpr S2Point operator/(const S2Point& a, double k) {
    return S2Point(a.x() / k, a.y() / k, a.z() / k);
  }
  // The comparison is exact, with no tolerance: 0.0 equals -0.0, and a point with a NaN component
  // is unequal even to itself.
  friend constexpr bool operator==(const S2Point& a, const S2Point& b) {
    return a.x() == b.x() && a.y() == b.y() && a.z() == b.z();
  }

  constexpr double DotProd(const S2Point& b) const {
    return x() * b.x() + y() * b.y() + z() * b.z();
  }
  // The result is perpendicular to both operands by the right-hand rule: (1, 0, 0) x (0, 1, 0) =
  // (0, 0, 1). Swapping the operands negates it, and parallel vectors give zero.
  constexpr S2Point CrossProd(const S2Point& b) const {
    return S2Point(y() * b.z() - z() * b.y(), z() * b.x() - x() * b.z(), x() * b.y() - y() * b.x());
  }
  constexpr double Norm2() const { return DotProd(*this); }
  double Norm() const { return std::sqrt(Norm2()); }
  // This point scaled to unit length; the zero vector stays zero.
  S2Point Normalize() const {
    const double n = Norm();
    // Without the zero test, 0 * (1.0 / 0) would fill the result with NaN. Rounding can leave the
    // scaled length slightly off 1.
    return n == 0 ? *this : *this * (1.0 / n);
  }
  // Index of the component of largest magnitude; ties go to the later axis.
  int LargestAbsComponent() const {
    const double ax = std::fabs(x()), ay = std::fabs(y()), az = std::fabs(z());
    // Once x beats y, only x and z are left to compare; otherwise only y and z are. So (2, 2, 1)
    // gives 1, and (2, 1, 2) gives 2.
    if (ax > ay) return ax > az ? 0 : 2;
    return ay > az ? 1 : 2;
  }

 private:
  // Stored in x, y, z order, so the index from LargestAbsComponent() can be passed straight to
  // operator[].
  double c_[3];
};

inline std::ostream& operator<<(std::ostream& os, const S2Point& p) {
  return os << "[" << p.x() << ", " << p.y() << ", " << p.z() << "]";
}

class R2Point {
 public:
  constexpr R2Point() : x_(0), y_(0) {}
  constexpr R2Point(double x, double y) : x_(x), y_(y) {}
  constexpr double x() const { return x_; }
  constexpr double y() const { return y_; }
  // Any index other than 0 yields y.
  constexpr double operator[](int i) const { return i == 0 ? x_ : y_; }
  friend constexpr bool operator==(const R2Point& a, const R2Point& b) = default;
  friend constexpr R2Point operator+(const R2Point& a, const R2Point& b) {
    return R2Point(a.x_ + b.x_, a.y_ + b.y_);
  }
  friend constexpr R2Point operator-(const R2Point& a, const R2Point& b) {
    return R2Point(a.x_ - b.x_, a.y_ - b.y_);
  }

 private:
  double x_, y_;
};

inline std::ostream& operator<<(std::ostream& os, const R2Point& p) {
  return os << "[" << p.x() << ", " << p.y() << "]";
}

// A 3 x 3 matrix of doubles, row-major.
class Matrix3x3_d {
 public:
  // Starts as the zero matrix, not the identity.
  constexpr Matrix3x3_d() : m_{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}} {}
  static constexpr Matrix3x3_d FromCols(const S2Point& a, const S2Point& b, const S2Point& c) {
    Matrix3x3_d m;
    for (int i = 0; i < 3; ++i) {
      // Storage is by row, so each vector is spread over the three rows: component i of `a` lands
      // in row i, column 0.
      m.m_[i][0] = a[i];
      m.m_[i][1] = b[i];
      m.m_[i][2] = c[i];
    }
    return m;
  }
  constexpr double operator()(int row, int col) const { return m_[row][col]; }
  constexpr S2Point Col(int j) const { return S2Point(m_[0][j], m_[1][j], m_[2][j]); }
  // When the columns are orthonormal the transpose is also the inverse, so multiplying by it
  // undoes multiplying by the matrix.
  constexpr Matrix3x3_d Transpose() const {
    Matrix3x3_d t;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) t.m_[i][j] = m_[j][i];
    }
    return t;
  }
  // Equals the columns weighted by the components of `v`, so (0, 0, 1) maps to the third column.
  friend constexpr S2Point operator*(const Matrix3x3_d& m, const S2Point& v) {
    return S2Point(m.m_[0][0] * v.x() + m.m_[0][1] * v.y() + m.m_[0][2] * v.z(),
                   m.m_[1][0] * v.x() + m.m_[1][1] * v.y() + m.m_[1][2] * v.z(),
                   m.m_[2][0] * v.x() + m.m_[2][1] * v.y() + m.m_[2][2] * v.z());
  }

 private:
  double m_[3][3];
};
