// The engine's shader-system stages drawing under Xvfb: normal maps (the
// shader system's normal-map lighting with the engine's height scale, and
// the engine's normal read), the engine texturing (units passed over,
// emissive add, late add) and two-sided lighting. The quad is lit by one
// directional light without ambient light, so that each pixel is the
// closed form diffuse x max(n . l, 0) worked out here, plus what the
// texturing adds.
#include <OgreGpuProgram.h>
#include <OgreMesh.h>
#include <OgreShaderFFPRenderState.h>
#include <OgreShaderProgram.h>
#include <OgreShaderProgramSet.h>

#include <algorithm>

#include "plugins/qv7engine/lighting/qv7_shadow_receiver_stage.h"
#include "plugins/qv7engine/materials/qv7_normal_map_stage.h"
#include "plugins/qv7engine/materials/qv7_shader_stages.h"
#include "plugins/qv7engine/materials/qv7_texturing_stage.h"
#include "plugins/qv7engine/materials/qv7_two_sided_lighting.h"
#include "plugins/qv7engine/materials/tests/qv7_frame_fixture.h"

namespace {
using Generator = Ogre::RTShader::ShaderGenerator;
namespace RT = Ogre::RTShader;

// A byte of a map as the programs read it.
double unorm(int byte) { return byte / 255.0; }
// The bytes of a unit normal's texel, and the normal the programs decode.
std::array<int, 3> encode(const V3& n)
{
  // Maps -1..1 to 0..255 with rounding, so the original normal does not survive exactly: 0 becomes
  // 127.5, is stored as 128 and reads back as 0.004. For that reason the tests work out their
  // expected colours from decode(encode(n)) and not from n.
  return {static_cast<int>(std::lround((n.x + 1) / 2 * 255)), static_cast<int>(std::lround((n.y + 1) / 2 * 255)),
          static_cast<int>(std::lround((n.z + 1) / 2 * 255))};
}
V3 decode(const std::array<int, 3>& b)
{
  // Normalised again, because rounding to bytes leaves the length slightly off 1.
  return V3{2 * unorm(b[0]) - 1, 2 * unorm(b[1]) - 1, 2 * unorm(b[2]) - 1}.normalised();
}
// A colour whose 8-bit packing is exactly the bytes.
Ogre::ColourValue bytes(int r, int g, int b, int a = 255)
{
  return Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

// A test stage that shows the fragment program's view-space normal local
// as colour, written where a lighting stage of the engine's writes.
class ShowNormal : public RT::SubRenderState {
 public:
  static const Ogre::String TYPE;
  const Ogre::String& getType() const override { return TYPE; }
  // Places the stage just after the lighting stages, and so after the stage that makes the normal
  // it reads.
  int getExecutionOrder() const override { return RT::FFP_LIGHTING + 5; }
  // Nothing to copy: the stage has no settings, and its two parameters are resolved anew for each
  // program set.
  void copyFrom(const RT::SubRenderState&) override {}

 protected:
  bool resolveParameters(RT::ProgramSet* set) override
  {
    RT::Function* ps = set->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->getMain();
    // Looks up a local that an earlier stage must have made and does not create one. Without a
    // normal-reading stage before it the pointer is null, resolving fails, and the program is not
    // generated.
    normal_ = ps->getLocalParameter(RT::Parameter::SPC_NORMAL_VIEW_SPACE);
    out_ = ps->resolveOutputParameter(RT::Parameter::SPC_COLOR_DIFFUSE, Ogre::GCT_FLOAT4);
    return normal_ && out_;
  }
  bool addFunctionInvocations(RT::ProgramSet* set) override
  {
    const RT::FunctionStageRef at = set->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->getMain()->getStage(360);
    // Two steps that use the output as their intermediate, so their order matters: half the normal
    // is written, then 0.5 is added. A component of -1 shows as 0, 0 as 0.5 and 1 as 1. The xyz
    // mask leaves alpha as the earlier stages wrote it.
    at.mul(RT::In(normal_), RT::In(0.5f), RT::Out(out_).xyz());
    at.add(RT::In(out_).xyz(), RT::In(0.5f), RT::Out(out_).xyz());
    return true;
  }

 private:
  RT::ParameterPtr normal_, out_;
};
const Ogre::String ShowNormal::TYPE = "QV7Test_ShowNormal";

class ShowNormalFactory : public RT::SubRenderStateFactory {
 public:
  const Ogre::String& getType() const override { return ShowNormal::TYPE; }

 protected:
  // The instance is recorded by the factory's base class, which is what lets TearDown destroy them
  // together.
  RT::SubRenderState* createInstanceImpl() override { return OGRE_NEW ShowNormal(); }
};
}  // namespace

class Qv7StageFramesTest : public Qv7FrameTest {
 protected:
  // Set in the constructor so that it is in place before any SetUp runs; the materials are then
  // drawn with the shader system's scheme.
  Qv7StageFramesTest() { scheme_ = Generator::DEFAULT_SCHEME_NAME; }
  void TearDown() override
  {
    // Needed just for the tests that registered the test stage. The order is fixed: the techniques
    // go first, because their render states hold ShowNormal instances, then the factory is
    // unregistered, then leftover instances are destroyed while their factory still exists. After
    // this the generator holds no pointer to a factory that dies with the fixture.
    if (showNormal_) {
      Generator& g = Generator::getSingleton();
      g.removeAllShaderBasedTechniques();
      g.removeSubRenderStateFactory(showNormal_.get());
      showNormal_->destroyAllInstances();
    }
    Qv7FrameTest::TearDown();
  }

