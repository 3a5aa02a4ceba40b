// LiSPSM texture shadows and the frame every texture technique shares, on
// the engine root under Xvfb: the device check, what making and ending the
// technique sets on the scene manager, the receiver pass each kind of
// material technique gets (or not), the casters cloned for alpha-tested
// and not depth-writing materials, the fade constants, and the stable
// camera setup against OGRE's own.
#include <OgreCamera.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/lighting/qv7_shadow_lispsm.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/lighting/tests/qv7_lighting_fixture.h"
#include "plugins/qv7engine/lighting/tests/qv7_shadow_peek.h"
#include "plugins/qv7engine/materials/qv7_material.h"

using namespace QV7;

class Qv7ShadowLiSPSMTest : public Qv7LightingSceneTest {
 protected:
  static Ogre::MaterialManager& materials() { return Ogre::MaterialManager::getSingleton(); }
  // A scene material of one technique of one pass that `prepare` shapes.
  Ogre::Technique* technique(const std::string& name, const std::function<void(Ogre::Pass*)>& prepare = nullptr)
  {
    Ogre::MaterialPtr m = materials().create(name, group_);
    if (prepare) prepare(m->getTechnique(0)->getPass(0));
    s_->CreateMaterial(group_, name, false);
    return m->getTechnique(0);
  }
  // A 4 by 4 2-D texture, or a cube map, of the format.
  Ogre::TexturePtr texture(const std::string& name, Ogre::PixelFormat format,
                           Ogre::TextureType type = Ogre::TEX_TYPE_2D)
  {
    return Ogre::TextureManager::getSingleton().createManual(name, group_, type, 4, 4, 0, format);
  }
  static std::vector<Ogre::Pass*> receivers(const Ogre::Technique* t)
  {
    std::vector<Ogre::Pass*> found;
    for (Ogre::Pass* p : t->getPasses())
      if (p->getName() == "LISPSM/PASS") found.push_back(p);
    return found;
  }
  bool logged(const std::string& text)
  {
    for (const LoggedLine& l : takeLines())
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }

};

TEST_F(Qv7ShadowLiSPSMTest, TheDeviceCheckTellsTheLogAndAFailedOneMakesNoTechnique)
{
  takeLines();
  shadows_->SetShadowType(2);
  EXPECT_TRUE(logged("[SShadowLiSPSM] is supported!"));
  EXPECT_EQ(shadows_->GetShadowType(), 2);
  shadows_->SetShadowType(0);
  STextureShadow::ForcedSupport() = 0;
  shadows_->SetShadowType(2);
  EXPECT_TRUE(logged("[SShadowLiSPSM] is not supported!"));
  EXPECT_EQ(shadows_->GetShadowType(), 0);
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
}

// A caster the renderer refuses (its technique has no pass, so OGRE's
// setter throws): LiSPSM and PSSM log the renderer's reason, CSM nothing,
// and each technique is made all the same.
TEST_F(Qv7ShadowLiSPSMTest, ARefusedCasterIsLoggedAndTheTechniqueStillMade)
{
  struct Case {
    int type;
    const char* caster;
    const char* line;
    const char* pass;
  };
  for (const Case& c : {Case{2, "QV7/LISPSM/ShadowCaster", ">>> SShadowLISPSM error : ", "LISPSM/PASS"},
                        Case{4, "QV7/PSSM/ShadowCaster", ">>> SShadowPSSM error : ", "PSSM/PASS"},
                        Case{3, "QV7/CSM/ShadowCaster", nullptr, "CSM/PASS"}}) {
    SCOPED_TRACE(c.caster);
    Ogre::MaterialPtr caster = materials().getByName(c.caster, Ogre::RGN_AUTODETECT);
    ASSERT_TRUE(caster);
    caster->getTechnique(0)->removeAllPasses();
    takeLines();
    shadows_->SetShadowType(c.type);
    const std::vector<LoggedLine> lines = takeLines();
    std::vector<LoggedLine> errors;
    for (const LoggedLine& l : lines)
      if (l.text.find(" error : ") != std::string::npos) errors.push_back(l);
    if (c.line) {
      ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(lines);
      EXPECT_EQ(errors[0].mask, 16);
      EXPECT_EQ(errors[0].text.rfind(c.line, 0), 0u) << errors[0].text;
      EXPECT_GT(errors[0].text.size(), std::string(c.line).size() + 1) << "the renderer's reason follows";
      EXPECT_EQ(errors[0].text.back(), '\n');
    } else {
      EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(lines);
    }
    EXPECT_EQ(shadows_->GetShadowType(), c.type);
    EXPECT_NE(shadows_->GetShadow(), nullptr);
    EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED);
    EXPECT_EQ(Qv7ShadowPeek::passes(*sm_).second, nullptr) << "the receiver still cleared";
    Ogre::Technique* later = technique(std::string("after") + c.caster);
    ASSERT_GT(later->getNumPasses(), 1u);
    EXPECT_EQ(later->getPasses().back()->getName(), c.pass) << "materials still get their receiver";
    shadows_->SetShadowType(0);
  }
}

