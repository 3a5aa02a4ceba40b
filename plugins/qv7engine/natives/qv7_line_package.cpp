// The line package: its 16 rows in their fixed order and the natives
// behind them. An editor reads its line and arguments, calls the lines'
// operations and draws again after a change of points. Point components
// that are nil or NaN read 0.0; a nil element of a point list is skipped.
#include <OgreVector.h>

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/lines/qv7_line_entity.h"
#include "plugins/qv7engine/natives/qv7_line_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using QV7::SLineEntity;
using QV7::SLines;
using QV7args::arg;
using QV7args::floatOf;
using QV7args::floatWord;

namespace {

constexpr std::array<QV7packageRow, QV7_LINE_ROWS> kRows = {{
    {"QV7LineEntityCreate", 4, "fun [QV7_SCENE S [[F F F] r1] I] QV7_OBJECT", 0},
    {"QV7LineEntityCreateDashed", 4, "fun [QV7_SCENE S [[F F F] r1] I] QV7_OBJECT", 0},
    {"QV7LineEntityCreateEx", 5, "fun [QV7_SCENE S [[F F F] r1] I I] QV7_OBJECT", 0},
    {"QV7LineEntityCreateDashedEx", 5, "fun [QV7_SCENE S [[F F F] r1] I I] QV7_OBJECT", 0},
    {"QV7LineEntityGetDiffuse", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7LineEntitySetDiffuse", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7LineEntityGetPoint", 2, "fun [QV7_OBJECT I] [F F F]", 0},
    {"QV7LineEntitySetPoint", 3, "fun [QV7_OBJECT I [F F F]] I", 0},
    {"QV7LineEntityAddPoint", 3, "fun [QV7_OBJECT I [F F F]] I", 0},
    {"QV7LineEntityRemovePoint", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7LineEntityGetNumberOfPoints", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7LineEntityGetPoints", 1, "fun [QV7_OBJECT] [[F F F] r1]", 0},
    {"QV7LineEntitySetPoints", 2, "fun [QV7_OBJECT [[F F F] r1]] I", 0},
    {"QV7LineEntityClearPoints", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7LineEntitySetDashed", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7LineEntityGetDashed", 1, "fun [QV7_OBJECT] I", 0},
}};

int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }

// The line a value holds; null for nil, a node that is gone or a node of
// another kind.
SLines* linesOf(Mmachine* m, int32_t value)
{
  if (value == NIL) return nullptr;
  auto* node = static_cast<QV7::SNode*>(QV7ww.MMreadPointer(m, value));
  if (!node || node->GetNodeType() != QV7::SNode::SO_LINE_ENTITY) return nullptr;
  return static_cast<SLineEntity*>(node)->GetSLines();
}

Ogre::Vector3 pointOf(Mmachine* m, int32_t tuple)
{
  return Ogre::Vector3(floatOf(QV7args::field(m, tuple, 0)), floatOf(QV7args::field(m, tuple, 1)),
                       floatOf(QV7args::field(m, tuple, 2)));
}

// The points of a script list, copied out of the heap.
std::vector<Ogre::Vector3> pointsOf(Mmachine* m, int32_t list)
{
  std::vector<Ogre::Vector3> points;
  for (int32_t cell = list; cell != NIL; cell = QV7args::field(m, cell, 1)) {
    const int32_t p = QV7args::field(m, cell, 0);
    if (p != NIL) points.push_back(pointOf(m, p));
  }
  return points;
}

// Runs f; an engine or renderer exception logs the native's line (mask 16)
// and false comes back.
template <class F>
bool guarded(const char* line, F&& f)
{
  return QV7guardedWith(line, std::forward<F>(f));
}

int givePoint(Mmachine* m, int argc, const Ogre::Vector3& p)
{
  return QV7args::giveBuilt(m, argc, [&] {
    for (int i = 0; i < 3; i++)
      if (QV7ww.MMpush(m, floatWord(p[i])) < 0) return false;
    return QV7args::makeTuple(m, 3);
  });
}

