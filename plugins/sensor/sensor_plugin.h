// What the sensor plug-in's tests reach besides its entries: a seam that
// posts a sample for a registration under any number.
#pragma once
#include <cstdint>

#include "plugins/sensor/sensor_manager.h"

// Posts a sample for cb as a frame would, under number.
void SensorTestPost(SSensorCb* cb, uint64_t number, const SSensorData& data);
