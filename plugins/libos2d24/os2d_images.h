// Image files beside BMP: JPEG and TGA ("JPEG.pkg"), in-memory JPEG
// ("VDOCODEC.pkg"), and PNG with the colour-and-alpha pairs
// ("AlphaBitmap.pkg-1.1").
#pragma once
#include "plugins/libos2d24/os2d_state.h"

int D2registerJpegPackage(Mmachine* m);
int D2registerCodecPackage(Mmachine* m);
int D2registerAlphaPackage(Mmachine* m);