// A script index onto the point it names: nil the last one. False for a
// negative index, or nil on a line of no points.
bool placeOf(int32_t word, const SLines* lines, uint64_t& index)
{
  if (word == NIL) {
    if (lines->GetNumberOfPoints() == 0) return false;
    index = lines->GetNumberOfPoints() - 1;
    return true;
  }
  if (OTOI(word) < 0) return false;
  index = static_cast<uint64_t>(OTOI(word));
  return true;
}

// ---- creation

// (scene, name, points, colour[, no depth]).
int createLine(Mmachine* m, bool dashed, bool ex)
{
  const int32_t noDepthWord = ex ? QV7ww.MMpull(m) : NIL;
  const int32_t colourWord = QV7ww.MMpull(m);
  const int32_t pointsWord = QV7ww.MMpull(m);
  const int32_t nameWord = QV7ww.MMpull(m);
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, QV7ww.MMget(m, 0));
  int32_t channel;
  if (!scene || nameWord == NIL || !QV7sceneArgs::channelOf(m, scene, channel)) return give(m, 1, NIL);
  const std::string name = QV7args::textOf(m, nameWord);
  const std::vector<Ogre::Vector3> points = pointsOf(m, pointsWord);
  const bool noDepth = ex && QV7args::flagOf(noDepthWord);
  SLineEntity* node = nullptr;
  const bool made = QV7guardedWith("An exception has occurred : %s\n", [&] {
    node = QV7lineCreate(scene, name, dashed, noDepth, [&](SLines& lines) {
      if (pointsWord != NIL) {
        for (const Ogre::Vector3& p : points) lines.AddPoint(p);
        lines.Draw();
      }
      if (colourWord != NIL) lines.SetColour(QV7::ConversionTools::KivoToOgreColorRGBA(OTOI(colourWord)));
    });
  });
  if (!made) return give(m, 1, NIL);
  QV7ww.MMpull(m);
  const int rc = createObject(m, channel, node, scene);
  // A failed first push leaves the channel: the result is nil then.
  if (rc < 0) QV7ww.MMset(m, 0, NIL);
  return rc;
}

int QV7LineEntityCreate(Mmachine* m) { return createLine(m, false, false); }
int QV7LineEntityCreateDashed(Mmachine* m) { return createLine(m, true, false); }
int QV7LineEntityCreateEx(Mmachine* m) { return createLine(m, false, true); }
int QV7LineEntityCreateDashedEx(Mmachine* m) { return createLine(m, true, true); }

// ---- colour

int QV7LineEntityGetDiffuse(Mmachine* m)
{
  SLines* lines = linesOf(m, arg(m, 1, 0));
  if (!lines) return giveNil(m, 1);
  int colour = 0;
  if (!guarded("QV7LineEntityGetDiffuse error\n",
               [&] { colour = QV7::ConversionTools::OgreToKivoColorRGBA(lines->GetColour()); }))
    return giveNil(m, 1);
  return give(m, 1, ITOO(colour));
}

// A nil colour is 0: black, fully transparent.
int QV7LineEntitySetDiffuse(Mmachine* m)
{
  SLines* lines = linesOf(m, arg(m, 2, 0));
  if (!lines) return giveNil(m, 2);
  lines->SetColour(QV7::ConversionTools::KivoToOgreColorRGBA(QV7args::intOf(arg(m, 2, 1), 0)));
  return give(m, 2, ITOO(1));
}

// ---- points

int QV7LineEntityGetPoint(Mmachine* m)
{
  SLines* lines = linesOf(m, arg(m, 2, 0));
  uint64_t index = 0;
  if (!lines || !placeOf(arg(m, 2, 1), lines, index)) return giveNil(m, 2);
  Ogre::Vector3 p;
  if (!guarded("QV7LineEntityGetPoint error\n", [&] { p = lines->GetPoint(index); })) return giveNil(m, 2);
  return givePoint(m, 2, p);
}

int QV7LineEntitySetPoint(Mmachine* m)
{
  SLines* lines = linesOf(m, arg(m, 3, 0));
  const int32_t pointWord = arg(m, 3, 2);
  uint64_t index = 0;
  if (!lines || pointWord == NIL || !placeOf(arg(m, 3, 1), lines, index)) return giveNil(m, 3);
  const Ogre::Vector3 p = pointOf(m, pointWord);
  if (!guarded("QV7LineEntitySetPoint error\n", [&] {
        lines->SetPoint(index, p);
        lines->Draw();
      }))
    return giveNil(m, 3);
  return give(m, 3, ITOO(1));
}

