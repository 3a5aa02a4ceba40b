// The dynamic reflection map: a mirror plane at the node, a red cube above
// it and the viewport's camera above looking down; the plane's material
// projects the reflection, seen in the window where the test computes the
// mirrored cube's centre to fall.
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <cmath>

#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/envmaps/qv7_dynamic_reflection_map.h"
#include "plugins/qv7engine/envmaps/tests/qv7_envmap_fixture.h"
#include "plugins/qv7engine/materials/qv7_material.h"

using QV7::SDynamicReflectionMap;
using qv7envmaps::ogreText;
using qv7envmaps::Renders;

namespace {

// Each test starts from the same scene: a 40 by 40 mirror plane at the origin, a red cube over it
// and the viewer looking down at both. Tests that need the reflection take a map from make(), bind
// it with SetMaterial, switch it on with SetEnable and let a frame pass before they read what the
// map took from the viewer. look() moves the viewer and keeps its axes, from which pixel() works
// out where a world point should appear. renders_ listens to the map's own render target, so
// rendersIn() counts the map's renderings and not the window's.
const char* const kScheme = "r_QV7_DynamicReflectionMap_Scheme";

// The mirror: the engine's shaders, unlit, one unit for the reflection.
const char kMirror[] = "material test/Mirror\n{\n  technique\n  {\n    pass\n    {\n      lighting off\n"
                       "      texture_unit\n      {\n      }\n    }\n  }\n}\n";

struct V {
  double x, y, z;
};
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector divides by zero here, so look() needs an eye apart from its target and a view that
// is not straight up or down, where the cross product with Y vanishes.
V unit(V a)
{
  const double l = std::sqrt(dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}
Ogre::Vector3 ogre(V a) { return Ogre::Vector3(float(a.x), float(a.y), float(a.z)); }

}  // namespace

class Qv7ReflectionMapTest : public Qv7EnvmapTest {
 protected:
  void SetUp() override
  {
    Qv7EnvmapTest::SetUp();
    // A fatal failure in the base SetUp returns only from that method, so without this check the
    // lines below would go on with a scene that may not exist.
    if (HasFatalFailure()) return;
    viewport_ = wholeViewport();
    parse(qv7envmaps::colourMaterial("test/Red", "1 0 0"));
    mirror_ = engineMaterial("test/Mirror", std::string(kMirror));
    ASSERT_NE(mirror_, nullptr);
    QV7::SEntity* plane =
        s_->CreatePlane(s_->GetGroupName(), "mirror", Ogre::Vector2(40, 40), Ogre::Vector2i(1, 1), Ogre::Vector2(1, 1));
    plane->getOgreEntityPointer()->setMaterial(mirror_->getOgreMaterialPointer());
    cube("red", "test/Red", ogre(kCube), 1);
    look(kEye, V{0, 0, 0});
  }
  // The viewer at eye looking at a point, Y up.
  void look(V eye, V at)
  {
    // From (0, 8, 6) to the origin f is (0, -0.8, -0.6), r is (1, 0, 0) and u is (0, 0.6, -0.8). u
    // needs no unit() because r and f are already perpendicular and of length 1.
    const V f = unit(at - eye), r = unit(cross(f, V{0, 1, 0})), u = cross(r, f);
    cam_->SetPosition(ogre(eye));
    // An Ogre camera looks along its own -Z, so the third axis handed over is the reversed view
    // direction.
    cam_->SetOrientation(Ogre::Quaternion(ogre(r), ogre(u), ogre(V{-f.x, -f.y, -f.z})));
    eye_ = eye;
    f_ = f;
    r_ = r;
    u_ = u;
  }
  // The window pixel a world point projects to through the viewer.
  Ogre::Vector2 pixel(V p) const
  {
    // The offset is split along the viewer's axes and divided by its depth along f_, so the point
    // must lie in front of the eye. The mirrored cube centre (1, -1.5, 0.5) is 1 right, -1.3 up
    // and 10.9 deep, which puts it 11.0 / t pixels right of and 14.3 / t below the window's middle
    // at (160, 120).
    const V d = p - eye_;
    const double t = std::tan(cam_->GetOgreCameraPointer()->getFOVy().valueRadians() / 2);
    const double aspect = 320.0 / 240.0;
    const double x = dot(d, r_) / dot(d, f_) / (t * aspect), y = dot(d, u_) / dot(d, f_) / t;
    return Ogre::Vector2(float((x + 1) / 2 * 320), float((1 - y) / 2 * 240));
  }
  SDynamicReflectionMap* make()
  {
    SDynamicReflectionMap* map = s_->CreateDynamicReflectionMap(viewport_, "r");
    map->GetRenderTarget()->addListener(&renders_);
    return map;
  }
  Ogre::TextureUnitState* mirrorUnit() const
  {
    return mirror_->getOgreMaterialPointer()->getTechnique(0)->getPass(0)->getTextureUnitState(0);
  }
  // Normals of the reflection and clip planes, as y, and whether the
  // camera reflects and clips; a camera that reflects does so in the
  // map's reflection plane, in the world.
  struct Planes {
    float reflection, clip;
    bool reflected, clipped;
    bool operator==(const Planes& o) const
    {
      return reflection == o.reflection && clip == o.clip && reflected == o.reflected && clipped == o.clipped;
    }
  };
  static Planes planesOf(SDynamicReflectionMap* map)
  {
    Ogre::Camera* c = map->GetCamera();
    // The camera of a reverted map does not reflect, so its stored plane is compared only while it
    // does.
    if (c->isReflected()) { EXPECT_EQ(c->getReflectionPlane().normal, map->GetReflectionPlane()->normal); }
    return {map->GetReflectionPlane()->normal.y, map->GetClipPlane()->normal.y, c->isReflected(),
            c->isCustomNearClipPlaneEnabled()};
  }

