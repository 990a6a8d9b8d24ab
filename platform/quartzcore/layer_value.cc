#include "platform/quartzcore/layer_value.h"

namespace platform::quartzcore {

LayerValue LayerValue::number(double) { return {}; }
LayerValue LayerValue::point(coregraphics::Point) { return {}; }
LayerValue LayerValue::size(coregraphics::Size) { return {}; }
LayerValue LayerValue::rect(coregraphics::Rect) { return {}; }
double LayerValue::toNumber() const { return 0; }
coregraphics::Point LayerValue::toPoint() const { return {}; }
coregraphics::Size LayerValue::toSize() const { return {}; }
coregraphics::Rect LayerValue::toRect() const { return {}; }
int LayerValue::count() const { return 0; }
bool LayerValue::operator==(const LayerValue&) const { return true; }
LayerValue Interpolate(const LayerValue& a, const LayerValue&, double) { return a; }
LayerValue Add(const LayerValue& a, const LayerValue&) { return a; }
LayerValue Subtract(const LayerValue& a, const LayerValue&) { return a; }

}  // namespace platform::quartzcore