  // One directional light toward `toLight`, no ambient light.
  void light(const V3& toLight)
  {
    // Stored at unit length, since lit() uses the dot product with it directly as a cosine.
    toLight_ = toLight.normalised();
    scene_->SetAmbientLight(Ogre::ColourValue::Black);
    Ogre::Light* l = ogre_->createLight("stageLight");
    l->setType(Ogre::Light::LT_DIRECTIONAL);
    l->setDiffuseColour(1.0f, 0.8f, 0.6f);
    l->setSpecularColour(Ogre::ColourValue::Black);
    Ogre::SceneNode* node = ogre_->getRootSceneNode()->createChildSceneNode();
    node->attachObject(l);
    // The node's direction is the way the light travels, from the light to the surface, hence the
    // opposite of toLight_.
    node->setDirection(Ogre::Vector3(static_cast<float>(-toLight_.x), static_cast<float>(-toLight_.y),
                                     static_cast<float>(-toLight_.z)),
                       Ogre::Node::TS_WORLD);
  }
  // Turns off the terms that lit() leaves out: ambient, specular and self-illumination. A material
  // shown without these settings would not match the closed form.
  static void colours(Ogre::Pass* p)
  {
    p->setAmbient(0, 0, 0);
    p->setDiffuse(0.9f, 0.7f, 0.5f, 1.0f);
    p->setSpecular(0, 0, 0, 1);
    p->setSelfIllumination(0, 0, 0);
  }
  // The light's diffuse times the pass's, times max(n . l, 0).
  Rgba lit(const V3& n) const
  {
    const double f = std::max(n.normalised().dot(toLight_), 0.0);
    // The products of light() and colours(), written out: 1.0 x 0.9, 0.8 x 0.7 and 0.6 x 0.5. With
    // n . l of 0.8 the colour is 0.72, 0.448, 0.24. Changing a colour in either function means
    // changing it here too.
    return {0.9 * f, 0.8 * 0.7 * f, 0.6 * 0.5 * f, 1};
  }
  static Ogre::TextureUnitState* unit(Ogre::Pass* p, const std::string& name, const std::string& texture)
  {
    Ogre::TextureUnitState* u = p->createTextureUnitState(texture);
    u->setName(name);
    return u;
  }
  Ogre::TexturePtr uniformMap(const std::string& name, const Ogre::ColourValue& c)
  {
    return filledTexture(name, 4, 4, [&](size_t, size_t) { return c; });
  }
  // Gives the quad's vertices the tangents that a tangent-space map needs. It changes the mesh, so
  // the tests call it before they show a material.
  void tangents() { quad_->getMesh()->buildTangentVectors(); }

