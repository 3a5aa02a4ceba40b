// The dynamic cube map inside a closed box of six coloured walls facing
// inward; a screen plane of the main view samples the cube texture along
// one axis, so each face is seen through a material drawn in the window.
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <cmath>

#include "plugins/qv7engine/envmaps/qv7_dynamic_cube_map.h"
#include "plugins/qv7engine/envmaps/tests/qv7_envmap_fixture.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"

// OGRE's image codec frees with delete[] what it got from malloc.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

using QV7::SDynamicCubeMap;
using qv7envmaps::ogreText;
using qv7envmaps::Renders;

namespace {

// Checks the dynamic cube map's generated parts, its render schedule, the direction of its faces,
// resizing, unit binding and name clashes. The fixture builds the coloured box and a screen plane;
// make() creates a map at the box's centre and counts its face renders through a listener on each
// face target. Tests then step frames and compare that count, or call along() to read a face's
// colour off a window shot. The target material is supplied by the fixture, and a map does not
// enable until SetMaterial has given it one.
const char* const kScheme = "m_QV7_DynamicCubeMap_Scheme";

const char* const kQuadVp = R"(#version 100
precision mediump float;
attribute vec4 vertex;
uniform mat4 worldViewProj;
void main()
{
  gl_Position = worldViewProj * vertex;
}
)";
// dir is the same for every pixel, so the whole screen shows the cube's colour in a single
// direction.
const char* const kFaceFp = R"(#version 100
precision mediump float;
uniform samplerCube env;
uniform vec3 dir;
void main()
{
  gl_FragColor = vec4(textureCube(env, dir).rgb, 1.0);
}
)";
// No wall is white, so a target wrongly drawn into a face would hide that wall's colour.
const char* const kWhiteFp = R"(#version 100
precision mediump float;
void main()
{
  gl_FragColor = vec4(1.0);
}
)";

// The screen: the cube texture along dir. The target: white from both
// sides with one unit for the map, seen from inside were it drawn.
const char* const kMaterials = R"(
material test/Face
{
  technique
  {
    pass
    {
      vertex_program_ref test/env_vp
      {
        param_named_auto worldViewProj worldviewproj_matrix
      }
      fragment_program_ref test/face_fp
      {
        param_named env int 0
        param_named dir float3 1 0 0
      }
      texture_unit
      {
        filtering none
      }
    }
  }
}
)";
// The technique belongs to a scheme other than the map's, so when a face draws this material the
// renderer finds no match and asks the scheme listeners.
const char* const kTarget = R"(
material test/Target
{
  technique
  {
    scheme ShaderGeneratorDefaultScheme
    pass
    {
      cull_hardware none
      vertex_program_ref test/env_vp
      {
        param_named_auto worldViewProj worldviewproj_matrix
      }
      fragment_program_ref test/white_fp
      {
      }
      texture_unit
      {
      }
    }
  }
}
)";

// Has no shaders of its own, which leaves the shader generator to make a technique for it.
const char kPlain[] = "material test/Plain\n{\n  technique\n  {\n    pass\n    {\n      lighting off\n"
                      "      texture_unit\n      {\n      }\n    }\n  }\n}\n";

// rgb and hex give the same colour twice: once for the material script, once for comparing pixels.
struct Wall {
  Ogre::Vector3 normal;  // from the box's centre to the wall
  const char* material;
  const char* rgb;
  const char* hex;
};
// Six different colours, so a swapped or mirrored face shows up as the wrong colour.
const Wall kWalls[] = {
    {Ogre::Vector3::UNIT_X, "test/WallPX", "1 0 0", "#FF0000"},
    {Ogre::Vector3::NEGATIVE_UNIT_X, "test/WallNX", "0 1 0", "#00FF00"},
    {Ogre::Vector3::UNIT_Y, "test/WallPY", "0 0 1", "#0000FF"},
    {Ogre::Vector3::NEGATIVE_UNIT_Y, "test/WallNY", "1 1 0", "#FFFF00"},
    {Ogre::Vector3::UNIT_Z, "test/WallPZ", "1 0 1", "#FF00FF"},
    {Ogre::Vector3::NEGATIVE_UNIT_Z, "test/WallNZ", "0 1 1", "#00FFFF"},
};

}  // namespace

