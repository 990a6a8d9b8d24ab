#pragma once

// What the kit's loopback tests share: a view as a host makes it, against the local map-data
// service, on each back end in a fresh process with a fresh home (so nothing comes from a
// cache or from what earlier tests computed once per process).

#include "platform/uikit/view.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kvt_kit_testing {

// Runs the main run loop until `done` answers true; false when `limit` of the real clock
// passed first.
bool PumpMainLoopUntil(const std::function<bool()>& done, std::chrono::seconds limit);

// What a screen reader finds in the view's tree once the map is ready (its elements turned on
// by the caller): placed labels reach the view's elements through the main queue, later on a
// busy machine, so the tree is read until named elements have come (elements without a name may
// come first, and a list of those alone can hold still) and the list held still for half a
// second, at most 30 s. The unnamed elements (the map itself, the host's shapes) are left out.
std::vector<platform::uikit::View::AccessibilityElementReading>
ReadNamedElements(platform::uikit::View& view);

// The software rasteriser the runs draw with. The plain one is the default: the JIT of the
// other complains on standard error in some runs. Pictures of many buildings need the full
// one: the executing Metal device reads every buffer through a buffer texture, and the plain
// rasteriser's hold 65,536 words, less than a tile's buildings take. Runs that count what the
// kit hands the driver take Mesa's no-op driver: every call taken and checked, no pixel drawn
// (its threaded context off: behind it the no-op driver crashes on a buffer sized anew).
enum class Rasteriser { kPlain, kFull, kNoOp };

// The back ends a run takes: both, or one alone (a test's part that must end within its own
// time limit).
enum class BackEnds { kBoth, kGL, kMetal };

// For GL and then Metal: runs `body` in a fresh run of the test binary (`testCase` is the
// running test case's name), with the local service as the map-data service, a fresh home
// and user defaults, the kit's providers installed, that back end chosen, an API key given and
// a screen of scale 1. Each back end's failures are reported under its name. With
// `serviceArguments` the runs get a service of their own started with them (a fixture mode),
// else the program's shared one. `environment` ("NAME=value") is added to each run's (a
// benchmark's row, the file its run writes to). `backEnds` may name one alone.
void RunOnEachBackEnd(const char* testCase, const std::function<void(bool metal)>& body,
                      const std::vector<std::string>& serviceArguments = {},
                      Rasteriser rasteriser = Rasteriser::kPlain,
                      const std::vector<std::string>& environment = {},
                      BackEnds backEnds = BackEnds::kBoth);

}  // namespace kvt_kit_testing
