// Precompiled into every test executable (cmake/kvt_fast_build.cmake): the common standard
// headers and the test framework.
#pragma once

#include "cmake/pch/common.h"

#include <doctest/doctest.h>