class Qv7CubeMapTest : public Qv7EnvmapTest {
 protected:
  void SetUp() override
  {
    Qv7EnvmapTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    wholeViewport();
    // Declared before parse, because the material scripts refer to these programs by name.
    program("test/env_vp", kQuadVp, Ogre::GPT_VERTEX_PROGRAM);
    program("test/face_fp", kFaceFp, Ogre::GPT_FRAGMENT_PROGRAM);
    program("test/white_fp", kWhiteFp, Ogre::GPT_FRAGMENT_PROGRAM);
    std::string walls;
    for (const Wall& w : kWalls) walls += qv7envmaps::colourMaterial(w.material, w.rgb);
    parse(walls + qv7envmaps::colourMaterial("test/Prop", "1 1 1") + kMaterials);
    // The box: walls 20 wide at 10 from the centre, around (0, 0, -100).
    for (const Wall& w : kWalls) {
      QV7::SEntity* wall = cube(std::string("wall") + w.material, w.material, centre_ + w.normal * 10.5f, 1);
      const Ogre::Vector3 axis(std::abs(w.normal.x), std::abs(w.normal.y), std::abs(w.normal.z));
      // Scale 0.2 on the two flat axes gives the width of 20, so 0.01 along the normal gives a
      // thickness of 1. Centred at 10.5, the wall then has its inner side at 10.
      wall->SetScale(Ogre::Vector3(0.2f) - axis * 0.19f);
    }
    target_ = engineMaterial("test/Target", kTarget);
    ASSERT_NE(target_, nullptr);
    // 4 by 3 at z = 0, facing the main camera.
    QV7::SEntity* plane =
        s_->CreatePlane(s_->GetGroupName(), "screen", Ogre::Vector2(4, 3), Ogre::Vector2i(1, 1), Ogre::Vector2(1, 1));
    // A quarter turn about X takes +Y to +Z, towards the camera.
    plane->SetOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_X));
    plane->getOgreEntityPointer()->setMaterialName("test/Face", qv7envmaps::kGroup);
  }
  // The listeners sit on the face targets of the current texture, so a test that resizes the map
  // has to add them again.
  SDynamicCubeMap* make()
  {
    SDynamicCubeMap* map = s_->CreateDynamicCubeMap("m");
    map->SetPosition(centre_);
    for (int face = 0; face < 6; face++) map->GetFaceTarget(face)->addListener(&renders_);
    return map;
  }
  // Reads target_ at the time of the call, so a test that swaps the target material still gets the
  // right unit.
  Ogre::TextureUnitState* targetUnit() const
  {
    return target_->getOgreMaterialPointer()->getTechnique(0)->getPass(0)->getTextureUnitState(0);
  }
  // The screen's colour along a direction of the cube texture.
  std::string along(SDynamicCubeMap* map, const Ogre::Vector3& dir, const std::string& name)
  {
    Ogre::Pass* pass = Ogre::MaterialManager::getSingleton()
                           .getByName("test/Face", qv7envmaps::kGroup)
                           ->getTechnique(0)
                           ->getPass(0);
    // The texture is set on each call, since the map may have replaced it since the last one.
    pass->getTextureUnitState(0)->setTexture(map->GetTexture());
    pass->getFragmentProgramParameters()->setNamedConstant("dir", dir);
    return shot(w_, pathIn(name + ".png"));
  }

  const Ogre::Vector3 centre_{0, 0, -100};
  QV7::SMaterial* target_ = nullptr;
  Renders renders_;
};

