// What the natives of the nodes that render into a texture share (render
// to texture, cube maps, reflection maps): their node check, the flags they
// read, the guard that logs an engine refusal, and the natives of the same
// shape on each kind: a target material, a flag, the size, an update.
#pragma once
#include <OgreException.h>

#include <stdexcept>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/materials/qv7_material.h"

namespace QV7targetArgs {

inline int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
inline int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }
inline int giveInt(Mmachine* m, int argc, int value) { return give(m, argc, ITOO(value)); }

// The node of that kind a value holds; null for nil, a node that is gone
// or a node of another kind.
template <class T>
T* nodeOf(Mmachine* m, int32_t value, QV7::SNode::NodeType type)
{
  if (value == NIL) return nullptr;
  auto* node = static_cast<QV7::SNode*>(QV7ww.MMreadPointer(m, value));
  if (!node || node->GetNodeType() != type) return nullptr;
  return static_cast<T*>(node);
}

// An enable or update flag: nil and -1 are none; 1 and more on, 0 and
// other negatives off.
inline bool flagGiven(int32_t w) { return w != NIL && w != ITOO(-1); }

// Runs f; an engine, renderer or range error is logged with the mask as
// "An exception has occurred: %s\n" and false comes back.
template <class F>
bool guarded(int mask, F&& f)
{
  const char* format = "An exception has occurred: %s\n";
  try {
    f();
    return true;
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(mask, format, e.getDescription().c_str());
  } catch (const QV7::SException& e) {
    QV7ww.MMechostr(mask, format, e.GetDescription().c_str());
  } catch (const std::out_of_range& e) {
    QV7ww.MMechostr(mask, format, e.what());
  }
  return false;
}

// The natives below take the node lookup Of (value to node of its kind, or
// null) and the node's operation as template arguments.

// (node, material, technique, pass, unit): binds the node's texture to
// that unit; nil for a nil argument or a refusal (logged at mask 2).
template <auto Of>
int setTargetMaterial(Mmachine* m)
{
  auto* node = Of(m, QV7args::arg(m, 5, 0));
  for (int i = 1; i < 5; i++)
    if (QV7args::arg(m, 5, i) == NIL) return giveNil(m, 5);
  auto* material = static_cast<QV7::SMaterial*>(QV7ww.MMreadPointer(m, QV7args::arg(m, 5, 1)));
  if (!node || !material) return giveNil(m, 5);
  const int technique = OTOI(QV7args::arg(m, 5, 2)), pass = OTOI(QV7args::arg(m, 5, 3)),
            unit = OTOI(QV7args::arg(m, 5, 4));
  if (!guarded(2, [&] { node->SetMaterial(material, technique, pass, unit); })) return giveNil(m, 5);
  return giveInt(m, 5, 1);
}

// (node): the flag Get reads, 1 or 0.
template <auto Of, auto Get>
int getFlag(Mmachine* m)
{
  auto* node = Of(m, QV7args::arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return giveInt(m, 1, (node->*Get)() ? 1 : 0);
}

// (node, flag): Set with the flag's reading; nil when Given refuses the
// word or the engine refuses (logged at Mask).
inline bool notNil(int32_t w) { return w != NIL; }
template <auto Of, auto Set, int Mask, bool (*Given)(int32_t)>
int setFlag(Mmachine* m)
{
  auto* node = Of(m, QV7args::arg(m, 2, 0));
  const int32_t flag = QV7args::arg(m, 2, 1);
  if (!node || !Given(flag)) return giveNil(m, 2);
  const bool on = QV7args::flagOf(flag);
  if (!guarded(Mask, [&] { (node->*Set)(on); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

// (node): the texture's side.
template <auto Of>
int getSize(Mmachine* m)
{
  auto* node = Of(m, QV7args::arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return giveInt(m, 1, static_cast<int>(node->GetSize()));
}

// (node, side): a side that is no power of two is refused (logged at 2).
template <auto Of>
int setSize(Mmachine* m)
{
  auto* node = Of(m, QV7args::arg(m, 2, 0));
  const int32_t sizeWord = QV7args::arg(m, 2, 1);
  if (!node || sizeWord == NIL) return giveNil(m, 2);
  const uint32_t size = static_cast<uint32_t>(OTOI(sizeWord));
  if (!guarded(2, [&] { node->SetSize(size); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

// (node): one rendering requested; 1.
template <auto Of>
int update(Mmachine* m)
{
  auto* node = Of(m, QV7args::arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  node->Update();
  return giveInt(m, 1, 1);
}

}  // namespace QV7targetArgs
