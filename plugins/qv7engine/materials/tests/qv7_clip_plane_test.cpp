// The slice-plane clip of the shader system under Xvfb: the stage made by
// its type name only, which passes take it into their generated programs,
// the plane it writes per draw, and frames of the 200 by 200 quad drawn by
// the shader system's technique (viewport on the generator's scheme),
// cut where the engine's own programs cut.
#include <OgreMaterialSerializer.h>
#include <OgreScriptCompiler.h>

#include <array>
#include <string>

#include "plugins/qv7engine/materials/qv7_clip_plane_stage.h"
#include "plugins/qv7engine/materials/qv7_shader_stages.h"
#include "plugins/qv7engine/materials/tests/qv7_frame_fixture.h"
#include "plugins/qv7engine/materials/tests/qv7_generated_programs.h"

using namespace QV7;
using Generator = Ogre::RTShader::ShaderGenerator;

namespace {
// The call the stage adds to a fragment program, its operands following.
const char* const kClipCall = "FFP_Clip_Plane(slicePlane";
}  // namespace

class Qv7ClipPlaneTest : public Qv7FrameTest {
 protected:
  Qv7ClipPlaneTest() { scheme_ = Generator::DEFAULT_SCHEME_NAME; }

  static Ogre::MaterialPtr ogreOf(SMaterial* m) { return m->getOgreMaterialPointer(); }
  Ogre::MaterialPtr unwrapped(const std::string& name)
  {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, group_);
    m->getTechnique(0)->getPass(0)->setLightingEnabled(false);
    return m;
  }
  SMaterial* wrapped(const std::string& name)
  {
    unwrapped(name);
    return scene_->CreateMaterial(group_, name, false);
  }
  // The shader system's technique made from the material's first
  // technique with the clip stage in its pass's render state whatever the
  // material's flags, so that only the stage decides; the fragment
  // program's source.
  std::string generatedWithClip(const Ogre::MaterialPtr& m)
  {
    Generator& g = Generator::getSingleton();
    const std::string& to = Generator::DEFAULT_SCHEME_NAME;
    g.createShaderBasedTechnique(*m, m->getTechnique(0)->getSchemeName(), to, true);
    g.getRenderState(to, m->getName(), m->getGroup(), 0)
        ->addTemplateSubRenderState(g.createSubRenderState(SRS_CLIP_PLANE));
    g.invalidateMaterial(to, m->getName(), m->getGroup());
    EXPECT_TRUE(g.validateMaterial(to, m->getName(), m->getGroup())) << m->getName();
    return qv7FragmentSource(m);
  }
};

TEST_F(Qv7ClipPlaneTest, TheStageIsMadeByItsTypeNameOnly)
{
  Generator& g = Generator::getSingleton();
  Ogre::RTShader::SubRenderState* stage = g.createSubRenderState(SRS_CLIP_PLANE);
  ASSERT_NE(stage, nullptr);
  EXPECT_NE(dynamic_cast<FFPClipPLane*>(stage), nullptr);
  EXPECT_EQ(stage->getType(), "FFP_Clip_Plane");
  EXPECT_EQ(stage->getExecutionOrder(), 1000);
  // Nothing to copy: another instance takes it as it stands.
  FFPClipPLane copy;
  copy.copyFrom(*stage);
  EXPECT_EQ(copy.getType(), "FFP_Clip_Plane");

  // Material scripts neither read nor write it.
  FFPClipPLaneFactory factory;
  EXPECT_EQ(factory.getType(), "FFP_Clip_Plane");
  Ogre::PropertyAbstractNode property(nullptr);
  property.name = SRS_CLIP_PLANE;
  Ogre::MaterialPtr m = unwrapped("Scripted");
  Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
  Ogre::TextureUnitState* unit = pass->createTextureUnitState();
  EXPECT_EQ(factory.createInstance(nullptr, &property, pass, nullptr), nullptr);
  EXPECT_EQ(factory.createInstance(nullptr, &property, unit, nullptr), nullptr);
  Ogre::MaterialSerializer serializer;
  factory.writeInstance(&serializer, stage, pass, pass);
  factory.writeInstance(&serializer, stage, unit, unit);
  EXPECT_EQ(serializer.getQueuedAsString(), "");
  g.destroySubRenderState(stage);
}