// What the technique sets when made, what its remaking keeps and what its
// end gives back.
TEST_F(Qv7ShadowLiSPSMTest, MakingSetsTheSceneManagerUpAndTheEndGivesItBack)
{
  Ogre::Technique* lit = technique("lit");
  shadows_->SetShadowQuality(1024);
  shadows_->SetShadowType(2);
  ASSERT_NE(dynamic_cast<SShadowLiSPSM*>(shadows_->GetShadow()), nullptr);
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED);
  shadows_->SetLightingTechnique(1);
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_TEXTURE_ADDITIVE_INTEGRATED);
  shadows_->SetLightingTechnique(2);
  EXPECT_FALSE(sm_->getShadowTextureSelfShadow());
  EXPECT_TRUE(sm_->getShadowCasterRenderBackFaces());
  EXPECT_FLOAT_EQ(Qv7ShadowPeek::directionalOffset(*sm_), 0.6f);
  EXPECT_EQ(Qv7ShadowPeek::fades(*sm_), std::make_pair(0.6f, 0.95f));
  EXPECT_FLOAT_EQ(shadows_->GetShadowFadeStart(), 0.7f);
  EXPECT_FLOAT_EQ(shadows_->GetShadowFadeEnd(), 0.9f);
  Ogre::MaterialPtr caster = materials().getByName("QV7/LISPSM/ShadowCaster", Ogre::RGN_AUTODETECT);
  ASSERT_TRUE(caster);
  EXPECT_EQ(Qv7ShadowPeek::passes(*sm_).first, caster->getBestTechnique()->getPass(0));
  EXPECT_EQ(Qv7ShadowPeek::passes(*sm_).second, nullptr);
  // The layout: four textures of the quality's side, one a light.
  const Ogre::ShadowTextureConfigList& configs = sm_->getShadowTextureConfigList();
  ASSERT_EQ(configs.size(), 4u);
  for (const Ogre::ShadowTextureConfig& c : configs) {
    EXPECT_EQ(c.width, 1024u);
    EXPECT_EQ(c.height, 1024u);
    EXPECT_EQ(c.fsaa, 0u);
    EXPECT_EQ(c.format, Ogre::PF_FLOAT32_RGBA) << "the first floating-point target format here";
  }
  for (Ogre::Light::LightTypes type : {Ogre::Light::LT_POINT, Ogre::Light::LT_DIRECTIONAL, Ogre::Light::LT_SPOTLIGHT})
    EXPECT_EQ(sm_->getShadowTextureCountPerLightType(type), 1u);
  // The stable setup, installed.
  Ogre::ShadowCameraSetupPtr setup = shadows_->GetShadow()->GetCameraSetup();
  auto* stable = dynamic_cast<StableLISPSMShadowCameraSetup*>(setup.get());
  ASSERT_NE(stable, nullptr);
  EXPECT_EQ(sm_->getShadowCameraSetup(), setup);
  EXPECT_FLOAT_EQ(stable->getOptimalAdjustFactor(), 10);
  EXPECT_TRUE(stable->getUseSimpleOptimalAdjust());
  EXPECT_NEAR(stable->getCameraLightDirectionThreshold().valueDegrees(), 25, 1e-4);
  EXPECT_EQ(receivers(lit).size(), 1u);

  // A size set by hand does not survive remaking; the manager keeps it.
  shadows_->SetTextureSize(512);
  EXPECT_EQ(sm_->getShadowTextureConfigList()[0].width, 512u);
  shadows_->SetShadowFadeStart(0.5f);
  shadows_->SetShadowQuality(768);
  EXPECT_EQ(shadows_->GetTextureSize(), 512);
  EXPECT_EQ(sm_->getShadowTextureConfigList()[0].width, 768u);
  EXPECT_FLOAT_EQ(Qv7ShadowPeek::fades(*sm_).first, 0.6f);
  EXPECT_FLOAT_EQ(shadows_->GetShadowFadeStart(), 0.5f);
  EXPECT_EQ(receivers(lit).size(), 1u) << "remade with one receiver pass";

  // The end.
  sm_->setShadowTextureReceiverMaterial(caster);
  shadows_->SetShadowType(0);
  EXPECT_EQ(Qv7ShadowPeek::passes(*sm_), (std::pair<const Ogre::Pass*, const Ogre::Pass*>(nullptr, nullptr)));
  EXPECT_EQ(sm_->getShadowTextureConfigList().size(), 1u);
  for (Ogre::Light::LightTypes type : {Ogre::Light::LT_POINT, Ogre::Light::LT_DIRECTIONAL, Ogre::Light::LT_SPOTLIGHT})
    EXPECT_EQ(sm_->getShadowTextureCountPerLightType(type), 1u);
  EXPECT_EQ(sm_->getShadowTextureConfigList()[0].format, Ogre::PF_X8R8G8B8);
  EXPECT_FALSE(sm_->getShadowCasterRenderBackFaces());
  EXPECT_TRUE(sm_->getShadowTextureSelfShadow()) << "unlike the stencil technique's end";
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
  EXPECT_TRUE(receivers(lit).empty());
}

