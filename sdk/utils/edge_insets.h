#pragma once

// Insets of a rectangle's four edges, in points.

struct KVTEdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const KVTEdgeInsets&, const KVTEdgeInsets&) = default;
};

// Each edge raised to at least `minimum`.
inline KVTEdgeInsets KVTUIEdgeInsetsClamp(KVTEdgeInsets insets, KVTEdgeInsets minimum) {
  const auto atLeast = [](double value, double floor) { return value < floor ? floor : value; };
  return {atLeast(insets.top, minimum.top), atLeast(insets.left, minimum.left),
          atLeast(insets.bottom, minimum.bottom), atLeast(insets.right, minimum.right)};
}
