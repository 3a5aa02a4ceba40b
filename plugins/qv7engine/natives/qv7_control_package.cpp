// The two packages of control kinds this runtime does not have.
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_control_natives.h"

namespace {

// Registers two packages whose natives all share one stub body. Each row table is turned at
// compile time into a set of stub functions, one per row, and registered pairs them with the rows'
// names, counts and signatures on the first load. At run time a stub finds its own row through its
// template arguments and uses it for the log line and for clearing the stack.
constexpr std::array<QV7packageRow, QV7_FLASH_CONTROL_ROWS> kFlashRows = {{
    {"QV7FlashControlCreate", 8, "fun [QV7_SCENE QV7_VIEWPORT S I I I I I] QV7_WIDGET", 0},
    {"QV7FlashControlCreateBackground", 7, "fun [QV7_SCENE QV7_VIEWPORT S I I I I] QV7_WIDGET", 0},
    {"QV7FlashControlCreateOnMaterial", 8, "fun [QV7_SCENE QV7_MATERIAL S I I I I I] QV7_WIDGET", 0},
    {"QV7FlashControlSetQuality", 2, "fun [QV7_WIDGET I] I", 0},
    {"QV7FlashControlGetScaleMode", 1, "fun [QV7_WIDGET] I", 0},
    {"QV7FlashControlGetQuality", 1, "fun [QV7_WIDGET] I", 0},
    {"QV7FlashControlSetScaleMode", 2, "fun [QV7_WIDGET I] I", 0},
    {"QV7FlashControlGoToFrame", 2, "fun [QV7_WIDGET I] I", 0},
    {"QV7FlashControlPlay", 1, "fun [QV7_WIDGET] I", 0},
    {"QV7FlashControlRewind", 1, "fun [QV7_WIDGET] I", 0},
    {"QV7FlashControlStop", 1, "fun [QV7_WIDGET] I", 0},
}};

constexpr std::array<QV7packageRow, QV7_WINDOW_WIDGET_ROWS> kWindowRows = {{
    {"QV7ObjWindowWidgetCreate", 9, "fun [QV7_SCENE QV7_VIEWPORT S I I I I I ObjWin] QV7_WIDGET", 0},
    {"QV7ObjWindowWidgetCreateBackground", 8, "fun [QV7_SCENE QV7_VIEWPORT S I I I I ObjWin] QV7_WIDGET", 0},
    {"QV7ObjWindowWidgetCreateOnMaterial", 9, "fun [QV7_SCENE QV7_MATERIAL S I I I I I ObjWin] QV7_WIDGET", 0},
    {"QV7ObjWindowWidgetBlit", 2, "fun [QV7_WIDGET ObjWin] I", 0},
    {"QV7ObjWindowWidgetGetBorderVisible", 1, "fun [QV7_WIDGET] I", 0},
    {"QV7ObjWindowWidgetSetBorderVisible", 2, "fun [QV7_WIDGET I] I", 0},
}};

// Told in the log (but for the scale-mode getter, which has always been
// quiet); the arguments dropped, nil left.
template <const auto& Rows, size_t I>
int notImplemented(Mmachine* m)
{
  // A native receives only the machine, so the row has to come from the template arguments; that
  // is why every row needs its own instantiation.
  const QV7packageRow& row = Rows[I];
  if (std::strcmp(row.name, "QV7FlashControlGetScaleMode") != 0) QV7ww.MMechostr(2, "%s NOT implemented\n", row.name);
  // One argument stays behind as the slot for the result: with argc 8 the loop pulls 7 values and
  // MMset overwrites the last with nil; with argc 1 it pulls none. A wrong argc in the row would
  // therefore unbalance the VM stack.
  for (int i = 1; i < row.argc; i++) QV7ww.MMpull(m);
  QV7ww.MMset(m, 0, NIL);
  return 0;
}

template <const auto& Rows, size_t... I>
std::array<NativeDefinition, sizeof...(I)> tableOf(std::index_sequence<I...>)
{
  return {NativeDefinition{Rows[I].name, Rows[I].argc, Rows[I].signature, notImplemented<Rows, I>}...};
}

template <const auto& Rows>
int registered(Mmachine* m, const char* package)
{
  // Each Rows instantiation has its own static table, so the flash and window packages do not
  // share one.
  static const auto rows = tableOf<Rows>(std::make_index_sequence<std::size(Rows)>());
  return QV7ww.PKhardpak2(m, package, static_cast<int>(rows.size()), rows.data());
}

}  // namespace

int KIVOloadFlashControl(Mmachine* m, CBmachine*) { return registered<kFlashRows>(m, "QV7FLH.pkg"); }
int KIVOloadObjWindowWidget(Mmachine* m, CBmachine*) { return registered<kWindowRows>(m, "QV7Wwidget.pkg"); }
int KIVOfreeFlashControl() { return 0; }
int KIVOfreeObjWindowWidget() { return 0; }
