#pragma once

// A host's panorama ID as hostile input: converted to an image key, to the engine's photo id
// and into a tile URL of every frontend's template. Any bytes must pass without a crash, and
// nothing of the ID may reach the URL unescaped.

#include <cstddef>
#include <cstdint>

namespace panorama_services_fuzz {

// Answers whether the bytes gave a key (every non-empty ID without only dots does).
bool CheckPanoramaID(const uint8_t* data, size_t size);

}  // namespace panorama_services_fuzz
