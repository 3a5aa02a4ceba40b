// The physics debug display's cost: unit boxes of mass 1 at rest on a
// static floor (a lattice one box high, settled and asleep), stepped in
// frames of 1/60 s by the scene's world with the display off and on, for
// 100, 500 and 1,000 boxes; and the drawing pass alone over 1,000 boxes
// whose outlines are reused, against the frame's physics step with the
// display off, labels and all (their font from the engine's archives).
// Rounds alternate; each builds its scene afresh; medians. The pass should
// cost at most a quarter of the step: exit 2 when over. Needs an X display
// (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/rel/bench/kivo_qv7physics_display_bench 300 3
#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_newt_debugger.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kSettleFrames = 240;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Round {
  double off = 0, on = 0, pass = 0;
  bool labels = false;
};

// One scene of `count` boxes: the step with the display off, on, and the
// drawing pass alone; milliseconds a frame.
Round round(int count, int frames, int index)
{
  QV7::SScene* scene = kivoRoot->CreateScene("display" + std::to_string(count) + "_" + std::to_string(index));
  QV7::SPhysicWorld* world = scene->GetPhysicsWorld();
  QV7::SNode* floor = scene->CreateNode("floor");
  floor->SetPosition(Ogre::Vector3(0, -0.5f, 0));
  floor->CreateBoxBody(Ogre::Vector3(200, 1, 200));
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  for (int i = 0; i < count; i++) {
    QV7::SNode* node = scene->CreateNode("box" + std::to_string(i));
    node->SetPosition(Ogre::Vector3((i % side - side / 2) * 1.5f, 0.5f, (i / side - side / 2) * 1.5f));
    QV7::SBody* body = node->CreateBoxBody(Ogre::Vector3(1, 1, 1));
    body->SetMass(1);
    body->EnableSimulation(true);
  }
  world->SetPhysicWorldEnable(true);
  for (int f = 0; f < kSettleFrames; f++) world->UpdatePhysic(kFrame);

  Round r;
  Clock::time_point t0 = Clock::now();
  for (int f = 0; f < frames; f++) world->UpdatePhysic(kFrame);
  r.off = msSince(t0) / frames;

  world->SetPhysicDebugEnable(true);
  world->UpdatePhysic(kFrame);  // the outlines and labels made once
  OgreNewt::Debugger* debugger = world->GetPhysicDebugger();
  for (const auto& entry : debugger->getBodyDebugData()) r.labels = r.labels || entry.second.m_text;
  t0 = Clock::now();
  for (int f = 0; f < frames; f++) world->UpdatePhysic(kFrame);
  r.on = msSince(t0) / frames;
  t0 = Clock::now();
  for (int f = 0; f < frames; f++) debugger->showDebugInformation();
  r.pass = msSince(t0) / frames;
  world->SetPhysicDebugEnable(false);
  kivoRoot->DeleteScene(scene);
  return r;
}

}  // namespace

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7physics_display_bench", &m, &table);
  if (!sdl) return 1;
  // The render window opens the engine's archives, the labels' font among them.
  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  bool labels = true;
  int status = 0;
  for (int count : {100, 500, 1000}) {
    std::vector<double> off, on, pass;
    for (int r = 0; r < rounds; r++) {
      const Round got = round(count, frames, r);
      off.push_back(got.off);
      on.push_back(got.on);
      pass.push_back(got.pass);
      labels = labels && got.labels;
    }
    const double o = qv7bench::median(off), d = qv7bench::median(on), p = qv7bench::median(pass);
    std::printf("boxes %4d: step %.3f ms/frame display off, %.3f on (%.2f), pass alone %.3f ms (%.2f of the step)\n",
                count, o, d, d / o, p, p / o);
    if (count == 1000 && p > 0.25 * o) status = 2;
  }
  std::printf("frames %d of 1/60 s, rounds %d, labels %s\n", frames, rounds, labels ? "made" : "left out");
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  return status;
}
