// A render buffer's scene with the fixture compositors the tests write as
// compositor scripts: "Invert" (a quad inverting the previous content),
// "DoF" and "Tail" (pass-through), "Heat" (two intermediate target passes,
// the first rendering the scene into a texture over blue, an output quad
// showing it), "Kinds" (a clear, stencil, render-scene, render-quad and
// render-custom pass; the custom pass is registered here) and "Thrower",
// whose logic throws when an instance comes alive. Materials draw with
// GLSL ES programs of their own in the generator's scheme: "test/Green",
// and "test/WhiteHot", also white in the scheme "thermal".
#pragma once
#include <OgreCompositorInstance.h>
#include <OgreCompositorLogic.h>
#include <OgreCompositorManager.h>
#include <OgreCustomCompositionPass.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreRenderTargetListener.h>
#include <OgreRoot.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/compositor/qv7_compositor.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"

namespace qv7compositor {

// Holds the shader, material and compositor scripts the tests share, the hooks Ogre calls for a
// custom pass and a throwing logic, and the test class that installs them. SetUp works in order of
// dependence: programs, then the materials naming them, then the custom pass and logic, then the
// compositors that use all of these. TearDown removes the compositor instances before the hooks
// they look up by name. The helpers read the renderer's own chains and techniques, so a test can
// check the wrapper against what Ogre really holds.
inline const char* const kGroup = "General";

inline const char* const kQuadVp = R"(#version 100
precision mediump float;
attribute vec4 vertex;
attribute vec2 uv0;
uniform mat4 worldViewProj;
varying vec2 uv;
void main()
{
  gl_Position = worldViewProj * vertex;
  uv = uv0;
}
)";
// Each colour channel becomes 1 minus itself, so 0.25 turns into 0.75, with alpha fixed at 1. rt
// reads unit 0, which the material sets with param_named.
inline const char* const kInvertFp = R"(#version 100
precision mediump float;
uniform sampler2D rt;
varying vec2 uv;
void main()
{
  gl_FragColor = vec4(vec3(1.0) - texture2D(rt, uv).rgb, 1.0);
}
)";
inline const char* const kShowFp = R"(#version 100
precision mediump float;
uniform sampler2D rt;
varying vec2 uv;
void main()
{
  gl_FragColor = vec4(texture2D(rt, uv).rgb, 1.0);
}
)";

// The quad materials leave their texture unit without a texture, because the compositor's input
// line fills unit 0 at run time. Depth check and write are off so the quad covers the target
// whatever depth it holds, and filtering none copies texels unblended. WhiteHot differs from Green
// just by its second technique, which a thermal target picks by scheme.
inline const char* const kMaterials = R"(
material test/Invert
{
  technique
  {
    pass
    {
      depth_check off
      depth_write off
      vertex_program_ref test/quad_vp
      {
        param_named_auto worldViewProj worldviewproj_matrix
      }
      fragment_program_ref test/invert_fp
      {
        param_named rt int 0
      }
      texture_unit
      {
        tex_address_mode clamp
        filtering none
      }
    }
  }
}
material test/Show
{
  technique
  {
    pass
    {
      depth_check off
      depth_write off
      vertex_program_ref test/quad_vp
      {
        param_named_auto worldViewProj worldviewproj_matrix
      }
      fragment_program_ref test/show_fp
      {
        param_named rt int 0
      }
      texture_unit
      {
        tex_address_mode clamp
        filtering none
      }
    }
  }
}
material test/Green
{
  technique
  {
    scheme ShaderGeneratorDefaultScheme
    pass
    {
      ambient 0 1 0 1
      vertex_program_ref QV7/Internal/DefaultColor_vp
      {
      }
      fragment_program_ref QV7/Internal/Default_fp
      {
      }
    }
  }
}
material test/WhiteHot
{
  technique
  {
    scheme ShaderGeneratorDefaultScheme
    pass
    {
      ambient 0 1 0 1
      vertex_program_ref QV7/Internal/DefaultColor_vp
      {
      }
      fragment_program_ref QV7/Internal/Default_fp
      {
      }
    }
  }
  technique
  {
    scheme thermal
    pass
    {
      ambient 1 1 1 1
      vertex_program_ref QV7/Internal/DefaultColor_vp
      {
      }
      fragment_program_ref QV7/Internal/Default_fp
      {
      }
    }
  }
}
)";

