// The render-to-texture node on a 320 by 240 render buffer: a second
// camera on a green cube renders into the node's texture, which a plane of
// the main view shows; a render-target listener counts the renderings.
#include <OgreHardwarePixelBuffer.h>
#include <OgreRenderTexture.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <stdexcept>

#include "plugins/qv7engine/core/qv7_exception.h"

#include "plugins/qv7engine/compositor/qv7_render_to_texture.h"
#include "plugins/qv7engine/compositor/tests/qv7_compositor_fixture.h"
#include "plugins/qv7engine/materials/qv7_material.h"

// OGRE's image codec frees with delete[] what it got from malloc.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

using QV7::SRenderToTexture;
using qv7compositor::Renders;

namespace {

// A screen the engine gives its shaders: its one unit's texture, unlit.
const char kScreen[] = "material test/Screen\n{\n  technique\n  {\n    pass\n    {\n      lighting off\n"
                       "      texture_unit\n      {\n      }\n    }\n  }\n}\n";

// Runs f and flattens an Ogre exception into "description | source | code", so one string
// comparison checks all three parts. Exceptions of other types pass through to the test. When f
// throws nothing, the returned text matches none of the expected ones, so a missing refusal fails
// the comparison.
std::string ogreText(const std::function<void()>& f)
{
  try {
    f();
  } catch (const Ogre::Exception& e) {
    // The renderer's code: its exception kind.
    const char* code = dynamic_cast<const Ogre::InvalidParametersException*>(&e)  ? "2"
                       : dynamic_cast<const Ogre::ItemIdentityException*>(&e) ? "4"
                                                                                : "?";
    return e.getDescription() + " | " + e.getSource() + " | " + code;
  }
  return "no exception";
}

// Records the aspect ratio a camera renders with, per render target.
class Aspects : public Ogre::Camera::Listener {
 public:
  void cameraPreRenderScene(Ogre::Camera* camera) override
  {
    // Sampled at this moment because one camera can serve several targets with different ratios,
    // and after the frame only one of them can still be read from the camera.
    seen.emplace_back(camera->getViewport()->getTarget(), camera->getAspectRatio());
  }
  std::vector<std::pair<Ogre::RenderTarget*, float>> seen;
};

}  // namespace

class Qv7RenderToTextureTest : public Qv7CompositorTest {
 protected:
  void SetUp() override
  {
    Qv7CompositorTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the lines below would go on with a scene that was not fully built.
    if (HasFatalFailure()) return;
    main_ = wholeViewport();
    eye_ = s_->CreateCamera("eye");
    eye_->SetPosition(Ogre::Vector3(0, 0, -27));
    // The cube sits 3 units beyond the eye along z and fills its whole picture, which the check of
    // the full 256x256 texture relies on.
    QV7::SEntity* green = cube("greencube", "test/Green", Ogre::Vector3(0, 0, -30));
    green->SetScale(Ogre::Vector3(0.05f));
    // The size leaves out the string's terminating null. The flag false keeps the stream from
    // freeing the static array, and true makes it read-only, which is what makes the const_cast
    // acceptable. The script has to be parsed before the material is looked up by name.
    s_->ParseResourceScript(Ogre::DataStreamPtr(OGRE_NEW Ogre::MemoryDataStream(const_cast<char*>(kScreen),
                                                                                sizeof kScreen - 1, false, true)),
                            s_->GetGroupName());
    screen_ = s_->GetMaterial(s_->GetGroupName(), "test/Screen", false);
    ASSERT_NE(screen_, nullptr);
    // 4 by 3 at z = 0, facing the main camera.
    QV7::SEntity* plane =
        s_->CreatePlane(s_->GetGroupName(), "screen", Ogre::Vector2(4, 3), Ogre::Vector2i(1, 1), Ogre::Vector2(1, 1));
    plane->SetOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_X));
    plane->getOgreEntityPointer()->setMaterial(screen_->getOgreMaterialPointer());
  }
  // The counter is attached to the node's current render target only. After a SetSize that changes
  // the size, the tests add renders_ again, or later renderings would go uncounted.
  SRenderToTexture* make(const std::string& name, QV7::SCamera* camera)
  {
    SRenderToTexture* node = s_->CreateRenderToTexture(name, camera);
    node->GetRenderTarget()->addListener(&renders_);
    return node;
  }
  // Frames until done (at most ten); the renderings they made.
  int rendersIn(int frames)
  {
    // The counter runs on through the whole test, so the result is a difference and not the total.
    const int before = renders_.count;
    for (int i = 0; i < frames; i++) EXPECT_EQ(frame(), 1);
    return renders_.count - before;
  }
  Ogre::TextureUnitState* unit() const
  {
    // Technique 0 and pass 0 are the ones the script defines; generated techniques come after
    // them. The unit is looked up on each call, so no pointer is kept across changes to the
    // material. The pass must still have a unit when this is called.
    return screen_->getOgreMaterialPointer()->getTechnique(0)->getPass(0)->getTextureUnitState(0);
  }

  QV7::SViewPort* main_ = nullptr;
  QV7::SCamera* eye_ = nullptr;
  QV7::SMaterial* screen_ = nullptr;
  Renders renders_;
};

