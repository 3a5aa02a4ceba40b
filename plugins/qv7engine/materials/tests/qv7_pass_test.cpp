// The pass wrapper on a scene under Xvfb: every setter read back through
// its getter, and its refresh: a structural one drops the material's
// generated techniques and rebuilds the pass forced, a light one only
// invalidates the shader system's copy; both refresh the pass's technique's
// shadows.
#include <functional>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/materials/tests/qv7_material_fixture.h"

using namespace QV7;

namespace {
Ogre::MaterialManager& materials() { return Ogre::MaterialManager::getSingleton(); }
}  // namespace

// The rows share one pass and run in order, and some rely on the state an earlier one left, so
// moving or removing a row can change what later ones read.
TEST_F(Qv7MaterialTest, EverySetterReadsBackAndRefreshesAsItsKind)
{
  SMaterial* m = shaped("Pass", 2, 2, "basic");
  Ogre::MaterialPtr ogre = m->getOgreMaterialPointer();
  SPass* p = pass(m, 1, 0);
  // The mark is what makes a refresh build this pass. The pass used at the end of the test is not
  // marked here, and its setters log shadow events alone.
  p->_MarkShaderGenerated();
  // The getters must return this very integer, so the colour is packed once by the engine's own
  // conversion and compared in that form.
  const int colour = ConversionTools::OgreToKivoColorRGBA(Ogre::ColourValue(0.2f, 0.4f, 0.6f, 0.8f));
  // The functions run in the loop below, not when the table is built. The structural flag decides
  // three expectations: whether the shader system's technique survives, how many internal ones
  // remain, and whether the build is forced.
  struct Case {
    const char* name;
    std::function<void()> set;
    std::function<bool()> check;
    bool structural;
  };
  const Case cases[] = {
      {"lighting off", [&] { p->SetLightingEnabled(false); }, [&] { return !p->GetLightingEnabled(); }, true},
      {"lighting on", [&] { p->SetLightingEnabled(true); }, [&] { return p->GetLightingEnabled(); }, true},
      {"ambient", [&] { p->SetAmbientColor(colour); }, [&] { return p->GetAmbientColor() == colour; }, false},
      {"diffuse", [&] { p->SetDiffuseColor(colour); }, [&] { return p->GetDiffuseColor() == colour; }, false},
      {"diffuse value", [&] { p->SetDiffuseColor(Ogre::ColourValue(1, 0, 0, 1)); },
       [&] { return p->GetOgrePassPointer()->getDiffuse() == Ogre::ColourValue(1, 0, 0, 1); }, false},
      {"specular", [&] { p->SetSpecularColor(colour); }, [&] { return p->GetSpecularColor() == colour; }, false},
      {"self-illumination", [&] { p->SetSelfIlluminationColor(colour); },
       [&] { return p->GetSelfIlluminationColor() == colour; }, false},
      {"shininess", [&] { p->SetShininess(30); }, [&] { return p->GetShininess() == 30; }, false},
      {"shininess 0", [&] { p->SetShininess(0); }, [&] { return p->GetShininess() == 0.01f; }, false},
      {"vertex colours on", [&] { p->SetUseVertexColor(true); },
       [&] { return p->GetUseVertexColor() && p->GetOgrePassPointer()->getVertexColourTracking() == 3; }, true},
      {"vertex colours off", [&] { p->SetUseVertexColor(false); },
       [&] { return !p->GetUseVertexColor() && p->GetOgrePassPointer()->getVertexColourTracking() == 0; }, true},
      {"blending", [&] { p->SetSceneBlending(SPass::QV7_SCENE_BLEND_FACTOR_ONE, SPass::QV7_SCENE_BLEND_FACTOR_ONE); },
       [&] {
         // The call with two factors must set the alpha pair as well, so all four read back as
         // ONE.
         return p->GetSourceBlendFactor() == SPass::QV7_SCENE_BLEND_FACTOR_ONE &&
                p->GetDestBlendFactor() == SPass::QV7_SCENE_BLEND_FACTOR_ONE &&
                p->GetSourceBlendFactorAlpha() == SPass::QV7_SCENE_BLEND_FACTOR_ONE &&
                p->GetDestBlendFactorAlpha() == SPass::QV7_SCENE_BLEND_FACTOR_ONE;
       },
       true},
      {"separate blending",
       [&] {
         // Four different factors, so that a swap of source and destination, or of colour and
         // alpha, cannot pass unnoticed.
         p->SetSceneBlending(SPass::QV7_SCENE_BLEND_FACTOR_SOURCE_ALPHA,
                             SPass::QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_ALPHA, SPass::QV7_SCENE_BLEND_FACTOR_ZERO,
                             SPass::QV7_SCENE_BLEND_FACTOR_DEST_COLOUR);
       },
       [&] {
         return p->GetSourceBlendFactor() == SPass::QV7_SCENE_BLEND_FACTOR_SOURCE_ALPHA &&
                p->GetDestBlendFactor() == SPass::QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_ALPHA &&
                p->GetSourceBlendFactorAlpha() == SPass::QV7_SCENE_BLEND_FACTOR_ZERO &&
                p->GetDestBlendFactorAlpha() == SPass::QV7_SCENE_BLEND_FACTOR_DEST_COLOUR;
       },
       true},
      {"blend operations",
       [&] {
         // The colour and alpha operations differ, so each getter has to return its own.
         p->SetSceneBlendingOperation(SPass::QV7_SCENE_BLEND_OPERATION_SUBTRACT, SPass::QV7_SCENE_BLEND_OPERATION_MAX);
       },
       [&] {
         return p->GetSceneBlendingOperation() == SPass::QV7_SCENE_BLEND_OPERATION_SUBTRACT &&
                p->GetSceneBlendingOperationAlpha() == SPass::QV7_SCENE_BLEND_OPERATION_MAX;
       },
       true},
      {"depth check", [&] { p->SetDepthCheckEnabled(false); }, [&] { return !p->GetDepthCheckEnabled(); }, true},
      {"depth write off", [&] { p->SetDepthWriteEnabled(false); },
       [&] { return !p->GetDepthWriteEnabled() && ogre->getTransparencyCastsShadows(); }, true},
      {"depth write on", [&] { p->SetDepthWriteEnabled(true); },
       [&] { return p->GetDepthWriteEnabled() && !ogre->getTransparencyCastsShadows(); }, true},
      {"depth function", [&] { p->SetDepthFunction(SPass::QV7_COMPARE_FUNCTION_GREATER); },
       [&] { return p->GetDepthFunction() == SPass::QV7_COMPARE_FUNCTION_GREATER; }, true},
      {"alpha rejection", [&] { p->SetAlphaRejection(SPass::QV7_COMPARE_FUNCTION_GREATER_EQUAL, 44, true); },
       [&] {
         return p->GetAlphaRejectionFunction() == SPass::QV7_COMPARE_FUNCTION_GREATER_EQUAL &&
                p->GetAlphaRejectionValue() == 44 && p->GetAlphaToCoverage();
       },
       true},
      {"colour write", [&] { p->SetColourWriteEnabled(false); }, [&] { return !p->GetColourWriteEnabled(); }, true},
      {"culling on", [&] { p->SetCullingMode(true); },
       [&] {
         // The flag for shadows of transparent surfaces belongs to the material, not to the pass.
         // The row that turned depth writing on left it off, and turning culling on must not raise
         // it.
         return p->GetCullingMode() && p->GetOgrePassPointer()->getCullingMode() == Ogre::CULL_CLOCKWISE &&
                !ogre->getTransparencyCastsShadows();
       },
       true},
      {"point size", [&] { p->SetPointSize(5); }, [&] { return p->GetPointSize() == 1.0f; }, false},
      {"points", [&] { p->SetPolygonMode(SPass::QV7_POLYGONMODE_POINTS); },
       [&] {
         // The 5 was set one row earlier, while the pass was still solid and the getter answered
         // 1. It was kept, and shows once the pass draws points. The camera's polygon mode may not
         // override a point cloud, hence the last condition.
         return p->IsPointCloud() && p->GetPolygonMode() == SPass::QV7_POLYGONMODE_POINTS && p->GetPointSize() == 5 &&
                !p->GetOgrePassPointer()->getPolygonModeOverrideable();
       },
       true},
      {"point size on points", [&] { p->SetPointSize(0.0f); }, [&] { return p->GetPointSize() == 0.0f; }, false},
      {"points again", [&] { p->SetPointSize(5); }, [&] { return p->GetPointSize() == 5; }, false},
      {"wireframe", [&] { p->SetPolygonMode(SPass::QV7_POLYGONMODE_WIREFRAME); },
       [&] {
         // Away from points the getter answers 1 again, yet the stored 5 is not lost: the last row
         // goes back to points and reads 5 without setting it.
         return p->GetPolygonMode() == SPass::QV7_POLYGONMODE_WIREFRAME && p->GetPointSize() == 1.0f &&
                p->GetOgrePassPointer()->getPolygonModeOverrideable();
       },
       true},
      {"solid", [&] { p->SetPolygonMode(SPass::QV7_POLYGONMODE_SOLID); },
       [&] { return !p->IsPointCloud() && p->GetPolygonMode() == SPass::QV7_POLYGONMODE_SOLID && p->GetPointSize() == 1.0f; },
       true},
      {"points keep the size", [&] { p->SetPolygonMode(SPass::QV7_POLYGONMODE_POINTS); },
       [&] { return p->GetPointSize() == 5; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round needs a technique of the shader system and an internal one in place before the
    // setter runs, because what becomes of them tells a structural refresh from a light one.
    ASSERT_TRUE(shaderSystemTechnique(ogre, true));
    internalTechnique(ogre, "QV7/Internal/A");
    // Without its programs the marked pass is built by every refresh.
    p->CleanGeneratedShader();
    // Comes right before the setter, so that the log compared below holds the events of that one
    // call and none from the preparation.
    forget();
    c.set();
    EXPECT_TRUE(c.check());
    EXPECT_EQ(shaderSystemTechnique(ogre, false), !c.structural);
    EXPECT_EQ(countScheme(ogre, "QV7/Internal"), c.structural ? 0u : 1u);
    // The whole log is compared, so the build must come first and neither event may repeat.
    // "lighting off" gives "build Pass 1 0 force" then "shadow Pass 1"; "ambient" gives the same
    // without " force". The build names technique and pass, the shadow event the technique only.
    EXPECT_EQ(events(), std::vector<std::string>(
                            {std::string("build Pass 1 0") + (c.structural ? " force" : ""), "shadow Pass 1"}));
    // A light row leaves its techniques standing. Without this clean-up the next round would add a
    // second internal one, and the expected count of 1 would fail.
    SMaterial::CleanUpGeneratedTechniques(ogre.get());
    Ogre::RTShader::ShaderGenerator::getSingleton().removeAllShaderBasedTechniques("Pass", group_);
  }
  // Passes the engine does not serve rebuild nothing.
  forget();
  // One structural setter and one light one, on pass 1 of technique 0: each still refreshes the
  // shadows of its technique, so the same event is expected twice.
  pass(m, 0, 1)->SetDepthCheckEnabled(false);
  pass(m, 0, 1)->SetDiffuseColor(colour);
  EXPECT_EQ(events(), std::vector<std::string>({"shadow Pass 0", "shadow Pass 0"}));
}

// A shininess of 0 is 0.01 from the wrapping on; culling off lets the
// transparency cast shadows exactly when the pass writes no depth.
TEST_F(Qv7MaterialTest, ShininessZeroAndCullingOffOnPassesOfBothDepths)
{
  // Made through OGRE and given its values before the wrapper exists, so the 0 does not pass
  // through SetShininess and only the wrapping can turn it into 0.01. The second pass shows that
  // another value, 3, is left alone.
  Ogre::MaterialPtr ogre = materials().create("Shiny", group_);
  ogre->getTechnique(0)->getPass(0)->setShininess(0);
  ogre->getTechnique(0)->createPass()->setShininess(3);
  SMaterial* m = scene_->CreateMaterial(group_, "Shiny", false);
  EXPECT_EQ(pass(m, 0, 0)->GetShininess(), 0.01f);
  EXPECT_EQ(pass(m, 0, 1)->GetShininess(), 3.0f);

  for (bool writes : {true, false}) {
    SCOPED_TRACE(writes);
    SPass* p = pass(m, 0, writes ? 0 : 1);
    // Set on OGRE's pass directly, because the wrapper's own depth setter also changes the
    // material's shadow flag, which is what this test watches.
    p->GetOgrePassPointer()->setDepthWriteEnabled(writes);
    // The flag starts as the opposite of what is expected: for the pass that writes depth it goes
    // from true to false, for the other from false to true. A setter that left it untouched would
    // fail both times.
    ogre->setTransparencyCastsShadows(writes);
    p->SetCullingMode(false);
    EXPECT_FALSE(p->GetCullingMode());
    EXPECT_EQ(p->GetOgrePassPointer()->getCullingMode(), Ogre::CULL_NONE);
    EXPECT_EQ(ogre->getTransparencyCastsShadows(), !writes);
  }
}

// Vertex colours count as used when the ambient colour follows them, or
// the diffuse one alone does.
TEST_F(Qv7MaterialTest, VertexColourTrackingAsReadBack)
{
  SMaterial* m = shaped("Tracked", 1, 1);
  SPass* p = pass(m, 0, 0);
  struct Case {
    Ogre::TrackVertexColourType mask;
    bool used;
  };
  // The ambient bit is enough whatever else is set, as in ambient with emissive, but diffuse
  // counts only when it is the whole mask: diffuse with specular reads as unused. The mask 3 that
  // SetUseVertexColor(true) writes, ambient with diffuse, therefore reads back as used.
  const Case cases[] = {{Ogre::TVC_NONE, false},
                        {Ogre::TVC_AMBIENT, true},
                        {Ogre::TVC_DIFFUSE, true},
                        {Ogre::TVC_SPECULAR, false},
                        {Ogre::TVC_DIFFUSE | Ogre::TVC_SPECULAR, false},
                        {Ogre::TVC_AMBIENT | Ogre::TVC_EMISSIVE, true}};
  for (const Case& c : cases) {
    // The mask goes straight to OGRE's pass, since the wrapper's setter takes only on or off and
    // could not produce most of these combinations.
    p->GetOgrePassPointer()->setVertexColourTracking(c.mask);
    EXPECT_EQ(p->GetUseVertexColor(), c.used) << c.mask;
  }
}