  const V kEye{0, 8, 6};
  const V kCube{1, 1.5, 0.5};
  QV7::SViewPort* viewport_ = nullptr;
  QV7::SMaterial* mirror_ = nullptr;
  // The render target keeps a plain pointer to this listener; as a member it stays alive through
  // the test body and TearDown.
  Renders renders_;
  V eye_{}, f_{}, r_{}, u_{};
};

TEST_F(Qv7ReflectionMapTest, ANewMapItsSizesAndItsRendering)
{
  SDynamicReflectionMap* map = make();
  EXPECT_EQ(map->GetNodeType(), QV7::SNode::SO_REFLECTION_MAP);
  EXPECT_EQ(map->GetScheme(), kScheme);
  EXPECT_EQ(map->GetSize(), 256u);
  Ogre::TexturePtr texture =
      Ogre::TextureManager::getSingleton().getByName(std::string("texture_") + kScheme, "QV7/Internal/GlobalPool");
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture, map->GetTexture());
  // 256 halves eight times down to 1, so a full chain has 8 levels below the base.
  EXPECT_EQ(texture->getNumMipmaps(), 8u);
  EXPECT_EQ(map->GetTransparentMaterial()->getTechnique(0)->getPass(0)->getName(), "QV7/TRANSPARENT/REFMAP");
  EXPECT_EQ(map->GetRenderTarget()->getViewport(0)->getMaterialScheme(), kScheme);
  EXPECT_EQ(rendersIn(renders_, 3), 0) << "never enabled";

