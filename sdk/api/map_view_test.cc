#include "sdk/api/KVTMapView.h"

#include <doctest/doctest.h>
