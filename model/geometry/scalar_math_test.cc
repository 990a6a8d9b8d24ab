#include "model/geometry/scalar_math.h"

#include <doctest/doctest.h>
