// The scene natives of its navigation mesh: the build parameters, off-mesh
// connections, a rebuild on demand, and random and nearest points.
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using QV7::SRecastCrowdManager;
using QV7args::arg;
using QV7args::field;
using QV7args::floatOf;

namespace {

int giveNil(Mmachine* m, int argc) { return QV7args::answer(m, argc, NIL); }

// The navigation manager of the scene argument; null for nil, a scene gone
// or a scene without one.
SRecastCrowdManager* managerArg(Mmachine* m, int argc)
{
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, arg(m, argc, 0));
  return scene ? scene->GetRecastCrowdManager() : nullptr;
}

// A point tuple: nil or NaN components read 0.0; false for a nil tuple.
bool pointOf(Mmachine* m, int32_t w, Ogre::Vector3& p)
{
  if (w == NIL) return false;
  for (int i = 0; i < 3; i++) p[i] = floatOf(field(m, w, i));
  return true;
}

int givePoint(Mmachine* m, int argc, const Ogre::Vector3& p)
{
  return QV7args::giveBuilt(m, argc, [&] {
    for (int i = 0; i < 3; i++)
      if (QV7ww.MMpush(m, QV7args::floatWord(p[i])) < 0) return false;
    return QV7args::makeTuple(m, 3);
  });
}

int QV7SceneSetNavigationMeshParams(Mmachine* m)
{
  constexpr int argc = 10;
  SRecastCrowdManager* crowd = managerArg(m, argc);
  if (!crowd) return giveNil(m, argc);
  const OgreRecastConfigParams p = crowd->GetParameters();
  // Script order: radius, height, slope, climb, cell size, cell height,
  // tile size, region minimum, region merge.
  const float current[9] = {
      p.agentRadius,   p.agentHeight,    p.agentMaxSlope, p.agentMaxClimb, p.cellSize, p.cellHeight, 0,
      p.regionMinSize, p.regionMergeSize};
  float v[9];
  for (int i = 0; i < 9; i++) v[i] = floatOf(arg(m, argc, 1 + i), current[i]);
  const int32_t tile = arg(m, argc, 7);
  crowd->SetTileSize(tile == NIL ? crowd->GetTileSize() : OTOI(tile));
  crowd->SetParameters(v[0], v[1], v[2], v[3], v[4], v[5], v[7], v[8]);
  for (int i = 1; i < argc; i++) QV7ww.MMpull(m);
  return 0;  // the scene stays as the result
}

int QV7SceneGetNavigationMeshParams(Mmachine* m)
{
  SRecastCrowdManager* crowd = managerArg(m, 1);
  if (!crowd) return giveNil(m, 1);
  const OgreRecastConfigParams p = crowd->GetParameters();
  const int tile = crowd->GetTileSize();
  return QV7args::giveBuilt(m, 1, [&] {
    const float f[8] = {p.agentRadius, p.agentHeight, p.agentMaxSlope, p.agentMaxClimb,
                        p.cellSize,    p.cellHeight,  p.regionMinSize, p.regionMergeSize};
    for (int i = 0; i < 6; i++)
      if (QV7ww.MMpush(m, QV7args::floatWord(f[i])) < 0) return false;
    if (QV7ww.MMpush(m, ITOO(tile)) < 0) return false;
    for (int i = 6; i < 8; i++)
      if (QV7ww.MMpush(m, QV7args::floatWord(f[i])) < 0) return false;
    return QV7args::makeTuple(m, 9);
  });
}

int QV7SceneGetNavigationRandomPosition(Mmachine* m)
{
  SRecastCrowdManager* crowd = managerArg(m, 1);
  Ogre::Vector3 p;
  if (!crowd || !crowd->GetNavigationRandomPosition(p)) return giveNil(m, 1);
  return givePoint(m, 1, p);
}

int QV7SceneGetNavigationRandomPositionInCircle(Mmachine* m)
{
  SRecastCrowdManager* crowd = managerArg(m, 3);
  Ogre::Vector3 p;
  if (!crowd || !pointOf(m, arg(m, 3, 1), p)) return giveNil(m, 3);
  const float radius = floatOf(arg(m, 3, 2), 1.0f);
  if (!crowd->GetNavigationRandomPosition(p, radius)) return giveNil(m, 3);
  return givePoint(m, 3, p);
}

int QV7SceneGetNavigationPosition(Mmachine* m)
{
  SRecastCrowdManager* crowd = managerArg(m, 2);
  Ogre::Vector3 p;
  if (!crowd || !pointOf(m, arg(m, 2, 1), p) || !crowd->GetNavigationPosition(p)) return giveNil(m, 2);
  return givePoint(m, 2, p);
}

int QV7SceneUpdateNavigationMesh(Mmachine* m)
{
  SRecastCrowdManager* crowd = managerArg(m, 1);
  if (!crowd) return giveNil(m, 1);
  crowd->UpdateNavigationMesh();
  return QV7args::answer(m, 1, ITOO(0));
}

// A list element that is nil, or that lacks its start or end, refuses the
// whole list: a connection half read would link the mesh to the origin.
int QV7SceneSetNavigationMeshConnections(Mmachine* m)
{
  SRecastCrowdManager* crowd = managerArg(m, 2);
  if (!crowd) return giveNil(m, 2);
  std::vector<QV7::OffConnectionParams> connections;
  for (int32_t cell = arg(m, 2, 1); cell != NIL; cell = field(m, cell, 1)) {
    const int32_t element = field(m, cell, 0);
    QV7::OffConnectionParams c;
    if (element == NIL || !pointOf(m, field(m, element, 0), c.start) || !pointOf(m, field(m, element, 1), c.end))
      return giveNil(m, 2);
    c.radius = floatOf(field(m, element, 2));
    c.bidirectional = QV7args::intOf(field(m, element, 3), 0);
    connections.push_back(c);
  }
  crowd->SetOffConnectionList(std::move(connections));
  return QV7args::answer(m, 2, ITOO(0));
}

}  // namespace

NativeFunction QV7sceneNavigationNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7SceneSetNavigationMeshParams", QV7SceneSetNavigationMeshParams},
      {"QV7SceneGetNavigationMeshParams", QV7SceneGetNavigationMeshParams},
      {"QV7SceneGetNavigationRandomPosition", QV7SceneGetNavigationRandomPosition},
      {"QV7SceneGetNavigationRandomPositionInCircle", QV7SceneGetNavigationRandomPositionInCircle},
      {"QV7SceneGetNavigationPosition", QV7SceneGetNavigationPosition},
      {"QV7SceneUpdateNavigationMesh", QV7SceneUpdateNavigationMesh},
      {"QV7SceneSetNavigationMeshConnections", QV7SceneSetNavigationMeshConnections},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