// The receiver pass of an ordinary technique, and twice asked, once there.
TEST_F(Qv7ShadowLiSPSMTest, ATechniqueGetsOneReceiverPassLastWithItsFirstPassesColours)
{
  Ogre::Technique* t = technique("coloured", [](Ogre::Pass* p) {
    p->setDiffuse(0.2f, 0.4f, 0.6f, 0.8f);
    p->setAmbient(0.1f, 0.3f, 0.5f);
    p->setAlphaRejectSettings(Ogre::CMPF_GREATER, 60);
    p->setPolygonModeOverrideable(false);
    p->setPolygonMode(Ogre::PM_POINTS);
    p->setPointSize(3);
    p->setAlphaToCoverageEnabled(true);
  });
  shadows_->SetShadowType(2);
  shadows_->UpdateShadowMaterial(t);
  shadows_->UpdateShadowMaterial(t);
  const std::vector<Ogre::Pass*> found = receivers(t);
  ASSERT_EQ(found.size(), 1u);
  Ogre::Pass* r = found[0];
  EXPECT_EQ(r, t->getPass(t->getNumPasses() - 1));
  EXPECT_TRUE(shadows_->IsShadowMaterialPass(r));
  EXPECT_FALSE(shadows_->IsShadowMaterialPass(t->getPass(0)));
  EXPECT_EQ(r->getIlluminationStage(), Ogre::IS_DECAL);
  EXPECT_FALSE(r->getLightingEnabled());
  EXPECT_FALSE(r->getDepthWriteEnabled());
  EXPECT_EQ(r->getDiffuse(), Ogre::ColourValue(0.2f, 0.4f, 0.6f, 0.8f));
  EXPECT_EQ(r->getAmbient(), Ogre::ColourValue(0.1f, 0.3f, 0.5f, 1));
  EXPECT_EQ(r->getAlphaRejectFunction(), Ogre::CMPF_GREATER);
  EXPECT_EQ(r->getAlphaRejectValue(), 60);
  EXPECT_EQ(r->getPolygonMode(), Ogre::PM_POINTS);
  EXPECT_FLOAT_EQ(r->getPointSize(), 3);
  EXPECT_FALSE(r->isAlphaToCoverageEnabled()) << "LiSPSM copies no alpha-to-coverage";
  Ogre::MaterialPtr plain = materials().getByName("QV7/LISPSM/ShadowReceiver/basic", Ogre::RGN_AUTODETECT);
  ASSERT_TRUE(plain);
  EXPECT_EQ(r->getFragmentProgramName(), plain->getTechnique(0)->getPass(0)->getFragmentProgramName());
  // Where texture shadows start and finish fading out.
  const Ogre::GpuProgramParametersSharedPtr params = r->getFragmentProgramParameters();
  const Ogre::GpuConstantDefinition& fog = params->getConstantDefinition("fogParams");
  const float* f = params->getFloatPointer(fog.physicalIndex);
  EXPECT_FLOAT_EQ(f[0], 0);
  EXPECT_FLOAT_EQ(f[1], 12);
  EXPECT_FLOAT_EQ(f[2], 19);
  EXPECT_FLOAT_EQ(f[3], 1.0f / 7);
}

