// Contact and overlap reports on the 3-D engine's physics: 500 unit boxes
// of one physics material dropped from a 10 by 5 by 10 lattice onto a
// floor of the same material, stepped in frames of 1/60 s by the scene's
// world, once with the material pair's three report switches on and
// handlers that count what is delivered, once with the switches off.
// Rounds alternate; each builds its scene afresh; medians of the
// milliseconds a frame takes. Reporting should cost at most 25 % of the
// frame step: exit 2 when over.
// On a renderer root without a display, e.g.
//   build/rel/bench/kivo_qv7physics_materials_bench 600 3
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/qv7_bench_root.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_material_pair.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace {

constexpr int kSide = 10, kLayers = 5;
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kSpacing = 1.25f;

long gDelivered[QV7::SPhysicWorld::REPORTS] = {0, 0, 0};
template <QV7::SPhysicWorld::Report Kind>
int count(Mmachine*, int64_t, int64_t)
{
  gDelivered[Kind]++;
  return 0;
}

Ogre::Vector3 latticePoint(int i)
{
  const int x = i % kSide, y = i / (kSide * kSide), z = (i / kSide) % kSide;
  return Ogre::Vector3((x - kSide / 2) * kSpacing, 2 + y * kSpacing, (z - kSide / 2) * kSpacing);
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double round(int frames, int index, bool reports)
{
  auto* scene = new QV7::SScene(nullptr, "bench" + std::to_string(index) + (reports ? "on" : "off"));
  QV7::SPhysicWorld* world = scene->GetPhysicsWorld();
  QV7::SMaterialID* wood = world->CreatePhysicMaterialID("wood");
  QV7::SMaterialPair* pair = world->CreatePhysicMaterialPair(wood, wood);
  pair->SetContactCallbackActivated(reports);
  pair->SetOverlapStartedCallbackActivated(reports);
  pair->SetOverlapEndedCallbackActivated(reports);
  QV7::SNode* floor = scene->CreateNode("floor");
  floor->SetPosition(Ogre::Vector3(0, -0.5f, 0));
  floor->CreateBoxBody(Ogre::Vector3(100, 1, 100))->SetMaterialID(wood);
  for (int i = 0; i < kSide * kSide * kLayers; i++) {
    QV7::SNode* node = scene->CreateNode("box" + std::to_string(i));
    node->SetPosition(latticePoint(i));
    QV7::SBody* body = node->CreateBoxBody(Ogre::Vector3(1, 1, 1));
    body->SetMass(1);
    body->EnableSimulation(true);
    body->SetMaterialID(wood);
  }
  world->SetPhysicWorldEnable(true);
  const Clock::time_point t0 = Clock::now();
  for (int f = 0; f < frames; f++) world->UpdatePhysic(kFrame);
  const double ms = msSince(t0) / frames;
  delete scene;
  return ms;
}

}  // namespace

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  QV7BenchRoot root("QV7PhysicsMaterialsBench");
  QV7::SPhysicWorld::sReportHandlers[QV7::SPhysicWorld::REPORT_STARTED] = count<QV7::SPhysicWorld::REPORT_STARTED>;
  QV7::SPhysicWorld::sReportHandlers[QV7::SPhysicWorld::REPORT_CONTACT] = count<QV7::SPhysicWorld::REPORT_CONTACT>;
  QV7::SPhysicWorld::sReportHandlers[QV7::SPhysicWorld::REPORT_ENDED] = count<QV7::SPhysicWorld::REPORT_ENDED>;
  std::vector<double> on, off;
  for (int r = 0; r < rounds; r++) {
    on.push_back(round(frames, r, true));
    off.push_back(round(frames, r, false));
  }
  const double a = qv7BenchMedian(on), b = qv7BenchMedian(off);
  std::printf("boxes %d, frames %d of 1/60 s, rounds %d\n", kSide * kSide * kLayers, frames, rounds);
  std::printf("delivered per round: %ld starts, %ld contacts, %ld ends\n", gDelivered[0] / rounds,
              gDelivered[1] / rounds, gDelivered[2] / rounds);
  std::printf("reports on %.3f ms/frame, off %.3f ms/frame, ratio %.3f\n", a, b, a / b);
  for (auto& handler : QV7::SPhysicWorld::sReportHandlers) handler = nullptr;
  return a > 1.25 * b ? 2 : 0;
}