// Invert needs rt0 because a target cannot be read while it is drawn: the previous content is
// copied there, then drawn back inverted. In Kinds the passes stand in the order of Ogre's pass
// type values, 0 for clear to 4 for custom, which a test uses as the expected type. Heat's 8 by 8
// scratch target is not shown; it gives the technique a second intermediate target.
inline const char* const kCompositors = R"(
compositor Invert
{
  technique
  {
    texture rt0 target_width target_height PF_R8G8B8
    target rt0
    {
      input previous
    }
    target_output
    {
      input none
      pass render_quad
      {
        material test/Invert
        input 0 rt0
      }
    }
  }
}
compositor DoF
{
  technique
  {
    target_output
    {
      input previous
    }
  }
}
compositor Tail
{
  technique
  {
    target_output
    {
      input previous
    }
  }
}
compositor Heat
{
  technique
  {
    texture heat target_width target_height PF_R8G8B8
    texture scratch 8 8 PF_R8G8B8
    target heat
    {
      input none
      pass clear
      {
        colour_value 0 0 1 1
      }
      pass render_scene
      {
      }
    }
    target scratch
    {
      input none
      pass clear
      {
      }
    }
    target_output
    {
      input none
      pass render_quad
      {
        material test/Show
        input 0 heat
      }
    }
  }
}
compositor Kinds
{
  technique
  {
    texture t 8 8 PF_R8G8B8
    target t
    {
      input none
      pass clear
      {
      }
      pass stencil
      {
      }
      pass render_scene
      {
      }
      pass render_quad
      {
        material test/Show
      }
      pass render_custom TestCustom
      {
      }
    }
    target_output
    {
      input previous
    }
  }
}
compositor Thrower
{
  technique
  {
    compositor_logic TestThrower
    target_output
    {
      input previous
    }
  }
}
)";

// The custom pass of "Kinds": draws nothing.
class NoOperation : public Ogre::CompositorInstance::RenderSystemOperation {
 public:
  void execute(Ogre::SceneManager*, Ogre::RenderSystem*) override {}
};
class TestCustomPass : public Ogre::CustomCompositionPass {
 public:
  Ogre::CompositorInstance::RenderSystemOperation* createOperation(Ogre::CompositorInstance*,
                                                                   const Ogre::CompositionPass*) override
  {
    // A new object for each call and made with OGRE_NEW, because Ogre takes it over and frees it
    // with its own matching delete.
    return OGRE_NEW NoOperation();
  }
};
// Makes each instance of its compositor throw when it comes alive (when
// its resources are made).
class ThrowingLogic : public Ogre::CompositorLogic, public Ogre::CompositorInstance::Listener {
 public:
  // Ogre calls this for instances whose technique names the logic; listening to the instance is
  // what brings notifyResourcesCreated here.
  void compositorInstanceCreated(Ogre::CompositorInstance* instance) override { instance->addListener(this); }
  void compositorInstanceDestroyed(Ogre::CompositorInstance* instance) override { instance->removeListener(this); }
  void notifyResourcesCreated(bool) override
  {
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "the test's logic refuses", "ThrowingLogic");
  }
};

// Counts the updates of one render target.
class Renders : public Ogre::RenderTargetListener {
 public:
  void preRenderTargetUpdate(const Ogre::RenderTargetEvent&) override { count++; }
  int count = 0;
};

// The lines the renderer's default log gets while it lives.
class RendererLines : public Ogre::LogListener {
 public:
  RendererLines() { Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this); }
  ~RendererLines() override { Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this); }
  // The skip flag in the last argument is left alone, so the line still reaches the log itself.
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                     bool&) override
  {
    lines.emplace_back(message, level);
  }
  bool has(const std::string& text, Ogre::LogMessageLevel level) const
  {
    return std::find(lines.begin(), lines.end(), std::make_pair(text, level)) != lines.end();
  }
  std::vector<std::pair<std::string, Ogre::LogMessageLevel>> lines;
};

}  // namespace qv7compositor

