// Pixel formats of "COLORS.pkg" and the colour natives of "types.pkg".
#pragma once
#include <vector>

#include "plugins/libos2d24/os2d_state.h"

enum D2colourFormat { COLOR_8, COLOR_RGB16, COLOR_RGB24, COLOR_BGR16, COLOR_BGR24 };

// Fills D2.colours; run once while the plug-in loads.
void D2initColorTable();
int D2registerColorPackage(Mmachine* m);
// _FRED, make_rgb, make_rgba, get_rgba, after the 24 type declarations.
void D2appendTypeHelpers(std::vector<NativeDefinition>& rows);
