// How the material natives address a material, its techniques and their
// passes, and how they guard their engine calls. A native with argc
// arguments finds argument i at depth argc - 1 - i and leaves one result
// where the first lay. A material value whose pointer block holds null is a
// material that is gone; a technique or pass without wrapper, or past the
// renderer's count, is absent. No exception leaves a guarded call.
#pragma once
#include <OgreException.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

// Test seam: when set, it runs first in every guarded engine call of the
// package, so that a test can make that call throw.
std::function<void()>& QV7materialFault();

namespace QV7matArgs {

using QV7args::arg;

inline int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
inline int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }
inline int giveInt(Mmachine* m, int argc, int value) { return give(m, argc, ITOO(value)); }
// A new string in the first argument's place; nil and -1 without room.
inline int giveText(Mmachine* m, int argc, const std::string& text)
{
  for (int i = 1; i < argc; i++) QV7ww.MMpull(m);
  if (QV7ww.Mpushstrbloc(m, text.c_str()) < 0) {
    QV7ww.MMset(m, 0, NIL);
    return -1;
  }
  const int32_t value = QV7ww.MMpull(m);
  QV7ww.MMset(m, 0, value);
  return 0;
}

// Whether any of the first n arguments is nil.
inline bool anyNil(Mmachine* m, int argc, int n)
{
  for (int i = 0; i < n; i++)
    if (arg(m, argc, i) == NIL) return true;
  return false;
}

// The material a value that is not nil holds; null when it is gone, after
// the line "material==NULL\n" (mask 16) when loud.
inline QV7::SMaterial* materialOf(Mmachine* m, int32_t value, bool loud)
{
  auto* material = static_cast<QV7::SMaterial*>(QV7ww.MMreadPointer(m, value));
  if (!material && loud) QV7ww.MMechostr(16, "material==NULL\n");
  return material;
}

// A clamped index counts a negative integer as 0; a plain one reads the
// integer as unsigned 32 bits, so a negative one addresses nothing.
enum class Index { clamped, plain };
inline unsigned indexOf(int32_t word, Index kind)
{
  const int32_t v = OTOI(word);
  if (kind == Index::clamped) return v < 0 ? 0u : static_cast<unsigned>(v);
  return static_cast<uint32_t>(v);
}

// The technique, or the pass of it, that the index words address; null
// when absent. Neither lookup throws.
inline QV7::STechnique* techniqueAt(QV7::SMaterial* material, int32_t t, Index kind)
{
  return material->GetTechnique(indexOf(t, kind));
}
inline QV7::SPass* passAt(QV7::SMaterial* material, int32_t t, int32_t p, Index kind)
{
  QV7::STechnique* technique = techniqueAt(material, t, kind);
  return technique ? technique->GetPass(indexOf(p, kind)) : nullptr;
}

// Runs f; a renderer, engine or other standard exception calls fail with
// its full description and false comes back.
template <class F, class Fail>
bool guardedBy(F&& f, Fail&& fail)
{
  try {
    if (const std::function<void()>& fault = QV7materialFault()) fault();
    f();
    return true;
  } catch (const Ogre::Exception& e) {
    fail(e.getFullDescription());
  } catch (const QV7::SException& e) {
    fail(e.GetFullDescription());
  } catch (const std::exception& e) {
    fail(std::string(e.what()));
  }
  return false;
}
// The line "An exception has occurred: %s\n" with the mask.
template <class F>
bool guarded(int mask, F&& f)
{
  return guardedBy(std::forward<F>(f), [mask](const std::string& description) {
    QV7ww.MMechostr(mask, "An exception has occurred: %s\n", description.c_str());
  });
}
// The native's own line, as it is (mask 16).
template <class F>
bool guardedLine(const std::string& line, F&& f)
{
  return guardedBy(std::forward<F>(f), [&line](const std::string&) { QV7ww.MMechostr(16, "%s", line.c_str()); });
}
// "<native> technique or pass error\n" (mask 16).
template <class F>
bool guardedPass(const char* native, F&& f)
{
  return guardedLine(std::string(native) + " technique or pass error\n", std::forward<F>(f));
}

}  // namespace QV7matArgs
