// The scene's shadow settings on the engine root under Xvfb: the values a
// scene starts with, the settings that re-make the technique and those that
// do not, the stencil technique's set-up of the scene manager and what its
// end gives back, and the lighting manager's reset.
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>

#include <functional>
#include <utility>
#include <string>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/lighting/qv7_shadow.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/lighting/tests/qv7_lighting_fixture.h"
#include "plugins/qv7engine/lighting/tests/qv7_recording_shadow.h"
#include "plugins/qv7engine/lighting/tests/qv7_shadow_peek.h"

using namespace QV7;


class Qv7ShadowManagerTest : public Qv7LightingSceneTest {
 protected:
  // A recording technique made current; *gone turns true when it goes.
  Qv7RecordingShadow* watched(bool* gone, int32_t type = SShadowManager::QV7_SHADOW_LISPSM)
  {
    *gone = false;
    Qv7RecordingShadow* shadow = Qv7RecordingShadow::install(shadows_, type);
    shadow->onGone = [gone] { *gone = true; };
    return shadow;
  }
};

TEST_F(Qv7ShadowManagerTest, AScenesShadowSettingsStartAtTheirDefaults)
{
  ASSERT_NE(s_->GetLightingManager(), nullptr);
  EXPECT_EQ(s_->GetLightingManager()->GetShadowManager(), shadows_);
  EXPECT_EQ(s_->GetLightingManager()->GetParentScene(), s_);
  EXPECT_EQ(shadows_->GetParentScene(), s_);
  EXPECT_EQ(shadows_->GetShadowType(), 0);
  EXPECT_EQ(shadows_->GetShadow(), nullptr);
  EXPECT_EQ(shadows_->GetLightingTechnique(), 2);
  EXPECT_EQ(shadows_->GetShadowQuality(), 768);
  EXPECT_EQ(s_->GetShadowQuality(), 768);
  EXPECT_EQ(shadows_->GetTextureSize(), 768);
  EXPECT_FLOAT_EQ(shadows_->GetShadowFadeStart(), 0.7f);
  EXPECT_FLOAT_EQ(shadows_->GetShadowFadeEnd(), 0.9f);
  EXPECT_FLOAT_EQ(shadows_->GetShadowFarDistance(), 20);
  EXPECT_FLOAT_EQ(sm_->getShadowFarDistance(), 20);
  EXPECT_FLOAT_EQ(shadows_->GetShadowDirectionalLightExtrusionDistance(), 50);
  ASSERT_FALSE(sm_->getShadowTextureConfigList().empty());
  EXPECT_EQ(sm_->getShadowTextureConfigList()[0].width, 768u);
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
}