TEST_F(Qv7ClipPlaneTest, OnlyAWrappedPassOfAFollowingMaterialUnderAnEnabledPlaneTakesIt)
{
  Ogre::MaterialPtr plain = unwrapped("Plain");
  SMaterial* following = wrapped("Following");
  SMaterial* ignoring = wrapped("Ignoring");
  ignoring->SetIgnoreSlicePlane(true);
  FFPClipPLane stage;
  const auto takes = [&](const Ogre::MaterialPtr& m) {
    Ogre::Technique* t = m->getTechnique(0);
    return stage.preAddToRenderState(nullptr, t->getPass(0), t->getPass(0));
  };
  struct Case {
    const char* name;
    Ogre::MaterialPtr material;
    bool enabled, taken;
  } cases[] = {
      {"no binding", plain, true, false},         {"following", ogreOf(following), true, true},
      {"ignoring", ogreOf(ignoring), true, false}, {"following, plane off", ogreOf(following), false, false},
      {"no binding, plane off", plain, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root().SetSlicePlaneState(c.enabled);
    EXPECT_EQ(takes(c.material), c.taken);
  }
  // A binding of another type under the pass wrapper's key.
  root().SetSlicePlaneState(true);
  plain->getTechnique(0)->getPass(0)->getUserObjectBindings().setUserAny("SPass", Ogre::Any(7));
  EXPECT_THROW(takes(plain), std::bad_cast);
  plain->getTechnique(0)->getPass(0)->getUserObjectBindings().eraseUserAny("SPass");

  // In generated programs: the same four answers.
  struct Generated {
    const char* name;
    Ogre::MaterialPtr material;
    bool enabled, clipped;
  } generated[] = {
      {"no binding", unwrapped("PlainGen"), true, false},
      {"following", ogreOf(wrapped("FollowingGen")), true, true},
      {"ignoring", ogreOf(ignoring), true, false},
      {"plane off", ogreOf(wrapped("OffGen")), false, false},
  };
  for (const Generated& c : generated) {
    SCOPED_TRACE(c.name);
    root().SetSlicePlaneState(c.enabled);
    const std::string source = generatedWithClip(c.material);
    EXPECT_EQ(source.find(kClipCall) != std::string::npos, c.clipped) << source;
  }
}

TEST_F(Qv7ClipPlaneTest, EachDrawWritesTheRootsPlaneInOrder)
{
  SMaterial* m = show("Written", [](Ogre::Pass* p) { p->setLightingEnabled(false); });
  root().SetSlicePlaneState(true);
  // Exact in floats, none alike, none zero.
  const std::array<Ogre::Vector4, 2> planes = {Ogre::Vector4(0.25f, -0.5f, 0.75f, 3.5f),
                                               Ogre::Vector4(-1.5f, 2.0f, -0.125f, -6.0f)};
  for (const Ogre::Vector4& plane : planes) {
    SCOPED_TRACE(plane.w);
    root().SetSlicePlane(plane);
    draw();
    Ogre::Pass* generated = qv7GeneratedPass(ogreOf(m));
    ASSERT_NE(generated, nullptr);
    ASSERT_NE(qv7FragmentSource(ogreOf(m)).find(kClipCall), std::string::npos) << qv7FragmentSource(ogreOf(m));
    const Ogre::GpuProgramParametersSharedPtr params = generated->getFragmentProgramParameters();
    // The shader system numbers the uniforms it names: "slicePlane" and
    // an index.
    const Ogre::GpuConstantDefinition* d = nullptr;
    for (const auto& [name, definition] : params->getConstantDefinitions().map)
      if (name.rfind("slicePlane", 0) == 0 && name.find('[') == std::string::npos) {
        EXPECT_EQ(d, nullptr) << name;
        d = &definition;
      }
    ASSERT_NE(d, nullptr) << qv7FragmentSource(ogreOf(m));
    EXPECT_EQ(d->constType, Ogre::GCT_FLOAT4);
    const float* at = params->getFloatPointer(d->physicalIndex);
    EXPECT_EQ((std::array<float, 4>{at[0], at[1], at[2], at[3]}), (std::array<float, 4>{plane.x, plane.y, plane.z, plane.w}));
  }
}

TEST_F(Qv7ClipPlaneTest, TheShaderSystemsTechniqueCutsAlongAnyDirection)
{
  SMaterial* m = show("Sliced", [](Ogre::Pass* p) { p->setLightingEnabled(false); });
  root().SetSlicePlaneState(true);
  const auto whole = [](const V3&) { return false; };
  root().SetSlicePlane(Ogre::Vector4(0, 1, 0, -2));
  draw();
  expectCut([](const V3& p) { return p.y > 2; }, "above height 2");
  Ogre::GpuProgram* program = qv7GeneratedFragment(ogreOf(m));
  ASSERT_NE(program, nullptr);
  const std::string name = program->getName();
  EXPECT_NE(program->getSource().find(kClipCall), std::string::npos) << program->getSource();

  // Moved: the next frame cuts along the new plane with the same program.
  root().SetSlicePlane(Ogre::Vector4(1, -1, 0, 0));
  draw();
  expectCut([](const V3& p) { return p.x - p.y > 0; }, "along the diagonal");
  EXPECT_EQ(qv7GeneratedFragment(ogreOf(m)), program);
  EXPECT_EQ(qv7GeneratedFragment(ogreOf(m))->getName(), name);
  // A normal of zeros cuts nothing, whatever the distance.
  root().SetSlicePlane(Ogre::Vector4(0, 0, 0, 1));
  draw();
  expectCut(whole, "a zero normal");
  root().SetSlicePlane(Ogre::Vector4(1, -1, 0, 0));

  m->SetIgnoreSlicePlane(true);
  draw();
  expectCut(whole, "ignored by the material");
  EXPECT_EQ(qv7FragmentSource(ogreOf(m)).find(kClipCall), std::string::npos) << qv7FragmentSource(ogreOf(m));
  m->SetIgnoreSlicePlane(false);
  draw();
  expectCut([](const V3& p) { return p.x - p.y > 0; }, "followed again");
  root().SetSlicePlaneState(false);
  draw();
  expectCut(whole, "disabled");
  EXPECT_EQ(qv7FragmentSource(ogreOf(m)).find(kClipCall), std::string::npos) << qv7FragmentSource(ogreOf(m));
}
