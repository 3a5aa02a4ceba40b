// What the audio plug-in's tests reach besides its entries.
#pragma once
#include <cstdint>

// Posts the end of a sound as its source would, under any serial number.
void AudioTestPostEnd(void* sound, uint64_t serial);
