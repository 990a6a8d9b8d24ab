/*
 * Defines the class record, with Object as parent, for isKindOfClass checks.
 */
#include "Vector/styling/KVTUWFRenderTile.h"

constinit const platform::foundation::ObjectClass KVTUWFRenderTile::kClass{
    "KVTUWFRenderTile", &platform::foundation::Object::kClass};