  // The shader system's technique of a shown material, made here, and the
  // render state of its pass, to which the test adds its stages.
  RT::RenderState* stagesOf(const std::string& material)
  {
    Generator& g = Generator::getSingleton();
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(material, group_);
    // The last argument lets the technique be made even when the source pass already has programs
    // of its own.
    EXPECT_TRUE(g.createShaderBasedTechnique(*m, m->getTechnique(0)->getSchemeName(), scheme_, true));
    // A texture shadow technique's receiver pass is drawn as the engine's
    // resolver describes it.
    for (Ogre::Pass* p : m->getTechnique(0)->getPasses())
      if (shadows()->IsShadowMaterialPass(p)) QV7::QV7describeShadowReceiver(p);
    // The render state belongs to the generator, and index 0 is the first pass. Programs already
    // built do not follow changes to it, so a test calls regenerate() after adding its stages and
    // before drawing.
    return g.getRenderState(scheme_, material, group_, 0);
  }
  // Makes a stage by its type name, sets it up and gives it to the render state. From then on the
  // render state owns it, so the caller must not destroy it. A stage of the same type that is
  // already there is replaced, not doubled.
  RT::SubRenderState* add(RT::RenderState* state, const std::string& type,
                          const std::vector<std::pair<std::string, std::string>>& parameters)
  {
    RT::SubRenderState* stage = Generator::getSingleton().createSubRenderState(type);
    for (const auto& [name, value] : parameters) EXPECT_TRUE(stage->setParameter(name, value)) << type << " " << name;
    state->addTemplateSubRenderState(stage);
    return stage;
  }
  // Marks the technique as out of date, so that its programs are built again from the changed
  // render state the next time it is drawn.
  void regenerate(const std::string& material) { Generator::getSingleton().invalidateMaterial(scheme_, material, group_); }
  // Must come before the first add() of ShowNormal::TYPE, because the generator finds a stage's
  // factory by its type name. The factory is kept in the fixture for TearDown to unregister.
  void addShowNormal()
  {
    showNormal_ = std::make_unique<ShowNormalFactory>();
    Generator::getSingleton().addSubRenderStateFactory(showNormal_.get());
  }
  // The fragment program of the shader system's technique.
  std::string fragmentSource(const std::string& material)
  {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(material, group_);
    // Programs are there once the material has been drawn, so call this after draw(). If no
    // technique of the scheme has a fragment program the result is empty, and a search for a
    // function name in it then fails the test.
    for (Ogre::Technique* t : m->getTechniques())
      if (t->getSchemeName() == scheme_ && t->getPass(0)->hasFragmentProgram())
        return t->getPass(0)->getFragmentProgram()->getSource();
    return "";
  }
  // For frames where the whole quad has one colour. The tests ask for a result above 1000 so that
  // a view that misses the quad cannot pass.
  int compareAll(const Rgba& want) { return compare([&](const V3&) { return want; }, false); }