TEST_F(Qv7CubeMapTest, ANewMapAndItsGeneratedParts)
{
  SDynamicCubeMap* map = make();
  EXPECT_EQ(map->GetNodeType(), QV7::SNode::SO_CUBE_MAP);
  EXPECT_EQ(map->GetScheme(), kScheme);
  EXPECT_EQ(map->GetSize(), 256u);
  EXPECT_FALSE(map->GetEnable());
  EXPECT_FALSE(map->GetAutoUpdate());
  Ogre::TexturePtr texture =
      Ogre::TextureManager::getSingleton().getByName(std::string("texture_") + kScheme, "QV7/Internal/GlobalPool");
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture, map->GetTexture());
  EXPECT_EQ(texture->getTextureType(), Ogre::TEX_TYPE_CUBE_MAP);
  EXPECT_EQ(texture->getWidth(), 256u);
  Ogre::MaterialPtr clear = Ogre::MaterialManager::getSingleton().getByName(std::string("QV7_Material_") + kScheme,
                                                                           "QV7/Internal/DynResource");
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear, map->GetTransparentMaterial());
  Ogre::Technique* t = clear->getTechnique(0);
  Ogre::Pass* p = t->getPass(0);
  EXPECT_EQ(p->getName(), "QV7/TRANSPARENT/CUBEMAP");
  EXPECT_FALSE(p->getColourWriteEnabled());
  EXPECT_FALSE(p->getDepthCheckEnabled());
  EXPECT_FALSE(p->getDepthWriteEnabled());
  Ogre::Camera* camera = map->GetCamera();
  EXPECT_EQ(camera->getName(), std::string("camera_") + kScheme);
  // Ninety degrees at aspect 1 lets six views cover every direction without gaps or overlap.
  EXPECT_NEAR(camera->getFOVy().valueDegrees(), 90.0, 1e-4);
  EXPECT_FLOAT_EQ(camera->getAspectRatio(), 1.0f);
  EXPECT_FLOAT_EQ(camera->getNearClipDistance(), 0.001f);
  // All six faces share one camera, each through its own target and single viewport.
  for (int face = 0; face < 6; face++) {
    Ogre::RenderTarget* target = map->GetFaceTarget(face);
    ASSERT_EQ(target->getNumViewports(), 1u);
    EXPECT_EQ(target->getViewport(0)->getMaterialScheme(), kScheme);
    EXPECT_EQ(target->getViewport(0)->getCamera(), camera);
  }

  // Enabling without a material is ignored, so three frames render no face.
  map->SetEnable(true);
  EXPECT_FALSE(map->GetEnable()) << "no target material yet";
  EXPECT_EQ(rendersIn(renders_, 3), 0);
}

TEST_F(Qv7CubeMapTest, OnRequestAndAutoUpdateCycles)
{
  SDynamicCubeMap* map = make();
  map->SetMaterial(target_, 0, 0, 0);
  // The steps run in order, each starting from the state the last one left. One update renders six
  // faces, so a single request gives 6 however many frames follow, and two requests before a frame
  // still give 6. Auto update gives 6 per frame: 18 in three frames, 12 in two, and it goes on
  // rendering while the map is disabled.
  const struct {
    const char* what;
    std::function<void()> act;
    int frames;
    int renders;
  } steps[] = {
      {"enabling", [&] { map->SetEnable(true); }, 3, 6},
      {"Update", [&] { map->Update(); }, 3, 6},
      {"two Updates", [&] { map->Update(), map->Update(); }, 2, 6},
      {"windowResized", [&] { map->windowResized(nullptr); }, 3, 6},
      {"nothing asked", [] {}, 2, 0},
      {"auto update", [&] { map->SetAutoUpdate(true); }, 3, 18},
      {"enabling twice", [&] { map->SetEnable(true), map->SetEnable(true); }, 2, 12},
      {"auto update off", [&] { map->SetAutoUpdate(false); }, 2, 0},
      {"Update again", [&] { map->Update(); }, 2, 6},
      {"disabling", [&] { map->SetEnable(false); }, 2, 0},
      {"auto update while disabled", [&] { map->SetAutoUpdate(true); }, 2, 12},
      {"off again", [&] { map->SetAutoUpdate(false); }, 2, 0},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_EQ(rendersIn(renders_, s.frames), s.renders) << s.what;
  }
  EXPECT_FALSE(map->GetEnable());
  // The target's unit held no texture before the map, so disabling leaves it blank.
  EXPECT_TRUE(targetUnit()->isBlank());
  // Off again, the frame listener answers once more: a request renders.
  map->SetEnable(true);
  EXPECT_EQ(rendersIn(renders_, 2), 6);
}

// The faces draw other objects through the techniques the renderer
// resolves for the map's scheme: made in the first frames, then kept, none
// made again per frame.
TEST_F(Qv7CubeMapTest, TheMapsSchemeTechniquesAreMadeOncePerMaterial)
{
  SDynamicCubeMap* map = make();
  // Stands inside the box on the -X side, so a face has an ordinary object to draw in the map's
  // scheme.
  cube("prop", "test/Prop", centre_ - Ogre::Vector3(4, 0, 0), 2);
  map->SetMaterial(target_, 0, 0, 0);
  map->SetAutoUpdate(true);
  map->SetEnable(true);
  Ogre::MaterialPtr prop = Ogre::MaterialManager::getSingleton().getByName("test/Prop", qv7envmaps::kGroup);
  ASSERT_TRUE(prop);
  const auto techniques = [&] {
    std::vector<Ogre::Technique*> all(prop->getTechniques().begin(), prop->getTechniques().end());
    return all;
  };
  // Two frames of six faces; the ten that follow give 60.
  EXPECT_EQ(rendersIn(renders_, 2), 12);
  const std::vector<Ogre::Technique*> made = techniques();
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(rendersIn(renders_, 10), 60);
  // Compares the pointers in order, so a technique dropped and made again can show even when the
  // count is unchanged.
  EXPECT_EQ(techniques(), made) << "techniques made again in later frames";
}

