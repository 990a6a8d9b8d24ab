// Precompiled into every library and test executable of the kit (cmake/kvt_fast_build.cmake):
// the standard headers that most sources include and whose parsing dominated compile time. A
// source still includes what it uses; this only saves parsing the same text again.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>
