/*
 * Defines the style's class object, constant-initialised before dynamic initialisers run, and its
 * factory.
 */
#include "Vector/markup/KVTIconDrawStyle.h"

constinit const platform::foundation::ObjectClass KVTIconDrawStyle::kClass{
    "KVTIconDrawStyle", &platform::foundation::Object::kClass};

std::shared_ptr<KVTIconDrawStyle>
KVTIconDrawStyle::initWithIcon(ImagePtr icon, platform::coregraphics::Point anchor, double bearing,
                               float opacity) {
  // make_shared needs a public constructor; the private tag steers callers here.
  return std::make_shared<KVTIconDrawStyle>(Private{}, std::move(icon), anchor, bearing, opacity);
}
