// The stereo compositions drawn in a 320 by 240 buffer and read back,
// against references made without the manager: the test renders the left
// and right eye views itself (the camera moved and offset by minus and
// plus half the spacing) into a texture of its own, and ImageMagick
// composes each mode's window from them.
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <cstdlib>
#include <string>

#include "plugins/qv7engine/stereo/qv7_stereo_manager.h"
#include "plugins/qv7engine/widgets/tests/qv7_widget_fixture.h"

// OGRE's image codec frees with delete[] what it got from malloc.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace {

constexpr float kSpacing = 0.4f;

class Qv7StereoImageTest : public Qv7WidgetTest {
 protected:
  void SetUp() override
  {
    Qv7WidgetTest::SetUp();
    if (HasFatalFailure()) return;
    v_->SetBackgroundColour((0x40 << 23) | (0x40 << 15) | (0x40 << 7) | 0x7F);
    v_->SetOverlayEnable(false);
    // Two quads of coloured corners, one nearer than the other.
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("StereoTestColours", s_->GetGroupName());
    m->setLightingEnabled(false);
    m->getTechnique(0)->getPass(0)->setVertexColourTracking(Ogre::TVC_DIFFUSE);
    Ogre::ManualObject* quads = s_->GetOgreScenePointer()->createManualObject("quads");
    quads->begin("StereoTestColours", Ogre::RenderOperation::OT_TRIANGLE_LIST, s_->GetGroupName());
    const float z[2] = {0.0f, 2.0f}, x0[2] = {-1.6f, 0.1f};
    using C = Ogre::ColourValue;
    const C colours[2][4] = {{C(1, 0, 0), C(1, 1, 0), C(0, 1, 0), C(1, 0, 1)},
                             {C(0, 1, 1), C(0, 0, 1), C(1, 1, 1), C(0.5f, 0.2f, 0)}};
    for (int q = 0; q < 2; q++) {
      const Ogre::Vector3 corner[4] = {{x0[q], -1, z[q]}, {x0[q] + 1.5f, -1, z[q]}, {x0[q] + 1.5f, 1, z[q]},
                                       {x0[q], 1, z[q]}};
      for (int i = 0; i < 4; i++) {
        quads->position(corner[i]);
        quads->colour(colours[q][i]);
      }
      quads->quad(4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3);
    }
    quads->end();
    s_->GetOgreScenePointer()->getRootSceneNode()->attachObject(quads);
  }

  // The camera's view from an eye offset, drawn into a texture of the
  // test's own and written to a file.
  std::string eye(float offset, const std::string& file)
  {
    Ogre::Camera* c = cam_->GetOgreCameraPointer();
    Ogre::SceneNode* node = c->getParentSceneNode();
    const float aspect = c->getAspectRatio();
    const Ogre::Vector3 position = node->getPosition();
    const Ogre::Vector2 frustum = c->getFrustumOffset();
    Ogre::TexturePtr t = Ogre::TextureManager::getSingleton().createManual(
        "StereoTestEye/" + file, "QV7/Internal", Ogre::TEX_TYPE_2D, 320, 240, 0, Ogre::PF_R8G8B8, Ogre::TU_RENDERTARGET);
    Ogre::RenderTarget* target = t->getBuffer()->getRenderTarget();
    Ogre::Viewport* view = target->addViewport(c);
    view->setBackgroundColour(v_->GetOgreViewPortPointer()->getBackgroundColour());
    view->setOverlaysEnabled(false);
    view->setMaterialScheme(v_->GetOgreViewPortPointer()->getMaterialScheme());
    node->setPosition(position + offset * (node->getOrientation() * Ogre::Vector3::UNIT_X));
    c->setFrustumOffset(frustum.x + offset, frustum.y);
    target->update();
    target->update();
    target->writeContentsToFile(file);
    node->setPosition(position);
    c->setFrustumOffset(frustum);
    target->removeAllViewports();
    Ogre::TextureManager::getSingleton().remove(t);
    // The viewport may have set it: the eyes' renders use the camera's own.
    c->setAspectRatio(aspect);
    return file;
  }
  std::string stereoShot(int mode, const std::string& file)
  {
    w_->SetStereoMode(mode);
    shot(w_, file);
    w_->SetStereoMode(0);
    return file;
  }
  static int differing(const std::string& a, const std::string& b)
  {
    return std::atoi(runTool("compare -metric AE -fuzz 2% '" + a + "' '" + b + "' null: 2>&1").c_str());
  }
  static double rmse(const std::string& a, const std::string& b)
  {
    const std::string out = runTool("compare -metric RMSE '" + a + "' '" + b + "' null: 2>&1");
    const size_t open = out.find('(');
    return open == std::string::npos ? 1.0 : std::atof(out.c_str() + open + 1);
  }
};

}  // namespace

TEST_F(Qv7StereoImageTest, EachCompositionAsImageMagickComposesItFromTheEyeViews)
{
  w_->SetStereoEyesSpacing(kSpacing);
  const std::string l = eye(-kSpacing / 2, "left.png"), r = eye(kSpacing / 2, "right.png");
  const std::string plain = eye(0, "plain.png");
  ASSERT_GT(differing(l, r), 1000) << "the eyes should see differently";
  // The eyes' order on ImageMagick's line, then what composes them: u is
  // the first image, v the second; CopyRed and CopyBlue take that channel
  // from the second into the first.
  const std::string lr = "'" + l + "' '" + r + "'", rl = "'" + r + "' '" + l + "'";
  const struct {
    int mode;
    std::string command;
  } exact[] = {
      {1, rl + " -compose CopyRed -composite"},  // (L.r, R.g, R.b)
      {2, lr + " -compose CopyBlue -composite"},  // (L.r, L.g, R.b)
      // Window pixels counted from the bottom-left corner, the left eye even.
      {3, lr + " -fx '(i%2==0)?u:v'"},
      {4, lr + " -fx '((h-1-j)%2==0)?u:v'"},
      {5, lr + " -fx '((i+h-1-j)%2==0)?u:v'"},
  };
  for (const auto& c : exact) {
    SCOPED_TRACE(c.mode);
    const std::string ref = "ref" + std::to_string(c.mode) + ".png";
    runTool("convert " + c.command + " " + ref);
    EXPECT_EQ(differing(stereoShot(c.mode, "mode" + std::to_string(c.mode) + ".png"), ref), 0);
  }
  // Squeezed: within a small error of the eyes halved by ImageMagick.
  runTool("convert \\( '" + l + "' -resize '50%x100%!' \\) \\( '" + r + "' -resize '50%x100%!' \\) +append ref6.png");
  runTool("convert \\( '" + l + "' -resize '100%x50%!' \\) \\( '" + r + "' -resize '100%x50%!' \\) -append ref7.png");
  EXPECT_LT(rmse(stereoShot(6, "mode6.png"), "ref6.png"), 0.06);
  EXPECT_LT(rmse(stereoShot(7, "mode7.png"), "ref7.png"), 0.06);
  // Mono: the left eye alone; mode 15, the camera unmoved.
  EXPECT_EQ(differing(stereoShot(12, "mode12.png"), l), 0);
  EXPECT_EQ(differing(stereoShot(15, "mode15.png"), plain), 0);
  // Mode 14's two flips cancel; its sRGB round trip is within a level.
  EXPECT_EQ(differing(stereoShot(14, "mode14.png"), "mode12.png"), 0);
}
