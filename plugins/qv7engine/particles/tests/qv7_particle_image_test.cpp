// A frozen particle system drawn in a 320 by 240 render buffer on Xvfb and
// read back: its billboards, squares of 1 by 1 facing the camera, where the
// emitter projects; the background alone once its particles are cleared.
#include <cmath>
#include <string>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/particles/tests/qv7_particle_fixture.h"

using namespace QV7;

namespace {

constexpr int kGreen = (0xFF << 15) | 0x7F;

class Qv7ParticleImageTest : public Qv7BufferSceneTest {
 protected:
  Qv7ParticleImageTest() : Qv7BufferSceneTest("particles") {}
  // Pixels of the picture that differ by more than 2 % from the reference
  // ImageMagick draws: the green background with, unless the rectangle is
  // empty, a white one of those corners.
  static int differingFrom(const std::string& file, int x0, int y0, int x1, int y1)
  {
    std::string draw = "convert -size 320x240 xc:'rgb(0,255,0)'";
    if (x1 >= x0) {
      draw += " -fill 'rgb(255,255,255)' -draw 'rectangle " + std::to_string(x0) + "," + std::to_string(y0) + " " +
              std::to_string(x1) + "," + std::to_string(y1) + "'";
    }
    runTool(draw + " ref.png");
    return std::atoi(runTool("compare -metric AE -fuzz 2% " + file + " ref.png null: 2>&1").c_str());
  }
};

}  // namespace

TEST_F(Qv7ParticleImageTest, TheFrozenBillboardsAreDrawnWhereTheEmitterProjectsAndGoWhenCleared)
{
  qv7ParseParticleMedia(s_->GetGroupName());
  SViewPort* v = wholeViewport();
  v->SetBackgroundColour(kGreen);
  v->SetOverlayEnable(false);
  SParticleSystem* p = s_->CreateParticleSystem("sparks", "QV7Test/Frozen");
  Ogre::ParticleSystem* ps = p->GetOgreParticleSystem();
  for (int i = 0; i < 500 && ps->getNumParticles() == 0; i++) frame();
  ASSERT_GT(ps->getNumParticles(), 0u) << "nothing emitted in 500 frames";
  p->SetPaused(true);

  // The camera 5 away on +Z looks down -Z with a vertical field of 45
  // degrees: half the square's side spans 0.5 / (5 tan 22.5°) of half the
  // height, in pixels of equal width and height.
  const Ogre::Camera* cam = cam_->GetOgreCameraPointer();
  ASSERT_NEAR(cam->getFOVy().valueRadians(), M_PI / 4, 1e-6);
  const double half = 0.5 / (5 * std::tan(M_PI / 8)) * 120;
  // Pixels whose centres the square covers.
  const int x0 = static_cast<int>(std::ceil(160 - half - 0.5)), x1 = static_cast<int>(std::floor(160 + half - 0.5));
  const int y0 = static_cast<int>(std::ceil(120 - half - 0.5)), y1 = static_cast<int>(std::floor(120 + half - 0.5));
  ASSERT_EQ(x1 - x0, 57);
  const std::string frozen = shot(w_, "frozen.png");
  // Only the square's rim may round the other way.
  const int rim = 2 * (x1 - x0 + 1) + 2 * (y1 - y0 + 1);
  EXPECT_LE(differingFrom(frozen, x0, y0, x1, y1), rim);
  EXPECT_GT(differingFrom(frozen, 0, 0, -1, -1), (x1 - x0 - 1) * (y1 - y0 - 1)) << "no square drawn";

  p->ClearParticles();
  EXPECT_EQ(differingFrom(shot(w_, "cleared.png"), 0, 0, -1, -1), 0);
}