#if !defined(__arm__)
TEST_F(Qv7CubeMapTest, FacesLookAlongTheWorldAxesWithoutTheirCarrier)
{
  SDynamicCubeMap* map = make();
  // The faces must ignore this turn: if they followed it, their middles would look towards the
  // box's edges instead of its walls.
  map->SetOrientation(Ogre::Quaternion(Ogre::Degree(45), Ogre::Vector3::UNIT_Y));
  // The sphere carries the target material around the camera and is
  // drawn from inside; the prop stands between the node and the wall at
  // -X, filling that face's middle, which every pixel of the screen
  // samples.
  QV7::SEntity* sphere = s_->CreateSphere(s_->GetGroupName(), "ball", 1.0f, 16, 16);
  sphere->SetPosition(centre_);
  sphere->getOgreEntityPointer()->setMaterial(target_->getOgreMaterialPointer());
  cube("prop", "test/Prop", centre_ - Ogre::Vector3(4, 0, 0), 2);
  map->SetMaterial(target_, 0, 0, 0);
  map->SetAutoUpdate(true);
  map->SetEnable(true);
  // GL's cube: +Z samples the face whose camera looks along -Z.
  const struct {
    Ogre::Vector3 dir;
    const char* hex;
  } faces[] = {
      {Ogre::Vector3::UNIT_X, "#FF0000"}, {Ogre::Vector3::UNIT_Y, "#0000FF"},
      {Ogre::Vector3::NEGATIVE_UNIT_Y, "#FFFF00"}, {Ogre::Vector3::UNIT_Z, "#00FFFF"},
      {Ogre::Vector3::NEGATIVE_UNIT_Z, "#FF00FF"},
  };
  for (const auto& f : faces) {
    const std::string file = along(map, f.dir, "face");
    EXPECT_EQ(differing(file, "200x140+60+50", f.hex), 0) << f.dir << " " << file;
  }
  // Along -X the prop, in front of the wall there.
  const std::string file = along(map, Ogre::Vector3::NEGATIVE_UNIT_X, "propface");
  EXPECT_EQ(differing(file, "200x140+60+50", "#FFFFFF"), 0) << file;
}
#endif

TEST_F(Qv7CubeMapTest, SizesKeepOrRebindTheTexture)
{
  SDynamicCubeMap* map = make();
  Ogre::TexturePtr first = map->GetTexture();
  map->SetSize(256);
  EXPECT_EQ(map->GetTexture(), first) << "the current size keeps the texture";
  map->SetMaterial(target_, 0, 0, 0);
  map->SetEnable(true);
  // One smaller and one larger size, each set while enabled, so each must restore the unit,
  // replace the texture and bind the new one.
  for (uint32_t size : {128u, 1024u}) {
    map->SetSize(size);
    EXPECT_EQ(map->GetSize(), size);
    EXPECT_EQ(map->GetTexture()->getWidth(), size);
    EXPECT_TRUE(map->GetEnable());
    EXPECT_EQ(targetUnit()->_getTexturePtr(), map->GetTexture()) << "rebound";
  }
  Ogre::TexturePtr now = map->GetTexture();
  // 100 has several bits set and 0 has none; both must throw before anything changes, as the size
  // and texture checks after the loop confirm.
  for (uint32_t size : {100u, 0u})
    EXPECT_EQ(ogreText([&] { map->SetSize(size); }),
              "Cube map texture size must be a power of 2 number! | SDynamicCubeMap::SetSize | 2");
  EXPECT_EQ(map->GetSize(), 1024u);
  EXPECT_EQ(map->GetTexture(), now);
  // Resizing made new face targets, so the listeners added by make() no longer count anything.
  for (int face = 0; face < 6; face++) map->GetFaceTarget(face)->addListener(&renders_);
  map->Update();
  EXPECT_EQ(rendersIn(renders_, 2), 6);
}