// The alpha search: a value above 120 and the first 2-D unit with alpha.
TEST_F(Qv7ShadowLiSPSMTest, AnAlphaTestedPassTakesItsAlphaUnitAndAClonedCaster)
{
  texture("rgb", Ogre::PF_R8G8B8);
  texture("rgba", Ogre::PF_A8R8G8B8);
  texture("rgba2", Ogre::PF_A8R8G8B8);
  texture("cubeAlpha", Ogre::PF_A8R8G8B8, Ogre::TEX_TYPE_CUBE_MAP);
  const auto units = [](std::vector<std::string> names, int reject) {
    return [names, reject](Ogre::Pass* p) {
      for (const std::string& n : names) {
        Ogre::TextureUnitState* u = p->createTextureUnitState();
        if (!n.empty()) u->setTextureName(n, n == "cubeAlpha" ? Ogre::TEX_TYPE_CUBE_MAP : Ogre::TEX_TYPE_2D);
      }
      p->setAlphaRejectSettings(Ogre::CMPF_GREATER_EQUAL, static_cast<unsigned char>(reject));
    };
  };
  Ogre::Technique* at120 = technique("at120", units({"rgba"}, 120));
  Ogre::Technique* at128 = technique("at128", units({"", "rgb", "rgba", "rgba2"}, 128));
  Ogre::Technique* cube = technique("cube", units({"cubeAlpha"}, 128));
  shadows_->SetShadowType(2);
  const auto source = [](const char* material) {
    return materials().getByName(material, Ogre::RGN_AUTODETECT)->getTechnique(0)->getPass(0)->getFragmentProgramName();
  };
  ASSERT_EQ(receivers(at120).size(), 1u);
  EXPECT_EQ(receivers(at120)[0]->getFragmentProgramName(), source("QV7/LISPSM/ShadowReceiver/basic"));
  ASSERT_EQ(receivers(cube).size(), 1u);
  EXPECT_EQ(receivers(cube)[0]->getFragmentProgramName(), source("QV7/LISPSM/ShadowReceiver/basic"));

  ASSERT_EQ(receivers(at128).size(), 1u);
  Ogre::Pass* r = receivers(at128)[0];
  EXPECT_EQ(r->getFragmentProgramName(), source("QV7/LISPSM/ShadowReceiver"));
  ASSERT_GT(r->getNumTextureUnitStates(), 4u);
  EXPECT_EQ(r->getTextureUnitState(4)->getTextureName(), "rgba");
  Ogre::MaterialPtr clone = at128->getShadowCasterMaterial();
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->getName(), "QV7/LISPSM/ShadowCaster/Alphaat128");
  EXPECT_EQ(clone->getGroup(), group_);
  EXPECT_EQ(clone->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureName(), "rgba");
  // Asked again, the clone of that name is taken, not made anew.
  shadows_->UpdateShadowMaterial(at128);
  EXPECT_EQ(at128->getShadowCasterMaterial(), clone);
}

