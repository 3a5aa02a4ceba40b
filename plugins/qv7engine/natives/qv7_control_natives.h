// "QV7FLH.pkg" and "QV7Wwidget.pkg": the script names of flash controls
// and of widgets showing a 2-D window, kinds this runtime does not have.
// Scripts naming them load and run: each native tells the log it is not
// implemented, drops its arguments and answers nil.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_FLASH_CONTROL_ROWS = 11;
constexpr int QV7_WINDOW_WIDGET_ROWS = 6;

int KIVOloadFlashControl(Mmachine* m, CBmachine* table);
int KIVOloadObjWindowWidget(Mmachine* m, CBmachine* table);
int KIVOfreeFlashControl();
int KIVOfreeObjWindowWidget();