TEST_F(Qv7RenderToTextureTest, NewOnRequestAndAutoUpdate)
{
  SRenderToTexture* node = make("rtt", eye_);
  EXPECT_EQ(node->GetNodeType(), QV7::SNode::SO_RENDER_TO_TEXTURE);
  EXPECT_EQ(node->GetSize(), 256u);
  EXPECT_FALSE(node->GetEnable());
  EXPECT_FALSE(node->GetAutoUpdate());
  Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().getByName("rtt_texture", "QV7/Internal/GlobalPool");
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture, node->GetTexture());
  EXPECT_EQ(texture->getWidth(), 256u);
  EXPECT_EQ(texture->getFormat(), Ogre::PF_B8G8R8);
  EXPECT_EQ(rendersIn(3), 0);

  node->Update();
  EXPECT_EQ(rendersIn(2), 0) << "a request while disabled";
  node->SetMaterial(screen_, 0, 0, 0);
  node->SetEnable(true);
  EXPECT_EQ(unit()->getTextureName(), "rtt_texture");
  // One rendering in three frames: enabling leads to a single picture, not a running update.
  EXPECT_EQ(rendersIn(3), 1);
  node->Update();
  EXPECT_EQ(rendersIn(3), 1);
  // Two requests before the next frame give one rendering, not two, so requests do not add up.
  node->Update();
  node->Update();
  EXPECT_EQ(rendersIn(2), 1);

  node->SetAutoUpdate(true);
  EXPECT_EQ(rendersIn(3), 3);
  node->SetEnable(true);
  EXPECT_EQ(rendersIn(2), 2) << "a second enabling keeps it";
  node->SetAutoUpdate(false);
  EXPECT_EQ(rendersIn(2), 0);

#if !defined(__arm__)
  // The texture holds the eye's picture: the green cube fills it.
  node->Update();
  // Draws a fresh picture and proves it was drawn before the file is written, as auto update is
  // off by now.
  EXPECT_EQ(rendersIn(1), 1);
  node->GetRenderTarget()->writeContentsToFile(pathIn("texture.png"));
  EXPECT_EQ(differing(pathIn("texture.png"), "256x256+0+0", "#00FF00"), 0);
  // The main view's plane shows it: green over its whole face, black
  // around it.
  const std::string file = shot(w_, pathIn("screen.png"));
  // The region spans x 60 to 259 and y 50 to 189, centred in the 320 by 240 picture and inside the
  // plane's edges. The next check takes the top 20 rows, which the plane does not reach.
  EXPECT_EQ(differing(file, "200x140+60+50", "#00FF00"), 0);
  EXPECT_EQ(differing(file, "320x20+0+0", "#000000"), 0);
#endif

  // Disabling gives the unit a blank back: it had no texture.
  node->SetEnable(false);
  EXPECT_TRUE(unit()->isBlank());
}