// Which techniques get no pass (and lose one), and which casters the
// depth writing asks for.
TEST_F(Qv7ShadowLiSPSMTest, TechniquesThatDrawNoShadowsGetNoPassAndCastersFollowDepthWriting)
{
  Ogre::Technique* opaque = technique("opaque");
  Ogre::Technique* glass = technique("glass", [](Ogre::Pass* p) { p->setDepthWriteEnabled(false); });
  Ogre::Technique* notReceiving = technique("notReceiving");
  Ogre::Technique* noColour = technique("noColour");
  Ogre::Technique* shaft = technique("shaft");
  shadows_->SetShadowType(2);
  for (Ogre::Technique* t : {opaque, glass, notReceiving, noColour, shaft}) EXPECT_EQ(receivers(t).size(), 1u);
  notReceiving->getParent()->setReceiveShadows(false);
  noColour->getPass(0)->setColourWriteEnabled(false);
  shaft->setSchemeName("QV7/LIGHTSHAFT");
  for (Ogre::Technique* t : {notReceiving, noColour, shaft}) {
    shadows_->UpdateShadowMaterial(t);
    EXPECT_TRUE(receivers(t).empty()) << t->getParent()->getName();
  }
  EXPECT_FALSE(opaque->getShadowCasterMaterial()) << "the shared caster draws it";
  ASSERT_TRUE(glass->getShadowCasterMaterial());
  EXPECT_EQ(glass->getShadowCasterMaterial()->getName(), "QV7/LISPSM/ShadowCasterglass");
  EXPECT_EQ(glass->getShadowCasterMaterial()->getTechnique(0)->getPass(0)->getNumTextureUnitStates(), 0u);

  // The debug lines' material is never touched, not even by a removal.
  Ogre::MaterialPtr lines = materials().create("Ogre/Debug/LinesMat", group_);
  Ogre::Pass* kept = lines->getTechnique(0)->createPass();
  kept->setName("LISPSM/PASS");
  shadows_->UpdateShadowMaterial(lines->getTechnique(0));
  EXPECT_EQ(lines->getTechnique(0)->getNumPasses(), 2u);
  // A technique without passes gets none.
  Ogre::MaterialPtr empty = materials().create("empty", group_);
  empty->getTechnique(0)->removeAllPasses();
  shadows_->UpdateShadowMaterial(empty->getTechnique(0));
  EXPECT_EQ(empty->getTechnique(0)->getNumPasses(), 0u);
}

