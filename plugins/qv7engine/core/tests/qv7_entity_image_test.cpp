// Entities drawn in a 320 by 240 render buffer on Xvfb, read back as images
// that ImageMagick measures: the three prefabs lit by one light and darkened
// with the scene's ambient light, and a mesh file loaded in the renderer's
// background queue, finished in a later frame with its event and then its
// levels of detail.
#include <OgreLight.h>
#include <OgreRoot.h>
#include <OgreWorkQueue.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7;

namespace {

constexpr int kGreen = (0xFF << 15) | 0x7F;

// What is posted with the scene package's object-loaded event is
// recorded (the package's handler does nothing with it yet).
struct Posted {
  int64_t a, b;
};
std::vector<Posted>& loadedPosts()
{
  static std::vector<Posted> p;
  return p;
}
int recordLoaded(int event, int64_t a, int64_t b)
{
  if (event == QV7scenePkg.events[QV7SE_OBJECT_LOADED]) {
    loadedPosts().push_back({a, b});
    return 0;
  }
  return OBJpostEvent(event, a, b);
}

}  // namespace

class Qv7EntityImageTest : public Qv7BufferSceneTest {
 protected:
  Qv7EntityImageTest() : Qv7BufferSceneTest("entities") {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    if (HasFatalFailure()) return;
    addSceneMedia();
    v_ = wholeViewport();
    v_->SetBackgroundColour(kGreen);
    v_->SetOverlayEnable(false);
    loadedPosts().clear();
    post_ = table_.slot[43];
  }
  void TearDown() override
  {
    if (post_) table_.slot[43] = post_;
    Qv7BufferSceneTest::TearDown();
  }
  // Where a world point is drawn in the window.
  Ogre::Vector2 pixelOf(const Ogre::Vector3& at)
  {
    Ogre::Vector2 pixel(-1, -1);
    EXPECT_TRUE(v_->GetScreenPosFromWorldPos(at, pixel)) << at;
    return pixel;
  }
  // Whether the square around a pixel is drawn over the green background.
  bool drawn(const std::string& file, const Ogre::Vector2& at) { return differing(file, square(at), "rgb(0,255,0)") > 30; }

  SViewPort* v_ = nullptr;
  void* post_ = nullptr;
};

