/*
 * Makes a polygon style from a fill colour and a copied stroke style; either may be null.
 */
#include "Vector/markup/KVTPolygonDrawStyle.h"

constinit const platform::foundation::ObjectClass KVTPolygonDrawStyle::kClass{
    "KVTPolygonDrawStyle", &platform::foundation::Object::kClass};

std::shared_ptr<KVTPolygonDrawStyle>
KVTPolygonDrawStyle::initWithFillColor(ColorPtr fillColor,
                                       KVTPolylineDrawStyle::StylePtr strokeStyle) {
  // An absent stroke stays null, since copy() may only be called on a style.
  if (strokeStyle != nullptr) strokeStyle = strokeStyle->copy();
  return std::make_shared<KVTPolygonDrawStyle>(Private{}, std::move(fillColor),
                                               std::move(strokeStyle));
}
