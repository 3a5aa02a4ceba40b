// "QV7BmpWidget.pkg": bitmap widgets made by scripts on a viewport, behind
// the scene or on a material's texture unit, and filled from 2-D bitmaps
// and raw pixel buffers. Every native runs on the VM thread and leaves one
// result; none lets an exception out.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_BITMAP_WIDGET_ROWS = 6;

// Registers the package's natives; the registration's result.
int KIVOloadBitmapWidget(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeBitmapWidget();