// The prefabs' fronts face the camera and the light, which travels to -Z:
// lit, they are white; with the light off and no ambient light, black; the
// ambient light alone gives them a grey that darkens with it.
TEST_F(Qv7EntityImageTest, PrefabsAreDrawnLitAndTheAmbientLightDarkensThem)
{
  Ogre::SceneManager* sm = s_->GetOgreScenePointer();
  s_->SetAmbientLight(Ogre::ColourValue::Black);
  Ogre::Light* light = sm->createLight("sun");
  light->setType(Ogre::Light::LT_DIRECTIONAL);
  light->setDiffuseColour(Ogre::ColourValue::White);
  light->setSpecularColour(Ogre::ColourValue::Black);
  Ogre::SceneNode* holder = sm->getRootSceneNode()->createChildSceneNode();
  holder->attachObject(light);
  holder->setDirection(Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Node::TS_WORLD);

  // The prefabs are 200 (plane), 100 (cube) and 100 (sphere) units wide.
  const struct {
    int kind;
    const char* mesh;
    float x, scale, front;
  } prefabs[] = {{0, "Prefab_Plane", -1.7f, 0.005f, 0}, {1, "Prefab_Cube", 0, 0.01f, 0.5f},
                 {2, "Prefab_Sphere", 1.7f, 0.012f, 0.6f}};
  std::vector<Ogre::Vector2> fronts;
  for (const auto& p : prefabs) {
    SEntity* e = s_->CreateEntity(std::string("prefab ") + p.mesh, p.kind);
    ASSERT_NE(e->getOgreEntityPointer(), nullptr);
    EXPECT_EQ(e->getOgreEntityPointer()->getMesh()->getName(), p.mesh);
    e->SetScale(Ogre::Vector3(p.scale));
    e->SetPosition(Ogre::Vector3(p.x, 0, 0));
    fronts.push_back(pixelOf(Ogre::Vector3(p.x, 0, p.front)));
  }
  ASSERT_GT(fronts[2].x - fronts[0].x, 100);

  const std::string lit = shot(w_, "lit.png");
  light->setVisible(false);
  const std::string dark = shot(w_, "dark.png");
  s_->SetAmbientLight(Ogre::ColourValue(0.7f, 0.7f, 0.7f));
  const std::string bright = shot(w_, "ambient_bright.png");
  s_->SetAmbientLight(Ogre::ColourValue(0.25f, 0.25f, 0.25f));
  const std::string dim = shot(w_, "ambient_dim.png");
  for (size_t i = 0; i < fronts.size(); i++) {
    SCOPED_TRACE(prefabs[i].mesh);
    for (const std::string& f : {lit, dark, bright, dim}) EXPECT_TRUE(drawn(f, fronts[i])) << f;
    EXPECT_GT(brightness(lit, fronts[i]), 0.8) << lit;
    EXPECT_LT(brightness(dark, fronts[i]), 0.1) << dark;
    // The default material reflects half the ambient light: the shade
    // follows the light's grey in proportion.
    const double high = brightness(bright, fronts[i]), low = brightness(dim, fronts[i]);
    EXPECT_NEAR(high, 0.35, 0.05) << bright;
    EXPECT_NEAR(low / high, 0.25 / 0.7, 0.05) << dim;
  }
  sm->destroyLight(light);
  sm->destroySceneNode(holder);
}

