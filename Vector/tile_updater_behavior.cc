#include "Vector/tile_updater_behavior.h"
