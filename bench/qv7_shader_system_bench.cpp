// The resolver's conversion of 100 materials of two passes (a normal map;
// a metal-roughness map) for the shader generator's scheme, each pass
// described with the engine's stages and the slice plane on, beside the
// shader system's own createShaderBasedTechnique and validateMaterial on
// the same materials without them. Each conversion starts from a material
// without shader-based techniques; the removal is not timed. Programs are
// cached by the shader system after the first round, as in a running
// application that draws a material again. Goal: at most 25 % dearer.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7shader_system_bench 20 5
// (conversions of each material a round, rounds).
#include <SDL2/SDL.h>

#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreRTShaderSystem.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scheme_resolver.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/materials/qv7_material.h"

namespace {

constexpr int kMaterials = 100;
using Generator = Ogre::RTShader::ShaderGenerator;

Ogre::TexturePtr texel(const std::string& name, const std::string& group, const Ogre::ColourValue& colour)
{
  Ogre::TexturePtr t =
      Ogre::TextureManager::getSingleton().createManual(name, group, Ogre::TEX_TYPE_2D, 1, 1, 0, Ogre::PF_A8B8G8R8);
  Ogre::HardwarePixelBufferSharedPtr buffer = t->getBuffer();
  const Ogre::PixelBox& box = buffer->lock(Ogre::Box(0, 0, 1, 1), Ogre::HardwareBuffer::HBL_DISCARD);
  Ogre::PixelUtil::packColour(colour, box.format, box.data);
  buffer->unlock();
  return t;
}

// Seconds for one pass over every material, each conversion timed alone.
template <typename F>
double round(const std::vector<Ogre::MaterialPtr>& materials, int conversions, F convert)
{
  Generator& generator = Generator::getSingleton();
  double seconds = 0;
  for (int c = 0; c < conversions; c++)
    for (const Ogre::MaterialPtr& m : materials) {
      generator.removeAllShaderBasedTechniques(m->getName(), m->getGroup());
      const auto start = std::chrono::steady_clock::now();
      convert(m.get());
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  return seconds / (conversions * static_cast<double>(materials.size()));
}

}  // namespace

int main(int argc, char** argv)
{
  const int conversions = argc > 1 ? atoi(argv[1]) : 20;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7shader_system_bench", &m, &table);
  if (!sdl) return 1;
  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  QV7::SScene* scene = kivoRoot->CreateScene("bench");
  const std::string group = scene->GetGroupName();
  texel("benchNormal", group, Ogre::ColourValue(0.5f, 0.5f, 1.0f));
  texel("benchOrm", group, Ogre::ColourValue(1.0f, 0.5f, 0.2f));
  kivoRoot->SetSlicePlaneState(true);

  std::vector<Ogre::MaterialPtr> materials;
  for (int i = 0; i < kMaterials; i++) {
    const std::string name = "rtss" + std::to_string(i);
    Ogre::MaterialPtr ogre = Ogre::MaterialManager::getSingleton().create(name, group);
    Ogre::Technique* t = ogre->getTechnique(0);
    Ogre::TextureUnitState* normal = t->getPass(0)->createTextureUnitState("benchNormal");
    normal->setName("normal");
    Ogre::TextureUnitState* orm = t->createPass()->createTextureUnitState("benchOrm");
    orm->setName("roughness");
    scene->CreateMaterial(group, name, false);
    materials.push_back(ogre);
  }

  const Ogre::String& scheme = Generator::DEFAULT_SCHEME_NAME;
  QV7::ShaderGeneratorTechniqueResolverListener resolver;
  const auto engine = [&](Ogre::Material* material) {
    resolver.handleSchemeNotFound(0, scheme, material, 0, nullptr);
  };
  const auto shaderSystem = [&](Ogre::Material* material) {
    Generator& generator = Generator::getSingleton();
    const Ogre::String& from = material->getTechnique(0)->getSchemeName();
    generator.createShaderBasedTechnique(*material, from, scheme, true);
    generator.validateMaterial(scheme, material->getName(), material->getGroup());
  };
  round(materials, 1, engine);
  round(materials, 1, shaderSystem);
  std::vector<double> es, os;
  for (int r = 0; r < rounds; r++) {
    if (r % 2 == 0) {
      es.push_back(round(materials, conversions, engine));
      os.push_back(round(materials, conversions, shaderSystem));
    } else {
      os.push_back(round(materials, conversions, shaderSystem));
      es.push_back(round(materials, conversions, engine));
    }
  }
  const double e = qv7bench::median(es), o = qv7bench::median(os);
  printf("resolver, engine stages                %10.1f us a conversion\n"
         "createShaderBasedTechnique + validate  %10.1f us a conversion (the same materials)\n"
         "cost ratio                             %10.3f (goal: at most 1.25)\n",
         e * 1e6, o * 1e6, e / o);
  printf("(%d rounds of %d conversions of %d materials of two passes, medians)\n", rounds, conversions, kMaterials);

  for (const Ogre::MaterialPtr& material : materials)
    Generator::getSingleton().removeAllShaderBasedTechniques(material->getName(), material->getGroup());
  materials.clear();
  kivoRoot->DeleteScene(scene);
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  return e / o <= 1.25 ? 0 : 2;
}
