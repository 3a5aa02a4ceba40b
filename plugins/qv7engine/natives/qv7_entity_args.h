// How the entity natives read their entity: a node of the entity kind.
// A native with argc arguments finds argument i at depth argc - 1 - i and
// leaves one result where the first lay.
#pragma once
#include <cstdint>
#include <string>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/natives/qv7_object_args.h"

namespace QV7entityArgs {

using QV7args::arg;
using QV7objArgs::give;
using QV7objArgs::giveNil;

inline QV7::SEntity* asEntity(QV7::SNode* node)
{
  return node && node->GetNodeType() == QV7::SNode::SO_ENTITY ? static_cast<QV7::SEntity*>(node) : nullptr;
}
// The entity a value holds; null for nil, a node that is gone or one of
// another kind, which, when loud, logs so.
inline QV7::SEntity* entityOf(Mmachine* m, int32_t value, bool loud = false)
{
  QV7::SNode* node = QV7objArgs::nodeOf(m, value);
  QV7::SEntity* entity = asEntity(node);
  if (node && !entity && loud) QV7ww.MMechostr(16, "Not an Entity type");
  return entity;
}

// Gives a new string in the first argument's place; nil and -1 when the
// heap cannot hold it.
inline int giveText(Mmachine* m, int argc, const std::string& text)
{
  if (QV7ww.Mpushstrbloc(m, text.c_str()) < 0) {
    giveNil(m, argc);
    return -1;
  }
  const int32_t value = QV7ww.MMpull(m);
  return give(m, argc, value);
}

}  // namespace QV7entityArgs