// The script's index is the new point's place, the lines' the point it
// follows: place i is the lines' i - 1, the count appends, and a place
// above the count is passed on as it is, for the lines to refuse. Place 0
// on a line of points has no such index: the point goes in after the
// first, which then moves behind it.
void addAt(SLines* lines, int32_t word, const Ogre::Vector3& p)
{
  const uint64_t count = lines->GetNumberOfPoints();
  if (count == 0 || (word != NIL && OTOI(word) < 0)) {
    lines->AddPoint(p);
    return;
  }
  const uint64_t place = word == NIL ? count - 1 : static_cast<uint64_t>(OTOI(word));
  if (place == 0) {
    const Ogre::Vector3 first = lines->GetPoint(0);
    lines->AddPoint(0, p);
    lines->SetPoint(0, p);
    lines->SetPoint(1, first);
    return;
  }
  lines->AddPoint(place > count ? place : place - 1, p);
}

int QV7LineEntityAddPoint(Mmachine* m)
{
  SLines* lines = linesOf(m, arg(m, 3, 0));
  const int32_t indexWord = arg(m, 3, 1);
  const int32_t pointWord = arg(m, 3, 2);
  if (!lines || pointWord == NIL) return giveNil(m, 3);
  const Ogre::Vector3 p = pointOf(m, pointWord);
  if (!guarded("QV7LineEntityAddPoint error\n", [&] {
        addAt(lines, indexWord, p);
        lines->Draw();
      }))
    return giveNil(m, 3);
  return give(m, 3, ITOO(1));
}

int QV7LineEntityRemovePoint(Mmachine* m)
{
  SLines* lines = linesOf(m, arg(m, 2, 0));
  uint64_t index = 0;
  if (!lines || !placeOf(arg(m, 2, 1), lines, index)) return giveNil(m, 2);
  if (!guarded("QV7LineEntityRemovePoint error\n", [&] {
        lines->RemovePoint(index);
        lines->Draw();
      }))
    return giveNil(m, 2);
  return give(m, 2, ITOO(1));
}

int QV7LineEntityGetNumberOfPoints(Mmachine* m)
{
  SLines* lines = linesOf(m, arg(m, 1, 0));
  if (!lines) return giveNil(m, 1);
  uint64_t count = 0;
  if (!guarded("QV7LineEntityGetNumberOfPoints error\n", [&] { count = lines->GetNumberOfPoints(); }))
    return giveNil(m, 1);
  return give(m, 1, ITOO(static_cast<int>(count)));
}

// The points' tuples pushed in order, then nil, then folded from the last
// pair back: the list keeps the order. No points give nil.
int QV7LineEntityGetPoints(Mmachine* m)
{
  SLines* lines = linesOf(m, arg(m, 1, 0));
  if (!lines) return giveNil(m, 1);
  std::vector<Ogre::Vector3> points;
  if (!guarded("QV7LineEntityGetPoints error\n", [&] { points = lines->GetPoints(); })) return giveNil(m, 1);
  if (points.empty()) return giveNil(m, 1);
  return QV7args::giveBuilt(m, 1, [&] {
    for (const Ogre::Vector3& p : points) {
      for (int i = 0; i < 3; i++)
        if (QV7ww.MMpush(m, floatWord(p[i])) < 0) return false;
      if (!QV7args::makeTuple(m, 3)) return false;
    }
    if (QV7ww.MMpush(m, NIL) < 0) return false;
    for (size_t i = 0; i < points.size(); i++)
      if (!QV7args::makeTuple(m, 2)) return false;
    return true;
  });
}