  map->SetMaterial(mirror_, 0, 0, 0);
  map->SetEnable(true);
  EXPECT_EQ(rendersIn(renders_, 3), 3) << "every frame";
  // In the map's scheme the mirror draws nothing, the cube as itself.
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // getBestTechnique() answers for the manager's active scheme, which is global. It is put back
  // before the next fatal assertion, whose early return would otherwise leave the map's scheme
  // active.
  materials.setActiveScheme(kScheme);
  Ogre::Technique* mirrorThere = mirror_->getOgreMaterialPointer()->getBestTechnique();
  Ogre::Technique* redThere = materials.getByName("test/Red", qv7envmaps::kGroup)->getBestTechnique();
  materials.setActiveScheme(Ogre::MaterialManager::DEFAULT_SCHEME_NAME);
  EXPECT_EQ(mirrorThere, map->GetTransparentMaterial()->getTechnique(0));
  ASSERT_NE(redThere, nullptr);
  EXPECT_EQ(redThere->getParent()->getName(), "test/Red");
  map->SetSize(256);
  EXPECT_EQ(map->GetTexture(), texture);
  map->SetSize(512);
  EXPECT_EQ(map->GetTexture()->getWidth(), 512u);
  EXPECT_EQ(mirrorUnit()->_getTexturePtr(), map->GetTexture());
  // 300 is not a power of two, and 0 is tried as well because it slips through the usual n & (n -
  // 1) test. The trailing 2 is ogreText()'s mark for an InvalidParametersException.
  for (uint32_t size : {300u, 0u})
    EXPECT_EQ(ogreText([&] { map->SetSize(size); }),
              "Reflection map texture size must be a power of 2 number! | SDynamicReflectionMap::SetSize | 2");
  EXPECT_EQ(map->GetSize(), 512u);
  // make() attached the listener to the target of the 256 texture, so it is attached again to
  // count the frames of the 512 one.
  map->GetRenderTarget()->addListener(&renders_);
  EXPECT_EQ(rendersIn(renders_, 2), 2);
  map->SetEnable(false);
  EXPECT_EQ(rendersIn(renders_, 2), 0);
}

TEST_F(Qv7ReflectionMapTest, TheCameraFollowsTheViewer)
{
  SDynamicReflectionMap* map = make();
  Ogre::Camera* viewer = cam_->GetOgreCameraPointer();
  viewer->setFOVy(Ogre::Degree(50));
  viewer->setNearClipDistance(0.5f);
  viewer->setFarClipDistance(300);
  map->SetMaterial(mirror_, 0, 0, 0);
  map->SetEnable(true);
  EXPECT_EQ(frame(), 1);
  Ogre::Camera* c = map->GetCamera();
  EXPECT_NEAR(c->getFOVy().valueDegrees(), 50.0, 1e-4);
  EXPECT_FLOAT_EQ(c->getNearClipDistance(), 0.5f);
  EXPECT_FLOAT_EQ(c->getFarClipDistance(), 300.0f);
  EXPECT_FLOAT_EQ(c->getAspectRatio(), viewer->getAspectRatio());
  EXPECT_FALSE(c->isCustomProjectionMatrixEnabled());
  EXPECT_EQ(c->getCullingFrustum(), viewer->getCullingFrustum());
  // Its node sits at the viewer's pose; the renderer mirrors from there.
  Ogre::SceneNode* node = c->getParentSceneNode();
  EXPECT_TRUE(node->_getDerivedPosition().positionEquals(ogre(kEye), 1e-4f)) << node->_getDerivedPosition();
  EXPECT_TRUE(node->_getDerivedOrientation().equals(viewer->getDerivedOrientation(), Ogre::Degree(0.01f)));
  // The node stays unmirrored at (0, 8, 6), but the camera's derived position includes the
  // reflection in y 0, which negates the height.
  EXPECT_TRUE(c->getDerivedPosition().positionEquals(Ogre::Vector3(0, -8, 6), 1e-4f)) << c->getDerivedPosition();
  // The reflection plane is what the renderer mirrors in: the node's XZ.
  EXPECT_TRUE(c->isReflected());
  EXPECT_EQ(c->getReflectionPlane().normal, Ogre::Vector3::UNIT_Y);

  // A custom projection is copied too.
  Ogre::Matrix4 custom = viewer->getProjectionMatrix();
  // Doubling the horizontal scale gives a matrix that the copied field of view and aspect ratio
  // could not produce.
  custom[0][0] *= 2;
  viewer->setCustomProjectionMatrix(true, custom);
  EXPECT_EQ(frame(), 1);
  EXPECT_TRUE(c->isCustomProjectionMatrixEnabled());
  EXPECT_FLOAT_EQ(c->getProjectionMatrix()[0][0], custom[0][0]);
  viewer->setCustomProjectionMatrix(false);
}