// Removing the receiver pass gives the technique back its own caster and
// receiver; one that never had a receiver pass keeps what it has.
TEST_F(Qv7ShadowLiSPSMTest, RemovingThePassGivesBackTheTechniquesOwnCasterAndReceiver)
{
  Ogre::MaterialPtr ownCaster = materials().create("ownCaster", group_);
  Ogre::MaterialPtr ownReceiver = materials().create("ownReceiver", group_);
  Ogre::Technique* glass = technique("glass", [](Ogre::Pass* p) { p->setDepthWriteEnabled(false); });
  glass->setShadowCasterMaterial(ownCaster);
  glass->setShadowReceiverMaterial(ownReceiver);
  Ogre::Technique* never = technique("never");
  never->getParent()->setReceiveShadows(false);
  never->setShadowCasterMaterial(ownCaster);
  shadows_->SetShadowType(2);
  EXPECT_NE(glass->getShadowCasterMaterial(), ownCaster);
  shadows_->CleanShadowMaterial(glass);
  EXPECT_TRUE(receivers(glass).empty());
  EXPECT_EQ(glass->getShadowCasterMaterial(), ownCaster);
  EXPECT_EQ(glass->getShadowReceiverMaterial(), ownReceiver);
  shadows_->CleanShadowMaterial(never);
  EXPECT_EQ(never->getShadowCasterMaterial(), ownCaster);
  // And at the technique's end.
  shadows_->UpdateShadowMaterial(glass);
  EXPECT_NE(glass->getShadowCasterMaterial(), ownCaster);
  shadows_->SetShadowType(0);
  EXPECT_EQ(glass->getShadowCasterMaterial(), ownCaster);
}

// The stable setup places the texture camera as OGRE's own LiSPSM setup
// does on the viewer camera with near at least 0.1 and far within the
// shadow far distance (for other lights than directional ones, the
// squared range); the viewer camera gets its own values back.
TEST_F(Qv7ShadowLiSPSMTest, TheStableSetupPlacesTheCameraOnTheBoundedViewer)
{
  shadows_->SetShadowType(2);
  auto* stable = dynamic_cast<StableLISPSMShadowCameraSetup*>(shadows_->GetShadow()->GetCameraSetup().get());
  ASSERT_NE(stable, nullptr);
  Ogre::LiSPSMShadowCameraSetup reference(0.1f, true, Ogre::Degree(25.840395f));
  reference.setOptimalAdjustFactor(10);
  reference.setCameraLightDirectionThreshold(Ogre::Degree(25));
  Ogre::SceneNode* eye = sm_->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 5, 10));
  Ogre::Camera* viewer = sm_->createCamera("viewer");
  eye->attachObject(viewer);
  eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
  viewer->setAspectRatio(4.0f / 3);
  Ogre::SceneNode* lamp = sm_->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(2, 8, 1));
  Ogre::Light* point = sm_->createLight("point");
  lamp->attachObject(point);
  struct Case {
    float nearClip, farClip, range, expectNear, expectFar;
  } cases[] = {{0.01f, 500, 3, 0.1f, 9}, {0.01f, 500, 5, 0.1f, 20}, {1, 15, 5, 1, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    viewer->setNearClipDistance(c.nearClip);
    viewer->setFarClipDistance(c.farClip);
    point->setAttenuation(c.range, 1, 0, 0);
    Ogre::Camera* got = sm_->createCamera("got");
    Ogre::Camera* want = sm_->createCamera("want");
    Ogre::Camera* copy = sm_->createCamera("copy");
    for (Ogre::Camera* cam : {got, want}) sm_->getRootSceneNode()->createChildSceneNode()->attachObject(cam);
    eye->attachObject(copy);
    copy->setAspectRatio(4.0f / 3);
    copy->setNearClipDistance(c.expectNear);
    copy->setFarClipDistance(std::min(c.expectFar, c.farClip));
    stable->getShadowCamera(sm_, viewer, nullptr, point, got, 0);
    reference.getShadowCamera(sm_, copy, nullptr, point, want, 0);
    EXPECT_TRUE(got->getViewMatrix() == want->getViewMatrix());
    EXPECT_TRUE(got->getProjectionMatrix() == want->getProjectionMatrix());
    EXPECT_FLOAT_EQ(viewer->getNearClipDistance(), c.nearClip);
    EXPECT_FLOAT_EQ(viewer->getFarClipDistance(), c.farClip);
    for (Ogre::Camera* cam : {got, want, copy}) {
      cam->detachFromParent();
      sm_->destroyCamera(cam);
    }
  }
  // A custom projection comes back as it was.
  const Ogre::Matrix4 custom = viewer->getProjectionMatrix() * 1.0f;
  viewer->setCustomProjectionMatrix(true, custom);
  Ogre::Camera* texCam = sm_->createCamera("tex");
  sm_->getRootSceneNode()->createChildSceneNode()->attachObject(texCam);
  stable->getShadowCamera(sm_, viewer, nullptr, point, texCam, 0);
  EXPECT_TRUE(viewer->isCustomProjectionMatrixEnabled());
  EXPECT_TRUE(viewer->getProjectionMatrix() == custom);
}

