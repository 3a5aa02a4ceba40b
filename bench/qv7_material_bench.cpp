// Calls a second of QV7MaterialSetDiffuse on 100 engine materials of two
// techniques of four passes each, called as the interpreter calls it, beside
// the renderer calls its refresh makes (Ogre::Material::setDiffuse, then
// ShaderGenerator::removeAllShaderBasedTechniques) on the same renderer
// materials. The native should keep at least 80 % of the renderer's rate.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7material_bench 200000 5
// (calls a round, rounds).
#include <SDL2/SDL.h>

#include <OgreMaterialManager.h>
#include <OgreShaderGenerator.h>
#include <OgreTechnique.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "kernel/native.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_technique.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"

namespace {

constexpr int32_t kChannel = ITOO(7);
constexpr int kMaterials = 100;

// An engine colour that changes with i, alpha full.
int colourOf(int i) { return ((i & 0xff) << 23) | ((i * 7 & 0xff) << 15) | ((i * 13 & 0xff) << 7) | 0x7E; }

}  // namespace

int main(int argc, char** argv)
{
  const int calls = argc > 1 ? atoi(argv[1]) : 200000;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7material_bench", &m, &table);
  if (!sdl) return 1;
  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  QV7::SScene* scene = qv7bench::packageScene(&m, &table, kChannel);
  NativeFunction setDiffuse = qv7bench::natives().at("QV7MaterialSetDiffuse");
  // The engine's materials, as scripts make them, each bound to its object.
  std::vector<int32_t> objects;
  for (int i = 0; i < kMaterials; i++) {
    QV7::SMaterial* material = scene->CreateMaterial(scene->GetGroupName(), "m" + std::to_string(i), false);
    material->AddTechnique();
    for (unsigned t = 0; t < 2; t++) {
      QV7::STechnique* technique = material->GetTechnique(t);
      while (technique->GetNumPasses() < 4) technique->AddPass();
    }
    createMaterial(&m, kChannel, material, scene);
    objects.push_back(MMpull(&m));
  }

  // The renderer materials the engine's wrap.
  std::vector<Ogre::MaterialPtr> plain;
  for (int i = 0; i < kMaterials; i++)
    plain.push_back(scene->GetMaterial(scene->GetGroupName(), "m" + std::to_string(i), false)->getOgreMaterialPointer());
  // Compiled, as the materials of a running application are once drawn:
  // a served pass's unforced build then only reads that it is supported.
  for (const Ogre::MaterialPtr& material : plain) material->compile();
  Ogre::RTShader::ShaderGenerator& generator = Ogre::RTShader::ShaderGenerator::getSingleton();
  const auto native = [&](int i) {
    MMpush(&m, objects[i % kMaterials]);
    MMpush(&m, ITOO(colourOf(i)));
    setDiffuse(&m);
    MMpull(&m);
  };
  const auto renderer = [&](int i) {
    Ogre::Material* material = plain[i % kMaterials].get();
    material->setDiffuse(QV7::ConversionTools::KivoToOgreColorRGBA(colourOf(i)));
    generator.removeAllShaderBasedTechniques(material->getName(), material->getGroup());
  };
  const auto [e, p] = qv7bench::alternatingRates(rounds, calls, native, renderer);
  printf("QV7MaterialSetDiffuse              %10.0f calls a second\n"
         "setDiffuse, removeAllShaderBased   %10.0f calls a second (the same materials)\n"
         "ratio                              %10.3f\n",
         e, p, e / p);
  printf("(%d rounds of %d calls, medians; %d materials of 2 techniques of 4 passes)\n", rounds, calls, kMaterials);

  m.gcLock--;
  kivoRoot->DeleteScene(scene);
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  return e >= 0.8 * p ? 0 : 2;
}