// Cleared first: a nil list leaves the line empty and gives nil.
int QV7LineEntitySetPoints(Mmachine* m)
{
  SLines* lines = linesOf(m, arg(m, 2, 0));
  if (!lines) return giveNil(m, 2);
  const int32_t listWord = arg(m, 2, 1);
  const std::vector<Ogre::Vector3> points = pointsOf(m, listWord);
  bool filled = false;
  if (!guarded("QV7LineEntitySetPoints error\n", [&] {
        lines->Clear();
        if (listWord == NIL) return;
        for (const Ogre::Vector3& p : points) lines->AddPoint(p);
        lines->Draw();
        filled = true;
      }) ||
      !filled)
    return giveNil(m, 2);
  return give(m, 2, ITOO(1));
}

int QV7LineEntityClearPoints(Mmachine* m)
{
  SLines* lines = linesOf(m, arg(m, 1, 0));
  if (!lines || !guarded("QV7LineEntityClearPoints error\n", [&] { lines->Clear(); })) return giveNil(m, 1);
  return give(m, 1, ITOO(1));
}

// A flag of at least 1 draws dashed, 0 and below solid, at the next Draw;
// a nil flag changes nothing and gives nil.
int QV7LineEntitySetDashed(Mmachine* m)
{
  SLines* lines = linesOf(m, arg(m, 2, 0));
  const int32_t flag = arg(m, 2, 1);
  if (!lines || flag == NIL) return giveNil(m, 2);
  if (!guarded("QV7LineEntitySetDashed error\n", [&] { lines->SetDashed(QV7args::flagOf(flag)); }))
    return giveNil(m, 2);
  return give(m, 2, ITOO(1));
}

int QV7LineEntityGetDashed(Mmachine* m)
{
  SLines* lines = linesOf(m, arg(m, 1, 0));
  bool dashed = false;
  if (!lines || !guarded("QV7LineEntityGetDashed error\n", [&] { dashed = lines->GetDashed(); }))
    return giveNil(m, 1);
  return give(m, 1, ITOO(dashed ? 1 : 0));
}

NativeFunction lineNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7LineEntityCreate", QV7LineEntityCreate},
      {"QV7LineEntityCreateDashed", QV7LineEntityCreateDashed},
      {"QV7LineEntityCreateEx", QV7LineEntityCreateEx},
      {"QV7LineEntityCreateDashedEx", QV7LineEntityCreateDashedEx},
      {"QV7LineEntityGetDiffuse", QV7LineEntityGetDiffuse},
      {"QV7LineEntitySetDiffuse", QV7LineEntitySetDiffuse},
      {"QV7LineEntityGetPoint", QV7LineEntityGetPoint},
      {"QV7LineEntitySetPoint", QV7LineEntitySetPoint},
      {"QV7LineEntityAddPoint", QV7LineEntityAddPoint},
      {"QV7LineEntityRemovePoint", QV7LineEntityRemovePoint},
      {"QV7LineEntityGetNumberOfPoints", QV7LineEntityGetNumberOfPoints},
      {"QV7LineEntityGetPoints", QV7LineEntityGetPoints},
      {"QV7LineEntitySetPoints", QV7LineEntitySetPoints},
      {"QV7LineEntityClearPoints", QV7LineEntityClearPoints},
      {"QV7LineEntitySetDashed", QV7LineEntitySetDashed},
      {"QV7LineEntityGetDashed", QV7LineEntityGetDashed},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}

const std::array<NativeDefinition, QV7_LINE_ROWS>& lineRows()
{
  static const std::array<NativeDefinition, QV7_LINE_ROWS> rows = QV7packageTable<kRows>(lineNative);
  return rows;
}

}  // namespace

SLineEntity* QV7lineCreate(QV7::SScene* scene, const std::string& name, bool dashed, bool noDepth,
                           const std::function<void(SLines&)>& fill)
{
  SLineEntity* node = scene->CreateLineEntity(name, dashed, noDepth);
  try {
    fill(*node->GetSLines());
  } catch (...) {
    scene->DeleteNode(node);
    throw;
  }
  return node;
}

int KIVOloadLineEntity(Mmachine* m, CBmachine*)
{
  const std::array<NativeDefinition, QV7_LINE_ROWS>& rows = lineRows();
  return QV7ww.PKhardpak2(m, "QV7Line.pkg", QV7_LINE_ROWS, rows.data());
}

int KIVOfreeLineEntity() { return 0; }
