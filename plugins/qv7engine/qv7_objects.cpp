// Object types and buffer events. Until the engine objects behind them are
// built, a destroy callback other than the render buffer's only clears the
// object's pointer word.
#include "plugins/qv7engine/qv7_objects.h"

#include "plugins/qv7engine/qv7_buffer.h"

#include "plugins/qv7engine/qv7_state.h"

namespace {

// The script value of every engine object is a pointer block; clearing it
// is what keeps a later native from reaching a deleted engine object.
int clearPointer(Mmachine* m, int64_t, int32_t value)
{
  QV7ww.MMclearPointer(m, value);
  return 0;
}

struct TypeRow {
  const char* name;
  int reflexes;
};
const TypeRow kTypes[QV7_TYPES] = {
    {"QV7_SCENE", 4},          {"QV7_OBJECT", 2},     {"QV7_TERRAIN", 0},         {"QV7_ANIM", 1},
    {"QV7_ANIMTRACK", 0},      {"QV7_MATERIAL", 0},   {"QV7_TEXTURE", 0},         {"QV7_VIEWPORT", 0},
    {"QV7_PHYSICMATERIAL", 0}, {"QV7_PHYSICMATERIALPAIR", 4}, {"QV7_PHYSICBODY", 1}, {"QV7_PHYSICCONTRAINT", 0},
    {"QV7_WIDGET", 24},        {"QV7_BUFFER", 5},
};

const OBJeventHook kEventHandlers[QV7_EVENTS] = {
    getBufferPreRenderEvent, getBufferPostRenderEvent, getBufferStereoUpdateParametersEvent,
    getBufferStereoUpdatedEvent, getBufferStereoBeforeUpdateEvent};

}  // namespace

void QV7registerObjectTypes()
{
  for (int i = 0; i < QV7_TYPES; i++)
    QV7plugin.types[i] =
        QV7ww.OBJregister(kTypes[i].reflexes, 1, i == QV7T_BUFFER ? destroyBufferOgre : clearPointer, kTypes[i].name);
}

void QV7bindBufferEvents()
{
  for (int i = 0; i < QV7_EVENTS; i++) {
    QV7plugin.events[i] = QV7ww.OBJgetUserEvent();
    QV7ww.OBJdefEvent(QV7plugin.events[i], kEventHandlers[i]);
  }
}