TEST_F(Qv7CubeMapTest, BindingSavesRestoresAndRefreshes)
{
  SDynamicCubeMap* map = make();
  // A surface the engine shades, in the main view: the generator makes a
  // technique of it.
  QV7::SMaterial* plain = engineMaterial("test/Plain", kPlain);
  ASSERT_NE(plain, nullptr);
  QV7::SEntity* shown = cube("shown", "test/Prop", Ogre::Vector3(1.5f, 1, 0), 0.5f);
  shown->getOgreEntityPointer()->setMaterial(plain->getOgreMaterialPointer());
  // From here targetUnit() refers to the plain material.
  target_ = plain;
  Ogre::MaterialPtr material = target_->getOgreMaterialPointer();
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  Ogre::TexturePtr own = Ogre::TextureManager::getSingleton().createManual(
      "test/own", qv7envmaps::kGroup, Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_B8G8R8, Ogre::TU_DEFAULT);
  // Gives the unit a texture of its own, so that restoring can be told apart from blanking.
  targetUnit()->setTexture(own);
  map->SetMaterial(target_, 0, 0, 0);
  EXPECT_EQ(frame(), 1);
  // Without a generated technique here, the later check that they were dropped would prove
  // nothing.
  ASSERT_GT(material->getNumTechniques(), 1u) << "the generator made no technique";
  // Cleared and recorded only around SetEnable, so builds from earlier frames do not count.
  QV7::QV7shaderBuilds().clear();
  QV7::QV7recordShaderBuilds() = true;
  map->SetEnable(true);
  QV7::QV7recordShaderBuilds() = false;
  EXPECT_EQ(targetUnit()->_getTexturePtr(), map->GetTexture());
  EXPECT_EQ(material->getNumTechniques(), 1u) << "generated techniques dropped";
  ASSERT_NE(QV7::QV7boundPass(pass), nullptr);
  // Exactly one build, of the target's pass, and unforced.
  const std::vector<std::pair<const QV7::SPass*, bool>> expected = {{QV7::QV7boundPass(pass), false}};
  EXPECT_EQ(QV7::QV7shaderBuilds(), expected);
  map->SetEnable(false);
  EXPECT_EQ(targetUnit()->_getTexturePtr(), own);
  targetUnit()->setBlank();
  map->SetEnable(true);
  map->SetEnable(false);
  EXPECT_TRUE(targetUnit()->isBlank()) << "a unit that had none is blanked";

  // Without fixed function the first supported technique is bound,
  // whatever the index; missing indices bind nothing.
  EXPECT_EQ(frame(), 1);
  // The frame before has made the dropped technique again, so index 1 is in range for the next
  // call.
  ASSERT_GT(material->getNumTechniques(), 1u);
  map->SetMaterial(target_, 1, 0, 0);
  map->SetEnable(true);
  EXPECT_EQ(targetUnit()->_getTexturePtr(), map->GetTexture());
  map->SetEnable(false);
  // Each row puts one index out of range: a sixth technique, a second pass, a second unit. The map
  // still reports enabled, but the unit keeps what it held.
  const struct {
    int technique, pass, unit;
  } missing[] = {{5, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Ogre::TexturePtr held = targetUnit()->_getTexturePtr();
  for (const auto& c : missing) {
    map->SetMaterial(target_, c.technique, c.pass, c.unit);
    map->SetEnable(true);
    EXPECT_TRUE(map->GetEnable());
    EXPECT_EQ(targetUnit()->_getTexturePtr(), held) << c.technique << c.pass << c.unit;
    map->SetEnable(false);
  }
}

TEST_F(Qv7CubeMapTest, TakenNamesHereAndInAnotherScene)
{
  make();
  // In the same scene the node name itself is taken, which the engine reports with its own
  // exception.
  EXPECT_THROW(s_->CreateDynamicCubeMap("m"), QV7::SException);
  QV7::SScene* other = kivoRoot->CreateScene("other");
  // Counted before the failed creation, so a node or camera left behind would show as a
  // difference.
  const size_t nodes = other->GetNodes().size();
  const size_t cameras = other->GetOgreScenePointer()->getCameras().size();
  // The node name is free in this scene, but the texture and material names made from it are
  // shared by all scenes, so the renderer's exception comes instead.
  EXPECT_THROW(other->CreateDynamicCubeMap("m"), Ogre::ItemIdentityException);
  EXPECT_EQ(other->GetNodes().size(), nodes);
  EXPECT_EQ(other->GetOgreScenePointer()->getCameras().size(), cameras);
  // A frame still renders after the failures, with both scenes alive.
  EXPECT_EQ(frame(), 1);
  kivoRoot->DeleteScene(other);
}