TEST_F(Qv7RenderToTextureTest, SizesAndTheViewportCompositors)
{
  SRenderToTexture* node = make("rtt", eye_);
  node->SetMaterial(screen_, 0, 0, 0);
  node->SetEnable(true);
  QV7::SCompositor* tail = node->CreateCompositor("Tail", "");
  // A taken name gives back the existing compositor, even with a different second argument.
  EXPECT_EQ(node->CreateCompositor("Tail", "x"), tail);
  EXPECT_FALSE(tail->GetEnable()) << "a node's compositor starts disabled";
  tail->SetEnable(true);
  Ogre::TexturePtr texture = node->GetTexture();
  node->SetSize(256);
  EXPECT_EQ(node->GetTexture(), texture) << "the current size keeps the texture";

  // Each new size must carry the node's state over: still enabled, the compositor moved to the
  // current viewport and still enabled, and the material's unit still naming the node's texture.
  for (uint32_t size : {128u, 64u, 8u}) {
    node->SetSize(size);
    EXPECT_EQ(node->GetSize(), size);
    EXPECT_EQ(node->GetTexture()->getWidth(), size);
    EXPECT_TRUE(node->GetEnable());
    Ogre::Viewport* vp = node->GetRenderTarget()->getViewport(0);
    EXPECT_EQ(tail->GetOgreViewport(), vp);
    EXPECT_TRUE(tail->GetEnable());
    ASSERT_NE(instanceOf(vp, "Tail"), nullptr) << size;
    EXPECT_TRUE(instanceOf(vp, "Tail")->getEnabled());
    EXPECT_EQ(unit()->getTextureName(), "rtt_texture");
  }
  // Zero is tested apart from 100 because a plain bit test, n & (n - 1), gives 0 for it just as
  // for a power of 2; for 100 it gives 96. The size read afterwards is still 8, so a refused call
  // changes nothing.
  for (uint32_t size : {100u, 0u})
    EXPECT_EQ(ogreText([&] { node->SetSize(size); }),
              "Render to texture size must be a power of 2 number! | SRenderToTexture::SetSize | 2");
  EXPECT_EQ(node->GetSize(), 8u);
  node->GetRenderTarget()->addListener(&renders_);
  // No frame has run since the node was enabled, and the enabling and three size changes together
  // leave one rendering due.
  EXPECT_EQ(rendersIn(2), 1);

  // The scheme follows the node across sizes.
  const struct {
    // Both "default" and the empty name are stored as the shader generator's scheme; another name
    // is stored as given. "Night" comes last so that the size change below has a distinct scheme
    // to keep.
    const char* given;
    const char* stored;
  } schemes[] = {{"default", "ShaderGeneratorDefaultScheme"}, {"", "ShaderGeneratorDefaultScheme"}, {"Night", "Night"}};
  for (const auto& row : schemes) {
    node->SetMaterialScheme(row.given);
    EXPECT_EQ(node->GetRenderTarget()->getViewport(0)->getMaterialScheme(), row.stored);
  }
  node->SetSize(32);
  EXPECT_EQ(node->GetRenderTarget()->getViewport(0)->getMaterialScheme(), "Night");

  // A different object with the same name: the refusal goes by name, not by identity.
  QV7::SCompositor twin("Tail", "");
  EXPECT_EQ(ogreText([&] { node->AddCompositor(&twin); }),
            "Can not add Compositor named \"Tail\", an element with the same name already exist! | "
            "SRenderToTexture::AddCompositor | 4");
  EXPECT_EQ(ogreText([&] { node->RemoveCompositor("x"); }),
            "Can not remove Compositor named \"x\", element not found! | SRenderToTexture::RemoveCompositor | 4");
  // Deleting an unknown name is silent, whereas RemoveCompositor throws for it. Once the last
  // compositor is deleted, the viewport has no compositor chain left.
  node->DeleteCompositor("x");
  node->DeleteCompositor("Tail");
  EXPECT_TRUE(node->GetCompositorList().empty());
  EXPECT_FALSE(Ogre::CompositorManager::getSingleton().hasCompositorChain(node->GetRenderTarget()->getViewport(0)));
}

