// "QV7Vpointer.pkg": its 18 rows in their fixed order and the natives
// behind them. A pointer picks only when a script asks (Update); what it
// points at and the input it sends go through the engine's pointer, which
// hands clicks, moves and wheel turns to the widget on the picked material
// under the pointer's own input id.
#include <array>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_virtual_pointer.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/natives/qv7_virtual_pointer_natives.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

using QV7::SVirtualPointer;
using QV7args::arg;
using QV7args::floatOf;
using QV7args::floatWord;

namespace {

constexpr std::array<QV7packageRow, QV7_VIRTUAL_POINTER_ROWS> kRows = {{
    {"QV7VirtualPointerCreate", 2, "fun [QV7_SCENE S] QV7_OBJECT", 0},
    {"QV7VirtualPointerSetMaxLength", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7VirtualPointerGetMaxLength", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7VirtualPointerSetEnable", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7VirtualPointerGetEnable", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7VirtualPointerSetRayCastMode", 2, "fun [QV7_OBJECT I] QV7_OBJECT", 0},
    {"QV7VirtualPointerUpdate", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7VirtualPointerSendClick", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7VirtualPointerSendUnClick", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7VirtualPointerSendMove", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7VirtualPointerSendWheel", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7VirtualPointerHasWidgetUnder", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7VirtualPointerGetId", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7VirtualPointerGetlength", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7VirtualPointerGetTargetPosition", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7VirtualPointerGetSelectedEntityName", 1, "fun [QV7_OBJECT] S", 0},
    {"QV7VirtualPointerGetSelectedMaterialName", 1, "fun [QV7_OBJECT] S", 0},
    {"QV7VirtualPointerGetRayInfos", 1,
     "fun [QV7_OBJECT] [QV7_SCENE QV7_OBJECT QV7_MATERIAL I [F F F] [F F] F]", 0},
}};

int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }

// The pointer a value holds; null for nil, a node that is gone or a node
// of another kind.
SVirtualPointer* pointerOf(Mmachine* m, int32_t value)
{
  if (value == NIL) return nullptr;
  auto* node = static_cast<QV7::SNode*>(QV7ww.MMreadPointer(m, value));
  if (!node || node->GetNodeType() != QV7::SNode::SO_VIRTUAL_POINTER) return nullptr;
  return static_cast<SVirtualPointer*>(node);
}
// The same, and only while it is enabled.
SVirtualPointer* enabledOf(Mmachine* m, int32_t value)
{
  SVirtualPointer* p = pointerOf(m, value);
  return p && p->GetEnable() ? p : nullptr;
}

// (scene, name): the pointer's object under the scene's, on its channel. A
// taken name is the engine's exception, told in the log.
int QV7VirtualPointerCreate(Mmachine* m)
{
  return QV7sceneArgs::createNode(
      m, [](QV7::SScene* scene, const std::string& name) { return scene->CreateVirtualPointer(name); });
}

// (pointer, length). The reach is the ray camera's far clip, so it must lie
// beyond the near one: 0, NaN, a negative length and one up to the near
// clip are refused and the old reach stays.
int QV7VirtualPointerSetMaxLength(Mmachine* m)
{
  const int32_t lengthWord = arg(m, 2, 1);
  SVirtualPointer* p = lengthWord == NIL ? nullptr : pointerOf(m, arg(m, 2, 0));
  const float length = floatOf(lengthWord);
  if (!p || !(length > p->GetOgreCamera()->getNearClipDistance())) return giveNil(m, 2);
  p->SetMaxLength(length);
  return give(m, 2, ITOO(1));
}

int QV7VirtualPointerGetMaxLength(Mmachine* m)
{
  SVirtualPointer* p = pointerOf(m, arg(m, 1, 0));
  return give(m, 1, p ? floatWord(p->GetMaxLength()) : NIL);
}

// (pointer, value): a positive value enables; 0, nil and negatives disable.
int QV7VirtualPointerSetEnable(Mmachine* m)
{
  SVirtualPointer* p = pointerOf(m, arg(m, 2, 0));
  if (!p) return giveNil(m, 2);
  p->SetEnable(QV7args::intOf(arg(m, 2, 1), 0) > 0);
  return give(m, 2, ITOO(1));
}

int QV7VirtualPointerGetEnable(Mmachine* m)
{
  SVirtualPointer* p = pointerOf(m, arg(m, 1, 0));
  return give(m, 1, p ? ITOO(p->GetEnable() ? 1 : 0) : NIL);
}

// (pointer, mode): 0, 1 or 2, any other value 0 (which the pointer keeps
// as 1); the pointer is the result.
int QV7VirtualPointerSetRayCastMode(Mmachine* m)
{
  const int32_t pointerWord = arg(m, 2, 0);
  SVirtualPointer* p = pointerOf(m, pointerWord);
  if (!p) return giveNil(m, 2);
  const int32_t mode = QV7args::intOf(arg(m, 2, 1), 0);
  p->SetSelectorMode(static_cast<QV7::SWindow::SelectorMode>(mode >= 0 && mode <= 2 ? mode : 0));
  return give(m, 2, pointerWord);
}

// A script's update is the pointer's new pick and moves its hover with
// it: the widget now under the pointer is entered under the pointer's id
// and the one it left sees it go, before any input is sent.
int QV7VirtualPointerUpdate(Mmachine* m)
{
  SVirtualPointer* p = enabledOf(m, arg(m, 1, 0));
  if (!p) return giveNil(m, 1);
  p->Update();
  const QV7::SMaterial* material = p->GetSelectedMaterial();
  QV7::SWidgetManager::getSingleton().PointerOver(material ? material->GetAssociatedWidget() : nullptr, p->GetID());
  return give(m, 1, ITOO(1));
}

// (pointer, button or delta): nil and -1 are no value; the pointer sends
// the rest to the widget under it.
template <class Send>
int sendWith(Mmachine* m, Send send)
{
  const int32_t value = arg(m, 2, 1);
  SVirtualPointer* p = value == NIL || OTOI(value) == -1 ? nullptr : enabledOf(m, arg(m, 2, 0));
  if (!p) return giveNil(m, 2);
  send(p, OTOI(value));
  return give(m, 2, ITOO(1));
}
int QV7VirtualPointerSendClick(Mmachine* m)
{
  return sendWith(m, [](SVirtualPointer* p, int32_t button) { p->Click(button); });
}
int QV7VirtualPointerSendUnClick(Mmachine* m)
{
  return sendWith(m, [](SVirtualPointer* p, int32_t button) { p->UnClick(button); });
}
int QV7VirtualPointerSendMove(Mmachine* m)
{
  return sendWith(m, [](SVirtualPointer* p, int32_t button) { p->MoveCursor(button); });
}
int QV7VirtualPointerSendWheel(Mmachine* m)
{
  return sendWith(m, [](SVirtualPointer* p, int32_t delta) { p->Wheel(delta); });
}

// (pointer): read(pointer) as the result, for an enabled pointer only.
template <class Read>
int readEnabled(Mmachine* m, Read read)
{
  SVirtualPointer* p = enabledOf(m, arg(m, 1, 0));
  return give(m, 1, p ? read(p) : NIL);
}
int QV7VirtualPointerHasWidgetUnder(Mmachine* m)
{
  return readEnabled(m, [](SVirtualPointer* p) { return ITOO(p->HasWidgetUnder() ? 1 : 0); });
}
int QV7VirtualPointerGetId(Mmachine* m)
{
  return readEnabled(m, [](SVirtualPointer* p) { return ITOO(p->GetID()); });
}
int QV7VirtualPointerGetlength(Mmachine* m)
{
  return readEnabled(m, [](SVirtualPointer* p) { return floatWord(p->GetLength()); });
}

bool pushFloats(Mmachine* m, std::initializer_list<float> values)
{
  for (float v : values)
    if (QV7ww.MMpush(m, floatWord(v)) < 0) return false;
  return QV7args::makeTuple(m, static_cast<int>(values.size()));
}

int QV7VirtualPointerGetTargetPosition(Mmachine* m)
{
  SVirtualPointer* p = enabledOf(m, arg(m, 1, 0));
  if (!p) return giveNil(m, 1);
  const Ogre::Vector3 at = p->GetTargetPosition();
  return QV7args::giveBuilt(m, 1, [&] { return pushFloats(m, {at.x, at.y, at.z}); });
}

// (pointer): the name of what name(pointer) gives, nil when it gives none.
template <class Named>
int nameOf(Mmachine* m, Named named)
{
  SVirtualPointer* p = enabledOf(m, arg(m, 1, 0));
  const QV7::SData* object = p ? named(p) : nullptr;
  if (!object) return giveNil(m, 1);
  const std::string name = object->GetName();
  QV7ww.MMpull(m);
  return QV7ww.Mpushstrbloc(m, name.c_str());
}
int QV7VirtualPointerGetSelectedEntityName(Mmachine* m)
{
  return nameOf(m, [](SVirtualPointer* p) -> const QV7::SData* { return p->GetSelectedObject(); });
}
int QV7VirtualPointerGetSelectedMaterialName(Mmachine* m)
{
  return nameOf(m, [](SVirtualPointer* p) -> const QV7::SData* { return p->GetSelectedMaterial(); });
}

// (pointer): [scene entity material sub-entity [x y z] [u v] distance] of
// the hit, nil without one. The material gets its object now when it has
// none, on the channel of the scene's.
int QV7VirtualPointerGetRayInfos(Mmachine* m)
{
  SVirtualPointer* p = enabledOf(m, arg(m, 1, 0));
  QV7::SEntity* entity = p ? p->GetSelectedObject() : nullptr;
  if (!entity) return giveNil(m, 1);
  const QV7::SRaycastResult pick = p->GetRaycastResult();
  QV7::SScene* scene = entity->GetParentScene();
  int32_t channel = 0;
  const int32_t sceneValue = QV7sceneArgs::objectOf(m, QV7T_SCENE, scene);
  if (sceneValue != NIL && !QV7sceneArgs::channelOf(m, scene, channel)) channel = 0;
  const int32_t entityValue = QV7sceneArgs::objectOf(m, QV7T_OBJECT, static_cast<QV7::SNode*>(entity));
  return QV7args::giveBuilt(m, 1, [&] {
    return QV7ww.MMpush(m, sceneValue) >= 0 && QV7ww.MMpush(m, entityValue) >= 0 &&
           createOrRetrieveKivoMaterialAndSendToVM(m, channel, scene, pick.material) >= 0 &&
           QV7ww.MMpush(m, ITOO(pick.subEntityIndex)) >= 0 &&
           pushFloats(m, {pick.position.x, pick.position.y, pick.position.z}) &&
           pushFloats(m, {pick.uv.x, pick.uv.y}) && QV7ww.MMpush(m, floatWord(pick.distance)) >= 0 &&
           QV7args::makeTuple(m, 7);
  });
}

NativeFunction virtualPointerNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7VirtualPointerCreate", QV7VirtualPointerCreate},
      {"QV7VirtualPointerSetMaxLength", QV7VirtualPointerSetMaxLength},
      {"QV7VirtualPointerGetMaxLength", QV7VirtualPointerGetMaxLength},
      {"QV7VirtualPointerSetEnable", QV7VirtualPointerSetEnable},
      {"QV7VirtualPointerGetEnable", QV7VirtualPointerGetEnable},
      {"QV7VirtualPointerSetRayCastMode", QV7VirtualPointerSetRayCastMode},
      {"QV7VirtualPointerUpdate", QV7VirtualPointerUpdate},
      {"QV7VirtualPointerSendClick", QV7VirtualPointerSendClick},
      {"QV7VirtualPointerSendUnClick", QV7VirtualPointerSendUnClick},
      {"QV7VirtualPointerSendMove", QV7VirtualPointerSendMove},
      {"QV7VirtualPointerSendWheel", QV7VirtualPointerSendWheel},
      {"QV7VirtualPointerHasWidgetUnder", QV7VirtualPointerHasWidgetUnder},
      {"QV7VirtualPointerGetId", QV7VirtualPointerGetId},
      {"QV7VirtualPointerGetlength", QV7VirtualPointerGetlength},
      {"QV7VirtualPointerGetTargetPosition", QV7VirtualPointerGetTargetPosition},
      {"QV7VirtualPointerGetSelectedEntityName", QV7VirtualPointerGetSelectedEntityName},
      {"QV7VirtualPointerGetSelectedMaterialName", QV7VirtualPointerGetSelectedMaterialName},
      {"QV7VirtualPointerGetRayInfos", QV7VirtualPointerGetRayInfos},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}

}  // namespace

int KIVOloadVirtualPointer(Mmachine* m, CBmachine*)
{
  static const std::array<NativeDefinition, QV7_VIRTUAL_POINTER_ROWS> rows =
      QV7packageTable<kRows>(virtualPointerNative);
  return QV7ww.PKhardpak2(m, "QV7Vpointer.pkg", QV7_VIRTUAL_POINTER_ROWS, rows.data());
}

int KIVOfreeVirtualPointer() { return 0; }