class Qv7CompositorTest : public Qv7BufferSceneTest {
 protected:
  Qv7CompositorTest() : Qv7BufferSceneTest("comp") {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    // A fatal assertion in the base SetUp just returns from that function, so without this check
    // the code below would run on a half-made fixture.
    if (HasFatalFailure()) return;
    using namespace qv7compositor;
    auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
    const struct {
      const char* name;
      const char* source;
      Ogre::GpuProgramType type;
    } sources[] = {{"test/quad_vp", kQuadVp, Ogre::GPT_VERTEX_PROGRAM},
                   {"test/invert_fp", kInvertFp, Ogre::GPT_FRAGMENT_PROGRAM},
                   {"test/show_fp", kShowFp, Ogre::GPT_FRAGMENT_PROGRAM}};
    for (const auto& row : sources) {
      // Programs can outlast a test in the same process, and creating one under a taken name
      // throws.
      if (programs.resourceExists(row.name, kGroup)) continue;
      programs.createProgram(row.name, kGroup, "glsles", row.type)->setSource(row.source);
    }
    parse(Ogre::MaterialManager::getSingleton(), kMaterials);
    Ogre::CompositorManager& compositors = Ogre::CompositorManager::getSingleton();
    // The manager keeps the plain addresses of custom_ and logic_, members of this test object, so
    // TearDown must unregister them before it goes.
    compositors.registerCustomCompositionPass("TestCustom", &custom_);
    compositors.registerCompositorLogic("TestThrower", &logic_);
    parse(compositors, kCompositors);
    qv7TakeLines();
  }
  void TearDown() override
  {
    if (Ogre::CompositorManager* compositors = Ogre::CompositorManager::getSingletonPtr()) {
      // Deletes the scene only if the root still lists this very one; a test may have deleted it
      // itself.
      if (kivoRoot && s_ && kivoRoot->GetScene(sceneName_) == s_) {
        kivoRoot->DeleteScene(s_);
        s_ = nullptr;
      }
      // Instances look up their logic when they are destroyed and Ogre throws for an unregistered
      // name, so the remaining compositors go before the two unregister calls.
      for (const auto& [name, w] : kivoRoot->GetRenderWindowList())
        for (const auto& [z, v] : w->GetViewportList()) v->ClearCompositors();
      compositors->unregisterCompositorLogic("TestThrower");
      compositors->unregisterCustomCompositionPass("TestCustom");
    }
    Qv7BufferSceneTest::TearDown();
  }
  template <class Manager>
  static void parse(Manager& manager, const char* text)
  {
    // The stream reads the literal in place. The two flags say not to free it on close and that it
    // is read-only; without the first, closing would free memory that was not allocated.
    Ogre::DataStreamPtr stream(OGRE_NEW Ogre::MemoryDataStream(const_cast<char*>(text), std::strlen(text), false, true));
    manager.parseScript(stream, qv7compositor::kGroup);
  }
  // A cube of the material at the origin, one unit wide.
  QV7::SEntity* cube(const std::string& name, const std::string& material, const Ogre::Vector3& at)
  {
    QV7::SEntity* e = s_->CreateEntity(name, 1);
    e->getOgreEntityPointer()->setMaterialName(material, qv7compositor::kGroup);
    e->SetScale(Ogre::Vector3(0.01f));
    e->SetPosition(at);
    return e;
  }
  // The compositor names of a viewport's chain, in order.
  static std::vector<std::string> chainOf(Ogre::Viewport* viewport)
  {
    std::vector<std::string> names;
    Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
    // getCompositorChain makes a chain where none exists, so asking without this check would
    // change the very state the tests look at.
    if (!manager.hasCompositorChain(viewport)) return names;
    for (Ogre::CompositorInstance* i : manager.getCompositorChain(viewport)->getCompositorInstances())
      names.push_back(i->getCompositor()->getName());
    return names;
  }
  static Ogre::CompositorInstance* instanceOf(Ogre::Viewport* viewport, const std::string& name)
  {
    Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
    return manager.hasCompositorChain(viewport) ? manager.getCompositorChain(viewport)->getCompositor(name) : nullptr;
  }

  std::string pathIn(const std::string& name) const { return dir_ + "/run/" + name; }
  // The technique the renderer picks for test/Green in a scheme it lacks.
  static Ogre::Technique* bestIn(const std::string& scheme)
  {
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    Ogre::MaterialPtr m = materials.getByName("test/Green", qv7compositor::kGroup);
    m->load();
    // With this scheme active, a material lacking it makes Ogre ask the registered scheme
    // listeners; their answer, or Ogre's fallback technique if they give none, is the result. The
    // scheme is global and is set back afterwards for the code that follows.
    materials.setActiveScheme(scheme);
    Ogre::Technique* t = m->getBestTechnique();
    materials.setActiveScheme(Ogre::MaterialManager::DEFAULT_SCHEME_NAME);
    return t;
  }

  qv7compositor::TestCustomPass custom_;
  qv7compositor::ThrowingLogic logic_;
};