// Queued on the renderer's background queue, the mesh is read by a worker;
// the entity is finished on the VM thread in a later frame, when the frame
// hands back the queue's answers. The level count asked meanwhile is
// applied then, the levels themselves being computed on the queue too.
TEST_F(Qv7EntityImageTest, ABackgroundEntityIsFinishedInALaterFrameAndThenGetsItsLevels)
{
  table_.slot[43] = reinterpret_cast<void*>(&recordLoaded);
  ASSERT_EQ(SEntity::sObjectLoadedEvent, QV7scenePkg.events[QV7SE_OBJECT_LOADED]);
  s_->SetAmbientLight(Ogre::ColourValue::White);
  SNode* hidden = s_->CreateNode("hidden");
  hidden->SetVisible(false, false);
  hidden->SetScale(Ogre::Vector3(0.5f, 0.5f, 0.5f));
  SNode* shown = s_->CreateNode("shown");

  // The queue holds the request until the entity has seen the mesh
  // unloaded: no worker can finish it before LoadAsync returns.
  Ogre::WorkQueue* queue = Ogre::Root::getSingleton().getWorkQueue();
  queue->setPaused(true);
  SEntity* e = s_->CreateEntity(s_->GetGroupName(), "ball", "ball.mesh", true);
  SEntity* under = s_->CreateEntity(s_->GetGroupName(), "hidden ball", "ball.mesh", true);
  e->AttachToParent(shown);
  under->AttachToParent(hidden);
  e->GenerateLOD(2);
  e->LoadAsync();
  under->LoadAsync();
  queue->setPaused(false);
  EXPECT_TRUE(e->IsLoadingInBackground());
  EXPECT_EQ(e->getOgreEntityPointer(), nullptr);
  EXPECT_TRUE(near3(under->GetBoundingBoxSize(false), {0.5f, 0.5f, 0.5f}));
  EXPECT_TRUE(loadedPosts().empty());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int frames = 0;
  while (loadedPosts().size() < 2 && std::chrono::steady_clock::now() < deadline) {
    frame();
    frames++;
  }
  ASSERT_EQ(loadedPosts().size(), 2u) << "no object-loaded event within 60 s (" << frames << " frames)";
  EXPECT_GE(frames, 1);
  std::vector<int64_t> finished = {loadedPosts()[0].a, loadedPosts()[1].a};
  std::sort(finished.begin(), finished.end());
  std::vector<int64_t> entities = {static_cast<int64_t>(reinterpret_cast<intptr_t>(e)),
                                   static_cast<int64_t>(reinterpret_cast<intptr_t>(under))};
  std::sort(entities.begin(), entities.end());
  EXPECT_EQ(finished, entities);
  EXPECT_EQ(loadedPosts()[0].b, 0);
  EXPECT_EQ(loadedPosts()[1].b, 0);
  ASSERT_NE(e->getOgreEntityPointer(), nullptr);
  EXPECT_FALSE(e->IsLoadingInBackground());
  EXPECT_EQ(e->GetMesh(), under->GetMesh());
  EXPECT_EQ(e->GetPolygonCount(), 480u);
  // Linked under a hidden parent while loading, it ends hidden.
  EXPECT_TRUE(e->getOgreEntityPointer()->getVisible());
  EXPECT_FALSE(under->GetVisible());
  EXPECT_FALSE(under->getOgreEntityPointer()->getVisible());
  EXPECT_TRUE(near3(under->GetBoundingBoxSize(false), {1.01f, 1.01f, 1.01f}, 0.03f))
      << text3(under->GetBoundingBoxSize(false));

  // The levels asked before the load come from the queue in later frames.
  const Ogre::MeshPtr mesh = e->GetMesh();
  while (mesh->getNumLodLevels() < 3 && std::chrono::steady_clock::now() < deadline) frame();
  ASSERT_EQ(mesh->getNumLodLevels(), 3) << "no levels of detail within 60 s";
  EXPECT_NEAR(mesh->getLodLevel(1).userValue, 0.125f, 1e-4);
  EXPECT_NEAR(mesh->getLodLevel(2).userValue, 0.0247f, 1e-4);
  EXPECT_LT(mesh->getSubMesh(0)->mLodFaceList[0]->indexCount, mesh->getSubMesh(0)->indexData->indexCount);

  // The finished ball is drawn, the hidden one is not.
  hidden->SetVisible(true, false);
  hidden->SetPosition(Ogre::Vector3(1.5f, 0, 0));
  const std::string f = shot(w_, "background.png");
  EXPECT_TRUE(drawn(f, pixelOf(Ogre::Vector3(0, 0, 1)))) << f;
  EXPECT_FALSE(drawn(f, pixelOf(Ogre::Vector3(1.5f, 0, 0.5f)))) << f;
}

// A mesh file the worker cannot read: the failure comes back in a frame and
// is logged at critical level; the entity stays empty and posts nothing.
TEST_F(Qv7EntityImageTest, ABackgroundMeshThatCannotBeReadIsLoggedAndPostsNothing)
{
  table_.slot[43] = reinterpret_cast<void*>(&recordLoaded);
  ASSERT_EQ(SEntity::sObjectLoadedEvent, QV7scenePkg.events[QV7SE_OBJECT_LOADED]);
  SEntity* e = s_->CreateEntity(s_->GetGroupName(), "lost", "absent.mesh", true);
  e->LoadAsync();
  seen();
  const std::string line = "Background loading of mesh absent.mesh failed: ";
  bool logged = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!logged && std::chrono::steady_clock::now() < deadline) {
    frame();
    for (const LoggedLine& l : seen())
      if (l.mask == 2 && l.text.rfind(line, 0) == 0) logged = l.text.find("absent.mesh", line.size()) != std::string::npos;
  }
  EXPECT_TRUE(logged) << "no failure line within 60 s";
  EXPECT_TRUE(e->IsLoadingInBackground());
  EXPECT_EQ(e->getOgreEntityPointer(), nullptr);
  frame();
  EXPECT_TRUE(loadedPosts().empty());
  s_->DeleteEntity(e);
}
