// The recursive Gaussian blur of 24-bit pixels (the filter behind
// `_BLURbitmap`), run over the plug-in's workers on large rectangles.
#pragma once
#include <cstdint>

// Blurs the w by h pixels at `origin` (three bytes each, rows
// `bytesPerLine` apart) in place: each column with radius r2 when r2 >= 1,
// then each row with radius r1 when r1 >= 1. w and h are above 0.
void D2blurPixels(uint8_t* origin, int64_t bytesPerLine, int64_t w, int64_t h, int64_t r1, int64_t r2);

// Frees the blur's scratch memory (the plug-in's unload).
void D2unloadBlur();
