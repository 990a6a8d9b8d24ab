#pragma once

// The photo service's list-entity-photos reply as hostile input: parsed, its first photo
// converted to photo metadata (with and without the base-URL thumbnail), built into photo
// models with every option and handed to the engine, which selects and asks for the tiles of a
// few views. Any bytes must pass without a crash, a hang or unbounded memory, and no frame may
// ask for more tiles than a frame selects.

#include <cstddef>
#include <cstdint>

namespace panorama_services_fuzz {

// Runs the whole road over the bytes; answers whether they parsed as a reply with a photo.
bool CheckPhotoReply(const uint8_t* data, size_t size);

}  // namespace panorama_services_fuzz
