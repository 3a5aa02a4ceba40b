// "QV7Rtt.pkg" in process: the lines its refusals log carry the masks a
// user filters on (the real kivo's log has no masks), and a renderer
// exception while a compositor is removed is logged, through scripts on
// the engine loaded on Xvfb.
#include <string>
#include <vector>

#include "plugins/qv7engine/compositor/qv7_render_to_texture.h"
#include "plugins/qv7engine/compositor/tests/qv7_compositor_scripts.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

namespace {

// A scene "main" of the harness's global s with a camera eye, a node r of
// it, and a material mat of one technique and one pass.
class Qv7RttPackageTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    if (!setUpWithMainScene()) return;
    ASSERT_EQ(load("typeof r = QV7_OBJECT;; typeof eye = QV7_OBJECT;; typeof mat = QV7_MATERIAL;;\n"
                   "fun mkrtt() = set eye = QV7CameraCreate s \"eye\"; set r = QV7RenderToTextureCreate s \"r\" eye;\n"
                   "  set mat = QV7MaterialCreate s \"screen\" nil; (r != nil) && (mat != nil);;",
                   "rtt"),
              0);
    ScriptTest::call("mkrtt");
    ASSERT_EQ(result, "1");
    subject_ = "r";
    seen();
  }
};

}  // namespace

// A size that is no power of 2 and a pass past the technique's log at
// mask 2; a taken node name at mask 16; each refusal gives nil.
TEST_F(Qv7RttPackageTest, RefusalsLogTheEngineTextAtTheirMask)
{
  const struct {
    const char* source;
    const char* text;  // the line's start
    int mask;
    bool whole;  // the text is the whole line
  } cases[] = {
      {"QV7RenderToTextureSetTextureSize o 300",
       "An exception has occurred: Render to texture size must be a power of 2 number!\n", 2, true},
      {"QV7RenderToTextureSetTargetMaterial o mat 0 5 0", "An exception has occurred: vector::_M_range_check", 2,
       false},
      {"QV7RenderToTextureCreate s \"r\" eye",
       "An exception has occurred: Can not add node named \"r\", an element with the same name already exist!\n", 16,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_TRUE(gaveNil(c.source));
    const std::vector<LoggedLine> lines = linesWith(seen(), "An exception has occurred");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].mask, c.mask) << lines[0].text;
    if (c.whole)
      EXPECT_EQ(lines[0].text, c.text);
    else {
      EXPECT_EQ(lines[0].text.rfind(c.text, 0), 0u) << lines[0].text;
      EXPECT_EQ(lines[0].text.back(), '\n');
    }
  }
  EXPECT_EQ(on("QV7RenderToTextureGetTextureSize o"), "256");
}

// A renderer exception while a compositor is removed (the test's listener
// refusing the unload) reaches the native: its line, the compositor gone.
TEST_F(Qv7RttPackageTest, ARendererExceptionWhileRemovingACompositorIsLogged)
{
  qv7ParseCompositors("compositor test/Refused { technique { target_output { input previous } } }\n", "General");
  Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
  EXPECT_EQ(on("QV7RenderToTextureAddCompositor o \"test/Refused\" nil"), "1");
  auto* node = static_cast<QV7::SRenderToTexture*>(scene("main")->GetNode("r"));
  ASSERT_NE(node->GetCompositor("test/Refused"), nullptr);
  Ogre::CompositorPtr resource = manager.getByName("test/Refused", "General");
  ASSERT_TRUE(resource && resource->isLoaded());
  Qv7RefusingUnload refusing;
  resource->addListener(&refusing);
  seen();
  EXPECT_EQ(on("QV7RenderToTextureRemoveCompositor o \"test/Refused\""), "1");
  const std::vector<LoggedLine> lines = linesWith(seen(), "QV7RenderToTextureRemoveCompositor");
  resource->removeListener(&refusing);
  ASSERT_FALSE(refusing.description.empty());
  EXPECT_EQ(lines, (std::vector<LoggedLine>{
                       {16, "QV7RenderToTextureRemoveCompositor : exception > " + refusing.description}}));
  EXPECT_EQ(node->GetCompositor("test/Refused"), nullptr);
  EXPECT_FALSE(resource->isLoaded());
  EXPECT_EQ(on("QV7RenderToTextureCompositorGetEnable o \"test/Refused\""), "0");
  manager.remove("test/Refused", "General");
}