// The material layer with a texture technique on: every technique it
// builds or rebuilds carries one receiver pass, and a written material
// script carries none, while the material keeps its pass afterwards.
TEST_F(Qv7ShadowLiSPSMTest, MaterialsRebuiltKeepOnePassAndWrittenScriptsNone)
{
  Ogre::MaterialPtr m = materials().create("two", group_);
  m->createTechnique()->createPass();
  SMaterial* wrapped = s_->CreateMaterial(group_, "two", false);
  shadows_->SetShadowType(2);
  for (bool rebuild : {false, true}) {
    wrapped->UpdateGeneratedMaterial(rebuild);
    for (Ogre::Technique* t : m->getTechniques()) {
      if (t->getSchemeName().find("QV7/Internal") != std::string::npos) continue;
      EXPECT_EQ(receivers(t).size(), 1u) << rebuild << " " << t->getSchemeName();
    }
  }
  const std::string path = qv7Dirs().user + "/two.material";
  wrapped->WriteMaterialFile(path);
  const std::string written = readFile(path);
  ASSERT_NE(written.find("material two"), std::string::npos) << written;
  EXPECT_EQ(written.find("LISPSM/PASS"), std::string::npos) << written;
  EXPECT_EQ(written.find("QV7/LISPSM"), std::string::npos) << written;
  EXPECT_EQ(receivers(m->getTechnique(0)).size(), 1u);
}

// Each alpha-tested material gets a clone of its own; without the receiver
// material no pass is added, without the alpha template no clone is made.
TEST_F(Qv7ShadowLiSPSMTest, ClonesAreEachMaterialsAndMissingMaterialsSkipTheirSteps)
{
  texture("rgba", Ogre::PF_A8R8G8B8);
  const auto alphaTested = [](Ogre::Pass* p) {
    p->createTextureUnitState("rgba");
    p->setAlphaRejectSettings(Ogre::CMPF_GREATER_EQUAL, 128);
  };
  Ogre::Technique* first = technique("first", alphaTested);
  Ogre::Technique* second = technique("second", alphaTested);
  shadows_->SetShadowType(2);
  ASSERT_TRUE(first->getShadowCasterMaterial());
  ASSERT_TRUE(second->getShadowCasterMaterial());
  EXPECT_EQ(second->getShadowCasterMaterial()->getName(), "QV7/LISPSM/ShadowCaster/Alphasecond");
  EXPECT_NE(first->getShadowCasterMaterial(), second->getShadowCasterMaterial());

  // No alpha template: the pass, but no clone (the technique keeps its own).
  materials().remove(materials().getByName("QV7/LISPSM/ShadowCaster/Alpha", Ogre::RGN_AUTODETECT));
  ASSERT_FALSE(materials().getByName("QV7/LISPSM/ShadowCaster/Alpha", Ogre::RGN_AUTODETECT));
  Ogre::Technique* third = technique("third", alphaTested);
  shadows_->UpdateShadowMaterial(third);
  EXPECT_EQ(receivers(third).size(), 1u);
  EXPECT_FALSE(third->getShadowCasterMaterial());
  // No receiver material: no pass.
  materials().remove(materials().getByName("QV7/LISPSM/ShadowReceiver/basic", Ogre::RGN_AUTODETECT));
  Ogre::Technique* plain = technique("plain");
  shadows_->UpdateShadowMaterial(plain);
  EXPECT_TRUE(receivers(plain).empty());
}
