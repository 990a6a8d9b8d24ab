/*
 * Defines KVTMapStyle's class descriptor, constant-initialized, with the root Object as parent.
 */
#include "sdk/api/KVTMapStyle.h"

constinit const platform::foundation::ObjectClass KVTMapStyle::kClass{
    "KVTMapStyle", &platform::foundation::Object::kClass};