// What re-makes the technique (the old one deleted, one of its type made:
// for a type no technique answers to, none) and what does not.
TEST_F(Qv7ShadowManagerTest, SettingsTakenOnlyAtCreationReMakeTheTechnique)
{
  constexpr int32_t kUnmade = 7;
  struct Case {
    const char* what;
    std::function<void()> act;
    bool remade;
  } cases[] = {
      {"the current type again", [&] { shadows_->SetShadowType(kUnmade); }, false},
      {"the same quality", [&] { shadows_->SetShadowQuality(768); }, false},
      {"another quality", [&] { shadows_->SetShadowQuality(1024); }, true},
      {"a far distance", [&] { shadows_->SetShadowFarDistance(35); }, true},
      {"a far distance of 0", [&] { shadows_->SetShadowFarDistance(0); }, false},
      {"a negative far distance", [&] { shadows_->SetShadowFarDistance(-4); }, false},
      {"an extrusion distance", [&] { shadows_->SetShadowDirectionalLightExtrusionDistance(90); }, true},
      {"the texture size", [&] { shadows_->SetTextureSize(512); }, false},
      {"the fades", [&] { shadows_->SetShadowFadeStart(0.5f); shadows_->SetShadowFadeEnd(0.8f); }, false},
      {"the lighting technique", [&] { shadows_->SetLightingTechnique(1); }, false},
      {"type 5", [&] { shadows_->SetShadowType(5); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool gone;
    Qv7RecordingShadow* shadow = watched(&gone, kUnmade);
    c.act();
    EXPECT_EQ(gone, c.remade);
    EXPECT_EQ(shadows_->GetShadowType(), c.remade ? 0 : kUnmade);
    if (!c.remade) {
      EXPECT_EQ(shadows_->GetShadow(), shadow);
    }
    shadows_->SetShadowType(0);
  }
  EXPECT_EQ(shadows_->GetShadowQuality(), 1024);
  EXPECT_FLOAT_EQ(shadows_->GetShadowFarDistance(), 35);
  EXPECT_FLOAT_EQ(sm_->getShadowFarDistance(), 35);
  EXPECT_EQ(shadows_->GetTextureSize(), 512);
  EXPECT_EQ(sm_->getShadowTextureConfigList()[0].width, 512u);
  EXPECT_FLOAT_EQ(shadows_->GetShadowFadeStart(), 0.5f);
  EXPECT_FLOAT_EQ(shadows_->GetShadowFadeEnd(), 0.8f);
  EXPECT_EQ(shadows_->GetLightingTechnique(), 1);

  // Extrusion 0 is the far distance + 50.
  shadows_->SetShadowFarDistance(20);
  shadows_->SetShadowDirectionalLightExtrusionDistance(0);
  EXPECT_FLOAT_EQ(shadows_->GetShadowDirectionalLightExtrusionDistance(), 70);
  EXPECT_FLOAT_EQ(sm_->getShadowDirectionalLightExtrusionDistance(), 70);

  // The size keeps its low 16 bits on the scene manager, all of it here.
  shadows_->SetTextureSize(65536 + 256);
  EXPECT_EQ(shadows_->GetTextureSize(), 65536 + 256);
  EXPECT_EQ(sm_->getShadowTextureConfigList()[0].width, 256u);
}

// The current type again only refreshes the lights: their distances come
// back from the scene manager.
TEST_F(Qv7ShadowManagerTest, AnyTypeRefreshesTheLightsDistances)
{
  SLight* light = s_->CreateLight("lamp");
  for (int type : {0, 1, 1, 5}) {
    light->GetOgreLightPointer()->setShadowFarDistance(3);
    shadows_->SetShadowType(type);
    EXPECT_FLOAT_EQ(light->GetShadowFarDistance(), 20) << type;
  }
}

TEST_F(Qv7ShadowManagerTest, ColourSelfShadowAndTheMaterialRequestsWithoutReceiverPasses)
{
  const Ogre::ColourValue grey(0.5f, 0.25f, 0.75f, 1);
  shadows_->SetColour(ConversionTools::OgreToKivoColorRGBA(grey));
  EXPECT_EQ(shadows_->GetColour(), ConversionTools::OgreToKivoColorRGBA(grey));
  const Ogre::ColourValue drawn = sm_->getShadowColour();
  for (int c = 0; c < 3; c++) EXPECT_NEAR(drawn[c], grey[c], 1.0 / 127) << c;
  shadows_->SetSelfShadow(true);
  EXPECT_TRUE(shadows_->GetSelfShadow());
  EXPECT_TRUE(sm_->getShadowTextureSelfShadow());
  shadows_->SetSelfShadow(false);
  EXPECT_FALSE(sm_->getShadowTextureSelfShadow());

  // Without a technique and with stencil shadows the requests change no
  // material and claim no pass.
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("plain", s_->GetGroupName());
  Ogre::Technique* t = m->getTechnique(0);
  for (int type : {0, 1}) {
    shadows_->SetShadowType(type);
    shadows_->UpdateShadowMaterial(t);
    EXPECT_EQ(t->getNumPasses(), 1u);
    EXPECT_FALSE(shadows_->IsShadowMaterialPass(t->getPass(0)));
    shadows_->CleanShadowMaterial(t);
    EXPECT_EQ(t->getNumPasses(), 1u);
  }
  // A technique that has receiver passes is asked for each.
  Qv7RecordingShadow* receiver = Qv7RecordingShadow::install(shadows_);
  receiver->claimed = t->getPass(0);
  shadows_->UpdateShadowMaterial(t);
  shadows_->CleanShadowMaterial(t);
  EXPECT_TRUE(shadows_->IsShadowMaterialPass(t->getPass(0)));
  ASSERT_EQ(receiver->calls.size(), 2u);
  EXPECT_TRUE(receiver->calls[0].update && receiver->calls[0].technique == t);
  EXPECT_TRUE(!receiver->calls[1].update && receiver->calls[1].technique == t);
}

// The stencil technique sets the scene manager up (on Mesa's GLES2, which
// has a stencil buffer) and its end gives the defaults back.
TEST_F(Qv7ShadowManagerTest, StencilShadowsSetTheSceneManagerUpAndTheirEndGivesItBack)
{
  ASSERT_TRUE(SShadowStencil::HasHardwareStencil());
  shadows_->SetShadowType(1);
  EXPECT_EQ(shadows_->GetShadowType(), 1);
  EXPECT_EQ(s_->GetShadowType(), 1);
  ASSERT_NE(shadows_->GetShadow(), nullptr);
  EXPECT_EQ(shadows_->GetShadow()->GetName(), "Stencil");
  EXPECT_EQ(shadows_->GetShadow()->GetShadowManager(), shadows_);
  EXPECT_EQ(shadows_->GetShadow()->GetCameraSetup(), nullptr);
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_STENCIL_MODULATIVE);
  EXPECT_EQ(sm_->getShadowTechnique(), 18);
  shadows_->SetLightingTechnique(1);
  EXPECT_EQ(sm_->getShadowTechnique(), 17);
  shadows_->SetLightingTechnique(2);
  EXPECT_EQ(sm_->getShadowTechnique(), 18);

  // What a texture technique would have left, for the end to undo.
  sm_->setShadowTextureCount(3);
  sm_->setShadowTexturePixelFormat(Ogre::PF_FLOAT32_R);
  sm_->setShadowCasterRenderBackFaces(true);
  sm_->setShadowTextureSelfShadow(true);
  Ogre::MaterialPtr caster = Ogre::MaterialManager::getSingleton().create("caster", s_->GetGroupName());
  sm_->setShadowTextureCasterMaterial(caster);
  sm_->setShadowTextureReceiverMaterial(caster);
  ASSERT_NE(Qv7ShadowPeek::passes(*sm_).first, nullptr);
  shadows_->SetShadowType(0);
  EXPECT_EQ(shadows_->GetShadow(), nullptr);
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
  EXPECT_EQ(sm_->getShadowTextureConfigList().size(), 1u);
  EXPECT_EQ(sm_->getShadowTextureConfigList()[0].format, Ogre::PF_X8R8G8B8);
  EXPECT_EQ(Ogre::PF_X8R8G8B8, 25);
  EXPECT_FALSE(sm_->getShadowCasterRenderBackFaces());
  EXPECT_FALSE(sm_->getShadowTextureSelfShadow());
  EXPECT_EQ(Qv7ShadowPeek::passes(*sm_), (std::pair<const Ogre::Pass*, const Ogre::Pass*>(nullptr, nullptr)));

  // The lighting manager's reset (a scene clear) and the manager's end.
  shadows_->SetShadowType(1);
  s_->clearOgreScene();
  EXPECT_EQ(shadows_->GetShadowType(), 0);
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
  shadows_->SetShadowType(1);
  {
    SShadowManager alone(s_);
    alone.SetShadowType(1);
    EXPECT_EQ(sm_->getShadowTechnique(), 18);
  }
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
  shadows_->SetShadowType(0);
}