#if !defined(__arm__)
TEST_F(Qv7ReflectionMapTest, TheMirrorShowsTheCubeWhereItsImageProjects)
{
  SDynamicReflectionMap* map = make();
  map->SetMaterial(mirror_, 0, 0, 0);
  map->SetEnable(true);
  // A flat mirror shows a point where its image behind the plane would be seen, so the centre (1,
  // 1.5, 0.5) is projected as (1, -1.5, 0.5). The cube itself reaches down only to -0.2 / 8.6,
  // about -0.02 in height over depth, while the image's centre sits at -1.3 / 10.9, about -0.12,
  // so red there comes from the mirror.
  const Ogre::Vector2 at = pixel(V{kCube.x, -kCube.y, kCube.z});
  // This point lies on the mirror; the view ray from the eye bounces there towards negative x,
  // away from the cube.
  const Ogre::Vector2 empty = pixel(V{-2, 0, 3});
  for (const Ogre::Vector2& p : {at, empty}) ASSERT_TRUE(p.x > 3 && p.x < 317 && p.y > 3 && p.y < 237) << p;
  const std::string file = shot(w_, pathIn("mirror.png"));
  EXPECT_EQ(differing(file, square(at), "#FF0000"), 0) << at << " " << file;
  // Far from the image the mirror shows the empty sky, not itself.
  EXPECT_EQ(differing(file, square(empty), "#000000"), 0) << empty << " " << file;
}
#endif

TEST_F(Qv7ReflectionMapTest, PlanesFlipWithTheViewerAndTurnWhenReverted)
{
  SDynamicReflectionMap* map = make();
  map->SetMaterial(mirror_, 0, 0, 0);
  map->SetEnable(true);
  using P = Planes;
  // Unless reverted, both normals point to the viewer's side of the mirror: 1 from y 8, -1 from y
  // -8.
  const P up{1, 1, true, true}, down{-1, -1, true, true};
  // The steps build on each other, so their order matters; "staying below" does nothing, to check
  // that one more frame does not flip the planes again. Reverting turns the clip normal against
  // the reflection normal and ends the camera's reflection, so the view from below then has
  // reflection -1 and clip 1.
  const struct {
    const char* what;
    std::function<void()> act;
    P planes;
  } steps[] = {
      {"above", [] {}, up},
      {"moved below", [&] { look(V{0, -8, 6}, V{0, 0, 0}); }, down},
      {"staying below", [] {}, down},
      {"back above", [&] { look(kEye, V{0, 0, 0}); }, up},
      {"reverted", [&] { map->SetRevertClipPlane(true); }, P{1, -1, false, true}},
      {"flipped while reverted", [&] { look(V{0, -8, 6}, V{0, 0, 0}); }, P{-1, 1, false, true}},
      {"back above reverted", [&] { look(kEye, V{0, 0, 0}); }, P{1, -1, false, true}},
      {"not reverted", [&] { map->SetRevertClipPlane(false); }, up},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_EQ(frame(), 1);
    const P seen = planesOf(map);
    EXPECT_TRUE(seen == s.planes) << s.what << ": " << seen.reflection << " " << seen.clip << " " << seen.reflected
                                  << " " << seen.clipped;
  }
  EXPECT_FALSE(map->GetRevertClipPlane());
}