  V3 toLight_{0, 0, 1};
  std::unique_ptr<ShowNormalFactory> showNormal_;
};

TEST_F(Qv7StageFramesTest, AUniformNormalMapTiltedAwayFromTheLightShadesByTheTiltedNormal)
{
  tangents();
  light({0.6, 0, 0.8});
  // Tilted 30 degrees away from the light, and a little along y.
  const std::array<int, 3> texel = encode(V3{-0.5, 0.2, 0.84}.normalised());
  const V3 n = decode(texel);
  struct Case {
    const char* what;
    const char* texture;  // its name tells the map's space
  };
  // Both spaces share one expected colour because the quad's tangent frame coincides with the
  // object's axes.
  for (const Case& c : {Case{"tangent space", "framesNormalTangent"}, Case{"object space", "framesNormalObject"}}) {
    SCOPED_TRACE(c.what);
    uniformMap(c.texture, bytes(texel[0], texel[1], texel[2]));
    show(c.texture, [&](Ogre::Pass* p) {
      colours(p);
      unit(p, "normal", c.texture);
    });
    look(Ogre::Vector3(-40, 30, 280));
    draw();
    // The flat quad would give 0.8; the map's normal gives about 0.39.
    EXPECT_GT(compareAll(lit(n)), 1000);
    // The colour alone does not tell which stage produced it; the function's name in the source
    // shows that the normal-map lighting did.
    EXPECT_NE(fragmentSource(c.texture).find("SGX_FetchNormal"), std::string::npos);
    // The light's power scales it.
    Ogre::Light* sun = ogre_->getLight("stageLight");
    sun->setPowerScale(0.5f);
    draw();
    Rgba half = lit(n);
    // Three components, as alpha does not depend on the light's power.
    for (int k = 0; k < 3; k++) half[k] *= 0.5;
    EXPECT_GT(compareAll(half), 1000);
    // Put back because the next case uses the same light and expects full power.
    sun->setPowerScale(1);
  }
}

TEST_F(Qv7StageFramesTest, TheEngineTexturingAddsEmissiveUnitsAndPassesOverTheUnitsTakenOut)
{
  // With this direction n . l is about 0.928, which keeps the sums below 1. The highest is red
  // with the emissive unit alone, 0.9 x 0.928 + 40/255 = 0.992. A brighter setup would clip and
  // hide an error in the added part.
  light({0.3, -0.2, 0.9});
  const V3 up{0, 0, 1};
  uniformMap("framesDiffuse", bytes(200, 150, 100));
  uniformMap("framesEmissive", bytes(40, 60, 20));
  // Sampled, it would darken the pass by half.
  uniformMap("framesShine", bytes(128, 128, 128));
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> units;  // name, texture
    bool diffuse, emissive;
  };
  const Case cases[] = {
      {"emissive alone", {{"emissive", "framesEmissive"}}, false, true},
      {"diffuse, then emissive", {{"diffuse", "framesDiffuse"}, {"emissive", "framesEmissive"}}, true, true},
      {"a unit taken out between",
       {{"diffuse", "framesDiffuse"}, {"shininess", "framesShine"}, {"emissive", "framesEmissive"}},
       true,
       true},
      {"only units taken out", {{"shininess", "framesShine"}, {"reflection_mask", "framesShine"}}, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new material for each case, so that no units are carried over from the one before.
    const std::string name = "Texturing" + std::to_string(n++);
    show(name, [&](Ogre::Pass* p) {
      colours(p);
      for (const auto& [unitName, texture] : c.units) unit(p, unitName, texture);
    });
    draw();
    Rgba want = lit(up);
    const double diffuse[3] = {unorm(200), unorm(150), unorm(100)}, emissive[3] = {unorm(40), unorm(60), unorm(20)};
    for (int i = 0; i < 3; i++) {
      // The order is that of the stage: the diffuse map scales the lit colour and the emissive map
      // is added unscaled. For the diffuse and emissive case red is 0.835 x 0.784 + 0.157 = 0.812.
      if (c.diffuse) want[i] *= diffuse[i];
      if (c.emissive) want[i] += emissive[i];
    }
    EXPECT_GT(compareAll(want), 1000);
  }
}

TEST_F(Qv7StageFramesTest, TwoSidedLightingTurnsTheNormalTowardTheViewerBehind)
{
  tangents();
  // The light is behind the quad, where the eye is.
  light({-0.6, 0.0, -0.8});
  look(Ogre::Vector3(30, -20, -280));
  const std::array<int, 3> texel = encode(V3{0.3, -0.2, 0.93}.normalised());
  uniformMap("framesTwoSidedNormal", bytes(texel[0], texel[1], texel[2]));
  // Seen from behind, two-sided lighting uses the map's normal turned round as a whole, not just
  // its z.
  const V3 back = decode(texel) * -1.0;
  struct Case {
    const char* what;
    const char* lighting;
    bool twoSided;
    V3 normal;  // the normal that lights the back
  };
  // The light's direction has unit length, so the plain back normal gives n . l = 0.8 and the
  // front normal -0.8, which lit() clamps to black. The turned map normal gives about 0.93, far
  // enough from 0.8 to tell the two lighting stages apart.
  const Case cases[] = {
      {"per-pixel, two-sided", "SGX_PerPixelLighting", true, V3{0, 0, -1}},
      {"per-pixel, one side: dark", "SGX_PerPixelLighting", false, V3{0, 0, 1}},
      {"normal map, two-sided", "SGX_NormalMapLighting", true, back},
      {"normal map, one side: dark", "SGX_NormalMapLighting", false, back * -1.0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "TwoSided" + std::to_string(n++);
    show(name, [&](Ogre::Pass* p) {
      colours(p);
      // Without this the back of the quad would be culled and there would be nothing to compare,
      // in the one-sided cases too.
      p->setCullingMode(Ogre::CULL_NONE);
    });
    RT::RenderState* state = stagesOf(name);
    std::vector<std::pair<std::string, std::string>> parameters;
    // The parameter is left out for the one-sided cases, which therefore check the stage's default
    // as well.
    if (c.twoSided) parameters.emplace_back("two_sided", "1");
    if (std::string(c.lighting) == "SGX_NormalMapLighting") {
      parameters.emplace_back("texture", "framesTwoSidedNormal");
      parameters.emplace_back("normalmap_space", "tangent_space");
    }
    add(state, c.lighting, parameters);
    regenerate(name);
    draw();
    const Rgba want = lit(c.normal);
    if (!c.twoSided) {
      // Makes sure that the expected colour really is black, so that a changed light direction
      // cannot turn this into an ordinary lit case.
      EXPECT_EQ(want[0], 0);
    }
    EXPECT_GT(compareAll(want), 1000);
  }
  // The engine's description asks for both sides when the pass culls none.
  show("TwoSidedDescribed", [&](Ogre::Pass* p) {
    colours(p);
    p->setCullingMode(Ogre::CULL_NONE);
  });
  draw();
  EXPECT_GT(compareAll(lit(V3{0, 0, -1})), 1000);
}

TEST_F(Qv7StageFramesTest, AParallaxMapMovesTheCoordinatesByTheHeightAlongTheEye)
{
  tangents();
  light({0, 0, 1});
  look(Ogre::Vector3(-120, 70, 230));
  // Flat, at full height.
  uniformMap("framesParallaxHeight", bytes(128, 128, 255, 255));
  // Red runs with u, green with v, 5 of 255 a texel, exact in bytes.
  const int width = 52;
  filledTexture("framesRamp", width, width,
                [](size_t x, size_t y) { return bytes(static_cast<int>(5 * x), static_cast<int>(5 * y), 0); });
  show("Parallax", [&](Ogre::Pass* p) {
    p->setAmbient(0, 0, 0);
    // White, so that the expected colour is the ramp times the light's colour and nothing else.
    p->setDiffuse(1, 1, 1, 1);
    p->setSpecular(0, 0, 0, 1);
    Ogre::TextureUnitState* ramp = unit(p, "diffuse", "framesRamp");
    // Moved coordinates can leave 0..1 near the quad's edges. Clamping holds the edge texel there,
    // which the clamp in sampled() mirrors; wrapping would bring in the opposite end of the ramp.
    ramp->setTextureAddressingMode(Ogre::TextureUnitState::TAM_CLAMP);
    unit(p, "normal", "framesParallaxHeight");
  });
  draw();
  // The light's green is 0.8.
  const double shade = std::max(decode({128, 128, 255}).dot(toLight_), 0.0);
  const double scale = 0.1, height = 1.0;
  // What bilinear filtering reads from a linear ramp. Texel centres lie at half steps, hence the
  // -0.5: a coordinate of 0.5 falls at 25.5 texels and gives 127.5 / 255 = 0.5.
  const auto sampled = [&](double coordinate) {
    return 5 * std::clamp(coordinate * width - 0.5, 0.0, width - 1.0) / 255.0;
  };
  // The coordinates at a point: u along x, v down y; the tangent frame is
  // x, y, z, and the eye's direction in it moves them.
  int differing = 0;
  EXPECT_GT(compare(
                [&](const V3& p) {
                  const V3 eye = eyePosition() - p;
                  const double u = (p.x + kHalf) / (2 * kHalf), v = (kHalf - p.y) / (2 * kHalf);
                  // The shift grows with the slant of the view. At the quad's centre, seen from
                  // (-120, 70, 230), du is 0.1 x -120 / 230 = -0.052, about 2.7 texels or 13.6
                  // steps of 255 on the ramp.
                  const double du = scale * height * eye.x / eye.z, dv = scale * height * eye.y / eye.z;
                  // Counted inside the comparison, as a side effect: the pixels where the shift
                  // changes red by more than 4 of 255. The check on the count below keeps the test
                  // from passing with a view in which the shift hardly shows.
                  differing += std::fabs(sampled(u + du) - sampled(u)) > 4 / 255.0;
                  return Rgba{sampled(u + du) * shade, sampled(v + dv) * 0.8 * shade, 0, 1};
                },
                false),
            1000);
  // Unmoved coordinates would differ in most of these pixels.
  EXPECT_GT(differing, 500);
  EXPECT_NE(fragmentSource("Parallax").find("QV7_ParallaxTexcoord"), std::string::npos);
}

TEST_F(Qv7StageFramesTest, TheEngineNormalReadGivesALaterStageTheViewSpaceNormal)
{
  tangents();
  // No light is set up in this test: the shown normal replaces the lit colour, so what the pass
  // would have looked like does not matter.
  addShowNormal();
  look(Ogre::Vector3(-90, 50, 260));
  const std::array<int, 3> texel = encode(V3{0.4, -0.3, 0.87}.normalised());
  uniformMap("framesReadNormal", bytes(texel[0], texel[1], texel[2]));
  const V3 n = decode(texel);
  int k = 0;
  for (const char* space : {"tangent_space", "object_space"}) {
    SCOPED_TRACE(space);
    const std::string name = "NormalRead" + std::to_string(k++);
    show(name, [&](Ogre::Pass* p) { colours(p); });
    RT::RenderState* state = stagesOf(name);
    add(state, QV7::SRS_NORMAL_MAP,
        {{"texture", "framesReadNormal"}, {"texcoord_index", "0"}, {"normalmap_space", space}, {"height_scale", "0.1"}});
    // Relies on the stage added just before it, which makes the view-space normal that ShowNormal
    // looks up.
    add(state, ShowNormal::TYPE, {});
    regenerate(name);
    draw();
    // The quad's tangent frame is x, y, z: the map's normal in view space.
    const Ogre::Matrix4 view = camera_->getViewMatrix();
    const V3 v = V3{view[0][0] * n.x + view[0][1] * n.y + view[0][2] * n.z,
                    view[1][0] * n.x + view[1][1] * n.y + view[1][2] * n.z,
                    view[2][0] * n.x + view[2][1] * n.y + view[2][2] * n.z}
                     .normalised();
    EXPECT_GT(compareAll({v.x * 0.5 + 0.5, v.y * 0.5 + 0.5, v.z * 0.5 + 0.5, 1}), 1000);
    const std::string source = fragmentSource(name);
    // In this setup both spaces give the same colour, so the source is searched to see that each
    // took its own conversion.
    EXPECT_NE(source.find(std::string(space) == "object_space" ? "QV7_NormalObjectToView(" : "QV7_NormalTangentToView("),
              std::string::npos)
        << source;
  }
}

TEST_F(Qv7StageFramesTest, ALateAddComesAfterTheColourTheLightingWrites)
{
  tangents();
  addShowNormal();
  // The eye is straight in front of the quad, so the view axes match the object's and the map's
  // normal can be used as the view-space one without a matrix.
  look(Ogre::Vector3(0, 0, 300));
  const std::array<int, 3> texel = encode(V3{0, 0, 1});
  uniformMap("framesLateNormal", bytes(texel[0], texel[1], texel[2]));
  uniformMap("framesLateEmissive", bytes(30, 50, 70));
  const V3 n = decode(texel);
  for (bool late : {true, false}) {
    SCOPED_TRACE(late ? "late" : "in place");
    const std::string name = late ? "LateAdd" : "InPlaceAdd";
    show(name, [&](Ogre::Pass* p) {
      colours(p);
      unit(p, "emissive", "framesLateEmissive");
    });
    RT::RenderState* state = stagesOf(name);
    add(state, QV7::SRS_NORMAL_MAP, {{"texture", "framesLateNormal"}, {"normalmap_space", "object_space"}});
    add(state, ShowNormal::TYPE, {});
    // Index 0 is the pass's single unit, the emissive one. The two runs differ in late_add_blend
    // and nothing else.
    add(state, QV7::SRS_TEXTURING, {{"blend_add", "0"}, {"late_add_blend", late ? "true" : "false"}});
    regenerate(name);
    draw();
    // Written at 360, the shown normal hides what came before it.
    Rgba want{n.x * 0.5 + 0.5, n.y * 0.5 + 0.5, n.z * 0.5 + 0.5, 1};
    // In place, the add happens before ShowNormal overwrites the colour and is lost; late, it
    // lands on top. Red and green tell the runs apart, red going from 0.502 to 0.502 + 30/255 =
    // 0.620, while blue already stands at 1 without the add.
    if (late) {
      want[0] += unorm(30);
      want[1] += unorm(50);
      want[2] += unorm(70);
    }
    EXPECT_GT(compareAll(want), 1000);
  }
}

TEST_F(Qv7StageFramesTest, TheStagesTakeTheirParametersAndTheSystemsOwnTypesAreTheEngines)
{
  Generator& g = Generator::getSingleton();
  struct Case {
    std::string type, name, value;
    bool taken;
  };
  // The refused rows are of two kinds: a known name with a value that cannot be read, such as a
  // height scale of "high" or a space of "sideways", and a name the stage does not have, such as
  // two_sided on the normal read. Both must answer false, so that a wrong setting is noticed.
  const Case cases[] = {
      {"SGX_NormalMapLighting", "height_scale", "0.1", true},
      {"SGX_NormalMapLighting", "height_scale", "high", false},
      {"SGX_NormalMapLighting", "two_sided", "1", true},
      {"SGX_NormalMapLighting", "normalmap_space", "parallax_occlusion", true},
      {"SGX_NormalMapLighting", "normalmap_space", "sideways", false},
      {"SGX_NormalMapLighting", "texcoord_index", "1", true},
      {"SGX_PerPixelLighting", "two_sided", "1", true},
      {"SGX_PerPixelLighting", "height_scale", "0.1", false},
      {QV7::SRS_NORMAL_MAP, "texture", "map", true},
      {QV7::SRS_NORMAL_MAP, "texcoord_index", "2", true},
      {QV7::SRS_NORMAL_MAP, "texcoord_index", "x", false},
      {QV7::SRS_NORMAL_MAP, "normalmap_space", "object_space", true},
      {QV7::SRS_NORMAL_MAP, "normalmap_space", "parallax_occlusion", true},
      {QV7::SRS_NORMAL_MAP, "height_scale", "0.1", true},
      {QV7::SRS_NORMAL_MAP, "two_sided", "1", false},
      {QV7::SRS_TEXTURING, "blend_add", "3", true},
      {QV7::SRS_TEXTURING, "blend_add", "unit", false},
      {QV7::SRS_TEXTURING, "late_add_blend", "true", true},
      {QV7::SRS_TEXTURING, "texture", "map", false},
  };
  for (const Case& c : cases) {
    // Stages are made and destroyed through the generator, which finds the factory that owns them.
    RT::SubRenderState* stage = g.createSubRenderState(c.type);
    ASSERT_NE(stage, nullptr) << c.type;
    EXPECT_EQ(stage->getType(), c.type);
    EXPECT_EQ(stage->setParameter(c.name, c.value), c.taken) << c.type << " " << c.name << " " << c.value;
    g.destroySubRenderState(stage);
  }
  // The render state draws from copies of its stages: they keep the settings.
  const auto copied = [&](const std::string& type, const std::vector<std::pair<std::string, std::string>>& set) {
    RT::SubRenderState* stage = g.createSubRenderState(type);
    for (const auto& [name, value] : set) EXPECT_TRUE(stage->setParameter(name, value));
    // The source is destroyed before the copy is returned, so a copy that still leaned on it would
    // show in the checks. The caller owns the copy and has to destroy it.
    RT::SubRenderState* copy = g.createSubRenderState(type);
    *copy = *stage;
    g.destroySubRenderState(stage);
    return copy;
  };
  auto* texturing = dynamic_cast<QV7::STexturing*>(copied(QV7::SRS_TEXTURING, {{"blend_add", "2"}, {"late_add_blend", "1"}}));
  ASSERT_NE(texturing, nullptr);
  // Adding is kept per unit index: 2 was set, and its neighbour 1 must stay untouched.
  EXPECT_TRUE(texturing->IsAdded(2));
  EXPECT_FALSE(texturing->IsAdded(1));
  EXPECT_TRUE(texturing->GetLateAddBlend());
  // The order stays that of texturing even with the late add set, so the lateness comes from where
  // the add is placed in the program and not from moving the stage.
  EXPECT_EQ(texturing->getExecutionOrder(), RT::FFP_TEXTURING);
  auto* normalMap = dynamic_cast<QV7::SNormalMapLighting*>(
      copied("SGX_NormalMapLighting", {{"height_scale", "0.25"}, {"two_sided", "1"}, {"normalmap_space", "parallax"}}));
  ASSERT_NE(normalMap, nullptr);
  EXPECT_FLOAT_EQ(normalMap->GetHeightScale(), 0.25f);
  EXPECT_TRUE(normalMap->GetTwoSided());
  EXPECT_EQ(normalMap->getNormalMapSpace(), RT::NormalMapLighting::NMS_PARALLAX);
  auto* perPixel = dynamic_cast<QV7::SPerPixelLighting*>(copied("SGX_PerPixelLighting", {{"two_sided", "1"}}));
  ASSERT_NE(perPixel, nullptr);
  EXPECT_TRUE(perPixel->GetTwoSided());
  auto* read = dynamic_cast<QV7::SNormalMap*>(copied(QV7::SRS_NORMAL_MAP, {{"normalmap_space", "parallax_occlusion"}}));
  ASSERT_NE(read, nullptr);
  // The engine's normal read treats parallax_occlusion as its one parallax space.
  EXPECT_EQ(read->GetSpace(), QV7::SNormalMap::SPACE_PARALLAX);
  for (RT::SubRenderState* s : std::initializer_list<RT::SubRenderState*>{texturing, normalMap, perPixel, read})
    g.destroySubRenderState(s);
}

namespace {
// The metal-roughness lighting of one directional light without ambient
// light: the diffuse part and GGX's specular part, Smith's visibility,
// Schlick's Fresnel.
V3 metalRoughness(const V3& base, double roughness, double metalness, const V3& n, const V3& v, const V3& l,
                  const V3& colour)
{
  const double nl = clamp01(n.dot(l));
  // Returned early because a surface turned away gets no light, and because a zero n . l together
  // with a small n . v would bring the visibility's denominator close to zero.
  if (nl <= 0) return {0, 0, 0};
  // The lower bound keeps the highlight from shrinking to a point on very smooth surfaces. The
  // fourth power is the square of alpha, alpha being the roughness squared.
  const double r = std::clamp(roughness, 0.089, 1.0), a2 = r * r * r * r;
  const V3 h = (v + l).normalised();
  // n . v is held above zero so that the division in the visibility term stays finite at grazing
  // views.
  const double nv = std::max(n.dot(v), 0.0001), nh = clamp01(n.dot(h)), lh = clamp01(l.dot(h));
  const double k = nh * nh * (a2 - 1) + 1, d = a2 / (M_PI * k * k);
  const double vis = 0.5 / (nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2));
  const double fresnel = std::pow(1 - lh, 5);
  const double b[3] = {base.x, base.y, base.z}, c[3] = {colour.x, colour.y, colour.z};
  double out[3];
  for (int i = 0; i < 3; i++) {
    // Reflectance at normal incidence runs from 0.04 for a non-metal to the base colour for a
    // metal. With the metalness used below, 64/255 = 0.251, red gives 0.04 x 0.749 + 0.9 x 0.251 =
    // 0.256.
    const double f0 = 0.04 * (1 - metalness) + b[i] * metalness;
    // The diffuse part is not divided by pi, so the specular part is multiplied by it to keep the
    // two in proportion. Metalness removes the diffuse part.
    out[i] = (b[i] * (1 - metalness) + M_PI * d * vis * (f0 + (1 - f0) * fresnel)) * c[i] * nl;
  }
  return {out[0], out[1], out[2]};
}
}  // namespace

TEST_F(Qv7StageFramesTest, OnAMetalRoughnessPassTheMapsNormalLightsAndTheEmissiveComesAfter)
{
  tangents();
  light({0.5, 0.3, 0.8});
  look(Ogre::Vector3(-60, 40, 270));
  const std::array<int, 3> texel = encode(V3{-0.35, 0.25, 0.9}.normalised());
  uniformMap("cookTangentMap", bytes(texel[0], texel[1], texel[2]));
  // Green roughness, blue metalness.
  const int roughness = 153, metalness = 64;
  uniformMap("cookRough", bytes(255, roughness, metalness));
  uniformMap("cookGlow", bytes(30, 20, 10));
  const V3 n = decode(texel);
  struct Case {
    const char* what;
    bool normal, emissive;
  };
  int k = 0;
  // The cases build on each other, first the roughness map alone, then the normal map, then the
  // emissive unit, so the first one that fails points to the stage at fault.
  for (const Case& c : {Case{"the surface's normal", false, false}, Case{"the map's normal", true, false},
                        Case{"the map's normal and an emissive unit", true, true}}) {
    SCOPED_TRACE(c.what);
    const std::string name = "MetalRoughness" + std::to_string(k++);
    show(name, [&](Ogre::Pass* p) {
      colours(p);
      if (c.normal) unit(p, "normal", "cookTangentMap");
      unit(p, "roughness", "cookRough");
      if (c.emissive) unit(p, "emissive", "cookGlow");
    });
    draw();
    // Compared point by point, not with compareAll(), because the specular part changes with the
    // direction to the eye across the quad.
    EXPECT_GT(compare(
                  [&](const V3& p) {
                    const V3 lit = metalRoughness({0.9, 0.7, 0.5}, unorm(roughness), unorm(metalness),
                                                  c.normal ? n : V3{0, 0, 1}, (eyePosition() - p).normalised(),
                                                  toLight_, {1.0, 0.8, 0.6});
                    // The emissive colour is added after the lighting, so it depends on neither
                    // the normal nor the roughness.
                    const double glow = c.emissive ? 1 : 0;
                    return Rgba{lit.x + glow * unorm(30), lit.y + glow * unorm(20), lit.z + glow * unorm(10), 1};
                  },
                  false),
              1000);
  }
}

TEST_F(Qv7StageFramesTest, ScriptsGetTheEnginesStagesForTheSystemsLightingForms)
{
  struct Case {
    const char* property;
    bool normalMap;  // else per-pixel
  };
  int k = 0;
  for (const Case& c : {Case{"lighting_stage per_pixel", false},
                        Case{"lighting_stage normal_map scriptNormal.png tangent_space 0", true}}) {
    SCOPED_TRACE(c.property);
    const std::string name = "StageScript" + std::to_string(k++);
    const std::string text = "material " + name + "\n{\n  technique\n  {\n    pass\n    {\n      rtshader_system\n      {\n" +
                             "        " + c.property + "\n      }\n    }\n  }\n}\n";
    // The stream reads the string's own memory without copying or freeing it and is opened
    // read-only, which is why the const_cast is harmless. The text has to outlive the parsing.
    Ogre::DataStreamPtr stream(
        OGRE_NEW Ogre::MemoryDataStream(name, const_cast<char*>(text.data()), text.size(), false, true));
    Ogre::MaterialManager::getSingleton().parseScript(stream, group_);
    // Fatal, because the render state asked for below exists only if the script gave a material.
    ASSERT_TRUE(Ogre::MaterialManager::getSingleton().resourceExists(name, group_));
    int found = 0;
    // There is no stagesOf() here: parsing the rtshader_system block has already made the
    // technique and its render state.
    for (RT::SubRenderState* s : Generator::getSingleton().getRenderState(scheme_, name, group_, 0)->getSubRenderStates()) {
      if (c.normalMap) {
        auto* stage = dynamic_cast<QV7::SNormalMapLighting*>(s);
        // The class is tested and not the type name, since the engine's stage goes by the system's
        // own name and the name would not tell them apart.
        found += stage != nullptr;
        if (stage) {
          EXPECT_EQ(stage->getNormalMapTextureName(), "scriptNormal.png");
        }
      } else {
        found += dynamic_cast<QV7::SPerPixelLighting*>(s) != nullptr;
      }
    }
    // Zero would mean that the script got some other class of stage, and two that the stage was
    // added twice.
    EXPECT_EQ(found, 1);
  }
}
