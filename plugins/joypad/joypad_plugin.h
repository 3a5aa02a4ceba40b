// What the joypad plug-in's tests reach besides its entries: a seam that
// posts a reading for a joypad under any number, and the live joypads.
#pragma once
#include <cstdint>
#include <map>

#include "plugins/joypad/joypad.h"

// Posts a reading for joypad as its reader would, under number.
void JoypadTestPost(Joypad* joypad, uint64_t number, const JoypadReading& reading);
// The live joypads and their numbers.
std::map<Joypad*, uint64_t> JoypadTestLive();