TEST_F(Qv7ReflectionMapTest, BindingSavesAndRestoresTheUnit)
{
  SDynamicReflectionMap* map = make();
  Ogre::TextureUnitState* u = mirrorUnit();
  Ogre::TexturePtr own = Ogre::TextureManager::getSingleton().createManual(
      "test/own", qv7envmaps::kGroup, Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_B8G8R8, Ogre::TU_DEFAULT);
  u->setTexture(own);
  // Three different modes, none of them the clamp that the map sets, show both a missed restore
  // and swapped axes.
  u->setTextureAddressingMode(Ogre::TAM_WRAP, Ogre::TAM_MIRROR, Ogre::TAM_BORDER);
  u->setEnvironmentMap(true, Ogre::TextureUnitState::ENV_REFLECTION);
  auto effects = [&] {
    std::vector<std::pair<int, int>> out;
    for (const auto& [type, e] : mirrorUnit()->getEffects()) out.emplace_back(type, e.subtype);
    return out;
  };
  map->SetMaterial(mirror_, 0, 0, 0);
  map->SetEnable(true);
  EXPECT_EQ(u->_getTexturePtr(), map->GetTexture());
  const Ogre::Sampler::UVWAddressingMode& bound = u->getTextureAddressingMode();
  EXPECT_EQ(std::vector<int>({bound.u, bound.v, bound.w}),
            std::vector<int>({Ogre::TAM_CLAMP, Ogre::TAM_CLAMP, Ogre::TAM_CLAMP}));
  // A size of 1 shows that the projection replaced the environment map instead of joining it. The
  // check is fatal because the next line reads element 0.
  ASSERT_EQ(effects().size(), 1u);
  EXPECT_EQ(effects()[0].first, Ogre::TextureUnitState::ET_PROJECTIVE_TEXTURE);
  EXPECT_EQ(u->getEffects().begin()->second.frustum, map->GetCamera());

  map->SetEnable(false);
  EXPECT_EQ(u->_getTexturePtr(), own);
  const Ogre::Sampler::UVWAddressingMode& back = u->getTextureAddressingMode();
  EXPECT_EQ(std::vector<int>({back.u, back.v, back.w}),
            std::vector<int>({Ogre::TAM_WRAP, Ogre::TAM_MIRROR, Ogre::TAM_BORDER}));
  EXPECT_EQ(effects(), (std::vector<std::pair<int, int>>{
                           {Ogre::TextureUnitState::ET_ENVIRONMENT_MAP, Ogre::TextureUnitState::ENV_REFLECTION}}));
  // A unit that had no texture and no effect is blank after.
  u->setEnvironmentMap(false);
  u->setBlank();
  // Switching on has to save the unit afresh: the state kept from the first round would bring back
  // own instead of a blank unit.
  map->SetEnable(true);
  map->SetEnable(false);
  EXPECT_TRUE(u->isBlank());
  EXPECT_TRUE(effects().empty());
}

TEST_F(Qv7ReflectionMapTest, AWithdrawnViewportIsForgotten)
{
  SDynamicReflectionMap* map = make();
  map->SetMaterial(mirror_, 0, 0, 0);
  map->SetEnable(true);
  EXPECT_EQ(rendersIn(renders_, 1), 1);
  // With the viewport gone there is no viewer to mirror, so the map stops rendering, and switching
  // it off and on must not start it again.
  w_->DeleteViewport(viewport_);
  EXPECT_EQ(map->GetViewport(), nullptr);
  EXPECT_EQ(rendersIn(renders_, 2), 0);
  map->SetEnable(false);
  map->SetEnable(true);
  EXPECT_EQ(rendersIn(renders_, 2), 0);
}

TEST_F(Qv7ReflectionMapTest, TakenNamesLeaveNothingBehind)
{
  make();
  EXPECT_THROW(s_->CreateDynamicReflectionMap(viewport_, "r"), QV7::SException);
  QV7::SScene* other = kivoRoot->CreateScene("other");
  const size_t nodes = other->GetNodes().size();
  Ogre::SceneManager* manager = other->GetOgreScenePointer();
  const size_t cameras = manager->getCameras().size();
  const size_t children = manager->getRootSceneNode()->numChildren();
  // The name is free among this scene's nodes, so creation gets past the engine's check and fails
  // on a name that Ogre shares between scenes. What had been made by then must be gone again,
  // which the counts taken above show for nodes, cameras and the root's children.
  EXPECT_THROW(other->CreateDynamicReflectionMap(viewport_, "r"), Ogre::ItemIdentityException);
  EXPECT_EQ(other->GetNodes().size(), nodes);
  EXPECT_EQ(manager->getCameras().size(), cameras);
  EXPECT_EQ(manager->getRootSceneNode()->numChildren(), children);
  EXPECT_EQ(frame(), 1);
  kivoRoot->DeleteScene(other);
}
