// HDR on a viewport in stereo: the eye viewports carry its compositor and
// the stereo manager switches it there, the viewport's own staying off.
#include <OgreCompositorChain.h>
#include <OgreCompositorManager.h>

#include "plugins/qv7engine/posteffects/qv7_hdr.h"
#include "plugins/qv7engine/stereo/qv7_stereo_manager.h"
#include "plugins/qv7engine/widgets/tests/qv7_widget_fixture.h"

namespace {

class Qv7HdrStereoTest : public Qv7WidgetTest {
 protected:
  Qv7HdrStereoTest() { hdrSeam_ = QV7::SHdrHandler::Seam::Normal; }
  static bool onIn(Ogre::Viewport* viewport)
  {
    Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
    if (!manager.hasCompositorChain(viewport)) return false;
    Ogre::CompositorInstance* i = manager.getCompositorChain(viewport)->getCompositor("QV7/Internal/Hdr");
    return i && i->getEnabled();
  }
};

}  // namespace

TEST_F(Qv7HdrStereoTest, WithStereoOnTheEyesAreSwitched)
{
  QV7::StereoManager* stereo = w_->GetStereoManager();
  ASSERT_NE(stereo, nullptr);
  ASSERT_NE(v_->GetHDRhandler(), nullptr);
  stereo->SetStereoMode(1);
  const auto* d = stereo->GetViewportData(v_->GetOgreViewPortPointer());
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->leftViewport, nullptr);
  for (const bool on : {true, false, true}) {
    v_->SetHDREnable(on);
    EXPECT_EQ(v_->GetHDREnable(), on);
    EXPECT_EQ(onIn(d->leftViewport), on);
    EXPECT_EQ(onIn(d->rightViewport), on);
    EXPECT_FALSE(onIn(v_->GetOgreViewPortPointer()));
  }
  for (int i = 0; i < 2; i++) frame();
  // Stereo off: the viewport's own chain again.
  v_->SetHDREnable(false);
  stereo->SetStereoMode(0);
  v_->SetHDREnable(true);
  EXPECT_TRUE(onIn(v_->GetOgreViewPortPointer()));
}
