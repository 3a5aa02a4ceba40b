// "QV7Widget.pkg": every engine widget for scripts, whatever made it: size,
// place, order, looks, stereo layout, focus and input switches, loads and
// calls into its content, its end, and the callbacks its events fire. The
// loader installs the one widget event listener and binds the widget
// events; every native runs on the VM thread and leaves one result; none
// lets an exception out.
#pragma once

#include <cstdint>

struct Mmachine;
struct CBmachine;
class KivoWidgetEventsListener;
namespace QV7 {
class SWidget;
}

constexpr int QV7_WIDGET_ROWS = 63;

// The listener, null outside load and free.
extern KivoWidgetEventsListener* QV7widgetListener;

// Creates the listener and adds it to the widget manager, takes the event
// numbers and binds their handlers, registers the table; the
// registration's result. A load after a load frees what the first made.
int KIVOloadWidget(Mmachine* m, CBmachine* table);
// Removes the listener from the widget manager, deletes it and frees every
// record no handler took; 0.
int KIVOfreeWidget();

// The widget a QV7_WIDGET value that is not nil holds; null, after
// "widget instance is NULL \n" (mask 16), for one that is gone. Every
// widget native of every package reads its widget so.
QV7::SWidget* QV7widgetOf(Mmachine* m, int32_t value);

// A restart of the engine makes a new widget manager: the listener joins
// it, and the records of the old manager's widgets are freed.
void QV7widgetsFollowRoot();
