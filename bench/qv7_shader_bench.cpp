// The pass's shader decision over 1,000 engine passes of 20 descriptions:
// the first forced BuildShader of each description writes and compiles its
// programs, every other reuses them. Then a second of forced builds that
// only reuse, beside the renderer's own way of giving the same passes the
// programs made before: both taken off (as a rebuild must), found with
// GpuProgramManager::getByName, and set with Pass::setVertexProgram and
// setFragmentProgram. The materials are compiled first, as a running
// application's are. A reuse should cost at most twice the renderer's.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7shader_bench 20000 5
// (builds a round, rounds).
#include <SDL2/SDL.h>

#include <OgreGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_shader_generator.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

namespace {

constexpr int kPasses = 1000;
constexpr int kDescriptions = 20;

// Description d: lit or not, vertex colours or not, and one of five sets
// of units.
void describe(Ogre::Pass* pass, int d)
{
  pass->setLightingEnabled(d % 2 == 0);
  if ((d / 2) % 2) pass->setVertexColourTracking(Ogre::TVC_AMBIENT | Ogre::TVC_DIFFUSE);
  static const std::vector<std::vector<const char*>> units = {
      {}, {"diffuse"}, {"diffuse", "normal"}, {"diffuse", "specular", "emissive"}, {"ambient", "diffuse", "reflection"}};
  for (const char* name : units[(d / 4) % 5]) pass->createTextureUnitState()->setName(name);
}

}  // namespace

int main(int argc, char** argv)
{
  const int calls = argc > 1 ? atoi(argv[1]) : 20000;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7shader_bench", &m, &table);
  if (!sdl) return 1;
  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  QV7::SScene* scene = kivoRoot->CreateScene("bench");

  // On "basic" the wrapping writes nothing: the forced builds below do.
  std::vector<QV7::SPass*> passes;
  std::vector<Ogre::MaterialPtr> materials;
  for (int i = 0; i < kPasses; i++) {
    const std::string name = "s" + std::to_string(i);
    Ogre::MaterialPtr ogre = Ogre::MaterialManager::getSingleton().create(name, scene->GetGroupName());
    ogre->getTechnique(0)->setSchemeName("basic");
    describe(ogre->getTechnique(0)->getPass(0), i % kDescriptions);
    QV7::SMaterial* material = scene->CreateMaterial(scene->GetGroupName(), name, false);
    passes.push_back(material->GetTechnique(0)->GetPass(0));
    materials.push_back(ogre);
  }
  const auto first = std::chrono::steady_clock::now();
  for (QV7::SPass* pass : passes) pass->BuildShader(true);
  const double written = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  const size_t programs = QV7::SShaderGenerator::mGeneratedShaders.size();
  for (const Ogre::MaterialPtr& material : materials) material->compile();

  // The programs each pass has, by name, for the renderer's way.
  std::vector<std::pair<std::string, std::string>> names;
  for (QV7::SPass* pass : passes)
    names.emplace_back(pass->GetOgrePassPointer()->getVertexProgramName(),
                       pass->GetOgrePassPointer()->getFragmentProgramName());
  Ogre::GpuProgramManager& manager = Ogre::GpuProgramManager::getSingleton();
  const auto reuse = [&](int i) { passes[i % kPasses]->BuildShader(true); };
  const auto renderer = [&](int i) {
    Ogre::Pass* pass = passes[i % kPasses]->GetOgrePassPointer();
    const auto& [vertex, fragment] = names[i % kPasses];
    pass->setVertexProgram("");
    pass->setFragmentProgram("");
    const Ogre::GpuProgramPtr vp = manager.getByName(vertex, Ogre::RGN_DEFAULT);
    const Ogre::GpuProgramPtr fp = manager.getByName(fragment, Ogre::RGN_DEFAULT);
    pass->setVertexProgram(vp->getName());
    pass->setFragmentProgram(fp->getName());
  };
  // An unforced build of a served pass keeps its programs: what every
  // colour change asks of each engine-served pass.
  const double kept = qv7bench::perSecond(calls * 10, [&](int i) { passes[i % kPasses]->BuildShader(false); });
  const auto [e, p] = qv7bench::alternatingRates(rounds, calls, reuse, renderer);
  printf("first builds                       %10zu programs written and compiled in %.1f ms\n", programs,
         written * 1000);
  printf("BuildShader(true), reusing         %10.0f calls a second\n"
         "programs off, getByName, set both  %10.0f calls a second (the same passes)\n"
         "cost ratio                         %10.3f (goal: at most 2)\n",
         e, p, p / e);
  printf("BuildShader(false), served pass   %10.1f ns a call (programs kept)\n", 1e9 / kept);
  printf("(%d rounds of %d calls, medians; %d passes of %d descriptions)\n", rounds, calls, kPasses, kDescriptions);

  materials.clear();
  kivoRoot->DeleteScene(scene);
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  return p / e <= 2.0 ? 0 : 2;
}
