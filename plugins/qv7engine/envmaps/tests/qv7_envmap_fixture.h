// Environment maps on a 320 by 240 render buffer: unlit colour materials
// for walls and props, a screen plane in front of the main camera, and a
// render-target listener that counts renderings.
#pragma once
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreRenderTargetListener.h>
#include <OgreTechnique.h>

#include <cstring>
#include <functional>
#include <string>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"

namespace qv7envmaps {

inline const char* const kGroup = "General";

// An unlit colour in the generator's scheme, drawn by the engine's
// ambient-colour programs.
inline std::string colourMaterial(const std::string& name, const std::string& rgb)
{
  return "material " + name + "\n{\n  technique\n  {\n    scheme ShaderGeneratorDefaultScheme\n    pass\n    {\n"
         "      ambient " + rgb + " 1\n      cull_hardware none\n"
         "      vertex_program_ref QV7/Internal/DefaultColor_vp\n      {\n      }\n"
         "      fragment_program_ref QV7/Internal/Default_fp\n      {\n      }\n    }\n  }\n}\n";
}

// Counts the updates of the render targets it listens to.
class Renders : public Ogre::RenderTargetListener {
 public:
  void preRenderTargetUpdate(const Ogre::RenderTargetEvent&) override { count++; }
  int count = 0;
};

inline std::string ogreText(const std::function<void()>& f)
{
  try {
    f();
  } catch (const Ogre::Exception& e) {
    const char* code = dynamic_cast<const Ogre::InvalidParametersException*>(&e)  ? "2"
                       : dynamic_cast<const Ogre::ItemIdentityException*>(&e) ? "4"
                                                                                : "?";
    return e.getDescription() + " | " + e.getSource() + " | " + code;
  }
  return "no exception";
}

}  // namespace qv7envmaps

class Qv7EnvmapTest : public Qv7BufferSceneTest {
 protected:
  Qv7EnvmapTest() : Qv7BufferSceneTest("env") {}
  void parse(const std::string& text)
  {
    Ogre::DataStreamPtr stream(
        OGRE_NEW Ogre::MemoryDataStream(const_cast<char*>(text.data()), text.size(), false, true));
    Ogre::MaterialManager::getSingleton().parseScript(stream, qv7envmaps::kGroup);
  }
  // An engine material made from a script in the scene's group.
  QV7::SMaterial* engineMaterial(const std::string& name, const std::string& text)
  {
    s_->ParseResourceScript(
        Ogre::DataStreamPtr(OGRE_NEW Ogre::MemoryDataStream(const_cast<char*>(text.data()), text.size(), false, true)),
        s_->GetGroupName());
    return s_->GetMaterial(s_->GetGroupName(), name, false);
  }
  void program(const std::string& name, const char* source, Ogre::GpuProgramType type)
  {
    auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
    if (!programs.resourceExists(name, qv7envmaps::kGroup))
      programs.createProgram(name, qv7envmaps::kGroup, "glsles", type)->setSource(source);
  }
  // A cube one unit wide of the material.
  QV7::SEntity* cube(const std::string& name, const std::string& material, const Ogre::Vector3& at, float side)
  {
    QV7::SEntity* e = s_->CreateEntity(name, 1);
    e->getOgreEntityPointer()->setMaterialName(material, qv7envmaps::kGroup);
    e->SetScale(Ogre::Vector3(side / 100.0f));
    e->SetPosition(at);
    return e;
  }
  int rendersIn(qv7envmaps::Renders& renders, int frames)
  {
    const int before = renders.count;
    for (int i = 0; i < frames; i++) EXPECT_EQ(frame(), 1);
    return renders.count - before;
  }
  std::string pathIn(const std::string& name) const { return dir_ + "/run/" + name; }
};