TEST_F(Qv7RenderToTextureTest, AspectUnitsAndIndices)
{
  // The main camera feeds both the 4:3 window and the square texture, so its ratio has to be 1 for
  // one target and 320/240 for the other within a frame, and the window's again afterwards. This
  // listener is a local, so it is removed from the camera before the test ends.
  Aspects aspects;
  cam_->GetOgreCameraPointer()->addListener(&aspects);
  SRenderToTexture* node = make("rtt", cam_);
  node->SetAutoUpdate(true);
  // Auto update renders on each frame here although SetEnable has not been called yet.
  EXPECT_EQ(rendersIn(2), 2);
  EXPECT_FLOAT_EQ(cam_->GetAspectRatio(), 320.0f / 240.0f);
  bool texture = false, window = false;
  for (const auto& [target, aspect] : aspects.seen) {
    if (target == node->GetRenderTarget()) {
      texture = true;
      EXPECT_FLOAT_EQ(aspect, 1.0f);
    } else {
      window = true;
      EXPECT_FLOAT_EQ(aspect, 320.0f / 240.0f);
    }
  }
  // Without this, the loop above would pass when a target was never recorded.
  EXPECT_TRUE(texture && window);
  cam_->GetOgreCameraPointer()->removeListener(&aspects);

  // A unit index equal to the count: no target unit.
  node->SetMaterial(screen_, 0, 0, 1);
  node->SetEnable(true);
  EXPECT_EQ(node->GetTargetUnit(), nullptr);
  EXPECT_TRUE(unit()->isBlank());
  // Each throw comes after the generated techniques went: a frame makes
  // them again first, and index 1 would name one of them.
  Ogre::Material* screen = screen_->getOgreMaterialPointer().get();
  for (const auto& [t, p] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
    EXPECT_EQ(frame(), 1);
    ASSERT_GT(screen->getNumTechniques(), 1u) << "the generator made no technique";
    EXPECT_THROW(node->SetMaterial(screen_, t, p, 0), std::out_of_range) << t << " " << p;
    ASSERT_EQ(screen->getNumTechniques(), 1u) << t << " " << p;
    EXPECT_NE(screen->getTechnique(0)->getSchemeName(), "ShaderGeneratorDefaultScheme");
    EXPECT_EQ(node->GetTargetUnit(), nullptr);
    EXPECT_TRUE(node->GetEnable());
  }
  // Disabling gives the unit its own texture back.
  unit()->setTextureName("rtt_texture");
  Ogre::TexturePtr own = Ogre::TextureManager::getSingleton().createManual(
      "test/own", qv7compositor::kGroup, Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_B8G8R8, Ogre::TU_DEFAULT);
  unit()->setTexture(own);
  // The node is already enabled, so setting the material puts its texture on the unit at once; the
  // unit's own texture is remembered for the disabling below.
  node->SetMaterial(screen_, 0, 0, 0);
  EXPECT_EQ(unit()->getTextureName(), "rtt_texture");
  node->SetEnable(false);
  EXPECT_EQ(unit()->_getTexturePtr(), own);
  // A unit removed through the pass goes unseen: nothing freed is touched.
  node->SetEnable(true);
  screen_->getOgreMaterialPointer()->getTechnique(0)->getPass(0)->removeAllTextureUnitStates();
  EXPECT_EQ(node->GetTargetUnit(), nullptr);
  node->SetEnable(false);
  EXPECT_EQ(rendersIn(1), 0) << "disabling stops rendering, auto update too";
}

TEST_F(Qv7RenderToTextureTest, SetSizeWithAnEnabledCompositorAndACameraDeletedFirst)
{
  SRenderToTexture* node = make("rtt", eye_);
  node->SetAutoUpdate(true);
  node->SetEnable(true);
  node->CreateCompositor("Invert", "")->SetEnable(true);
  EXPECT_EQ(rendersIn(1), 1);
  node->SetSize(64);  // the compositor leaves the old viewport before it goes
  node->GetRenderTarget()->addListener(&renders_);
  EXPECT_EQ(rendersIn(1), 1);

  // The node outlives its camera: the pointer is cleared and the viewport goes with it. Resizing
  // and enabling must then work without a camera, and the node is deleted last.
  s_->DeleteNode(eye_);
  EXPECT_EQ(node->GetCamera(), nullptr);
  EXPECT_EQ(node->GetRenderTarget()->getNumViewports(), 0u);
  EXPECT_EQ(rendersIn(2), 0) << "no camera: nothing renders";
  node->SetSize(128);
  node->SetEnable(true);
  // Added to the resized target, so that the zero below really means no rendering.
  node->GetRenderTarget()->addListener(&renders_);
  EXPECT_EQ(rendersIn(2), 0);
  s_->DeleteRenderToTexture(node);
}

TEST_F(Qv7RenderToTextureTest, NamesTakenHereAndInAnotherScene)
{
  make("rtt", eye_);
  EXPECT_THROW(s_->CreateRenderToTexture("rtt", eye_), QV7::SException);
  QV7::SScene* other = kivoRoot->CreateScene("other");
  QV7::SCamera* far = other->CreateCamera("far");
  const size_t nodes = other->GetNodes().size();
  // Node names are checked per scene, but the texture "rtt_texture" goes into a global resource
  // group, so the second scene fails with the renderer's exception and not the engine's. The node
  // count, taken after the camera was made, shows that the failed creation leaves no node behind.
  EXPECT_THROW(other->CreateRenderToTexture("rtt", far), Ogre::ItemIdentityException);
  EXPECT_EQ(other->GetNodes().size(), nodes);
  EXPECT_EQ(frame(), 1);
  kivoRoot->DeleteScene(other);
}

