// The engine's programs drawing under Xvfb: a 200 by 200 quad in the z = 0
// plane, facing +z, drawn into a 64 by 64 target whose viewport shows the
// engine's own techniques ("QV7_LEGACY"). Each pixel is compared, within
// 2 of 255, with the programs' formulas worked out here in double
// precision at the world point the pixel's ray meets.
#include <algorithm>

#include "plugins/qv7engine/materials/tests/qv7_frame_fixture.h"

using namespace QV7;

// Draws one quad through the engine's programs and checks the target's pixels against the same
// lighting, fog, slicing, alpha rejection and reflection computed on the CPU. A test sets up its
// light or textures, builds a material with show, places the camera where the view matters, and
// calls draw before reading pixels back. The lit and fog tests share litPass, addLight and
// litReference, whose numbers repeat one another and must be changed together. The slice, alpha
// and cube tests switch lighting off, so what they expect does not depend on a light.
class Qv7ShaderFramesTest : public Qv7FrameTest {
 protected:
  // A lit, fogged pass: the material's colours and the fog's frames use it.
  static void litPass(Ogre::Pass* p)
  {
    p->setAmbient(0.5f, 0.5f, 0.5f);
    p->setDiffuse(0.6f, 0.3f, 0.9f, 0.5f);
    p->setSpecular(0.5f, 0.5f, 0.5f, 0.0f);
    p->setSelfIllumination(0.15f, 0.05f, 0.0f);
    p->setShininess(20);
  }
  static constexpr double kAmbientLight = 0.2;
  // Position and colour repeat the literals in addLight. If only one side changes, the reference
  // describes another light than the one drawn.
  V3 lightAt_{30, 40, 150};
  V3 lightColour_{0.8, 0.6, 0.4};
  void addLight()
  {
    scene_->SetAmbientLight(Ogre::ColourValue(0.2f, 0.2f, 0.2f));
    Ogre::Light* light = ogre_->createLight("framesLight");
    light->setType(Ogre::Light::LT_POINT);
    light->setDiffuseColour(0.8f, 0.6f, 0.4f);
    // Pure green here makes a mistake visible: were the specular colour used, the highlight would
    // turn green instead of taking the diffuse colour's 0.8, 0.6, 0.4.
    light->setSpecularColour(0, 1, 0);  // the programs use the diffuse colour
    Ogre::SceneNode* node = ogre_->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(30, 40, 150));
    node->attachObject(light);
  }
  // The loop for one light without attenuation, the others black.
  Rgba litReference(const V3& p) const
  {
    const V3 n{0, 0, 1};
    const V3 ld = (lightAt_ - p).normalised();
    const V3 camDir = (eyePosition() - p).normalised();
    // lc scales the highlight as well as the diffuse part, so a point facing away from the light
    // gets neither. The 20 is litPass's shininess, and the added 0.1 is part of the expected
    // formula.
    const double lc = clamp01(n.dot(ld));
    const double shinlt = std::pow(std::max(n.dot((ld + camDir).normalised()), 0.0), 20 + 0.1) * lc;
    const V3 matDif{0.6, 0.3, 0.9}, matSpec{0.5, 0.5, 0.5}, emissive{0.15, 0.05, 0.0};
    const V3 ambient = V3{0.5, 0.5, 0.5} * kAmbientLight;
    // Emissive and ambient are not added: the larger wins in each channel. Ambient is 0.5 * 0.2 =
    // 0.1, so emissive 0.15, 0.05, 0 gives 0.15, 0.1, 0.1.
    const double amb[3] = {std::max(emissive.x, ambient.x), std::max(emissive.y, ambient.y),
                           std::max(emissive.z, ambient.z)};
    const double dif[3] = {lightColour_.x * lc * matDif.x, lightColour_.y * lc * matDif.y,
                           lightColour_.z * lc * matDif.z};
    const double spec[3] = {lightColour_.x * shinlt * matSpec.x, lightColour_.y * shinlt * matSpec.y,
                            lightColour_.z * shinlt * matSpec.z};
    // Alpha is the material's diffuse alpha, 0.5, untouched by the light.
    return {clamp01(amb[0] + dif[0] + spec[0]), clamp01(amb[1] + dif[1] + spec[1]),
            clamp01(amb[2] + dif[2] + spec[2]), 0.5};
  }
};

TEST_F(Qv7ShaderFramesTest, ALitQuadUnderOnePointLight)
{
  addLight();
  show("Lit", litPass);
  for (const Ogre::Vector3& from : {Ogre::Vector3(0, 0, 300), Ogre::Vector3(-60, 30, 250)}) {
    SCOPED_TRACE(from);
    look(from);
    draw();
    EXPECT_GT(compare([&](const V3& p) { return litReference(p); }), 1000);
  }
}

TEST_F(Qv7ShaderFramesTest, FogFromTheClipDepth)
{
  addLight();
  show("Fogged", litPass);
  look(Ogre::Vector3(-60, 30, 250));
  const V3 red{1, 0, 0};
  struct Case {
    const char* what;
    Ogre::FogMode mode;
    float density, start, end;
  };
  // A non-zero density selects the exponential formula even when a range is given, as the fifth
  // case shows. The last case has neither density nor range and must leave the lit colour
  // unchanged.
  const Case cases[] = {
      {"linear", Ogre::FOG_LINEAR, 0, 150, 350},
      {"linear nearer", Ogre::FOG_LINEAR, 0, 50, 260},
      {"exp", Ogre::FOG_EXP, 0.002f, 0, 0},
      {"exp2", Ogre::FOG_EXP2, 0.004f, 0, 0},
      {"density wins over linear", Ogre::FOG_EXP, 0.003f, 150, 350},
      {"all zero", Ogre::FOG_NONE, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ogre_->setFog(c.mode, Ogre::ColourValue(1, 0, 0), c.density, c.start, c.end);
    draw();
    // Equal start and end would divide by zero; 0 stands for no linear fog, and the factor then
    // stays 1. For 150 to 350 the inverse is 1/200, so z = 250 gives (350 - 250) / 200 = 0.5.
    const double inverse = c.end != c.start ? 1.0 / (c.end - c.start) : 0.0;
    EXPECT_GT(compare([&](const V3& p) {
                const auto [z, w] = clip(p);
                double fog = 1.0;
                if (c.density == 0) {
                  if (inverse > 0) fog = (c.end - z) * inverse;
                } else {
                  // Powers of two, not of e, and the same formula for both exponential modes:
                  // density 0.004 at w = 250 gives 2^-1 = 0.5.
                  fog = std::exp2(-c.density * std::fabs(w));
                }
                fog = clamp01(fog);
                Rgba lit = litReference(p);
                const double tint[3] = {red.x, red.y, red.z};
                // A factor of 1 keeps the lit colour and 0 gives pure fog colour. Only the three
                // colour channels are mixed; alpha stays 0.5.
                for (int i = 0; i < 3; i++) lit[i] = fog * lit[i] + tint[i] * (1 - fog);
                return lit;
              }),
              1000);
  }
}

TEST_F(Qv7ShaderFramesTest, TheSlicePlaneCutsAlongAnyDirection)
{
  SMaterial* m = show("Sliced", [](Ogre::Pass* p) { p->setLightingEnabled(false); });
  root().SetSlicePlaneState(true);
  const auto whole = [](const V3&) { return false; };
  // Drawn once after each change: the plane reaches the programs at once.
  root().SetSlicePlane(Ogre::Vector4(0, 1, 0, -2));
  draw();
  // The side where the plane equation is positive is cut: with (0, 1, 0, -2), y = 3 gives 1 and
  // goes, y = 1 gives -1 and stays.
  expectCut([](const V3& p) { return p.y > 2; }, "above height 2");
  root().SetSlicePlane(Ogre::Vector4(1, -1, 0, 0));
  draw();
  expectCut([](const V3& p) { return p.x - p.y > 0; }, "along the diagonal");
  m->SetIgnoreSlicePlane(true);
  draw();
  expectCut(whole, "ignored by the material");
  // The plane is not set again: the diagonal one must still be in force once the material stops
  // ignoring it.
  m->SetIgnoreSlicePlane(false);
  draw();
  expectCut([](const V3& p) { return p.x - p.y > 0; }, "followed again");
  root().SetSlicePlaneState(false);
  draw();
  expectCut(whole, "disabled");
}

TEST_F(Qv7ShaderFramesTest, AnUnlitRejectingPassDiscardsTheClearTexels)
{
  // Four columns of texels: alpha 0.02, 0.04, 0.06 and 0.5.
  Ogre::TexturePtr map = Ogre::TextureManager::getSingleton().createManual(
      "framesAlpha", group_, Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_A8B8G8R8);
  const unsigned char alphas[4] = {5, 10, 16, 128};
  {
    Ogre::HardwarePixelBufferSharedPtr buffer = map->getBuffer();
    // The discarding lock gives up the old contents, so all 16 texels are written below. rowPitch
    // counts pixels, hence the factor of 4 to reach bytes.
    const Ogre::PixelBox& box = buffer->lock(Ogre::Box(0, 0, 4, 4), Ogre::HardwareBuffer::HBL_DISCARD);
    for (size_t y = 0; y < 4; y++)
      for (size_t x = 0; x < 4; x++)
        Ogre::PixelUtil::packColour(Ogre::ColourValue(1, 0.5f, 0.25f, alphas[x] / 255.0f), box.format,
                                    box.data + (y * box.rowPitch + x) * 4);
    buffer->unlock();
  }
  show("Rejecting", [&](Ogre::Pass* p) {
    p->setLightingEnabled(false);
    // The 128 is not the threshold expected below: the column with alpha 16 is under it and must
    // still be drawn.
    p->setAlphaRejectSettings(Ogre::CMPF_GREATER_EQUAL, 128);
    Ogre::TextureUnitState* u = p->createTextureUnitState();
    u->setName("diffuse");
    u->setTexture(map);
    // Without filtering each pixel takes one texel's alpha; blending across columns would blur the
    // step between 10 and 16.
    u->setTextureFiltering(Ogre::TFO_NONE);
  });
  draw();
  // The plane's u runs along x; its texel column is the quarter of x.
  const auto column = [](const V3& p) { return std::min(3, static_cast<int>((p.x + kHalf) / 50)); };
  // Alpha 10 is 0.039 and is cut, while 16 is 0.063 and stays.
  expectCut([&](const V3& p) { return alphas[column(p)] / 255.0 < 0.05; }, "rejected below 0.05");
  int kept = 0;
  for (int row = 0; row < size_; row++)
    for (int c = 0; c < size_; c++) {
      V3 at;
      // onQuad comes first because it fills the point the other conditions read. The two cut
      // columns are skipped, and so are 3 units at either edge of a column, where rounding could
      // pick the neighbouring texel.
      if (!onQuad(c, row, &at) || column(at) < 2 || std::fmod(at.x + kHalf, 50) < 3 || std::fmod(at.x + kHalf, 50) > 47)
        continue;
      const std::array<int, 4> got = pixel(c, row);
      EXPECT_LE(std::abs(got[0] - 255) + std::abs(got[1] - 128) + std::abs(got[2] - 64), 4) << c << "," << row;
      EXPECT_LE(std::abs(got[3] - alphas[column(at)]), 2) << c << "," << row;
      kept++;
    }
  // Guards against passing with hardly a pixel examined, as when the quad is out of view.
  EXPECT_GT(kept, 500);
}

TEST_F(Qv7ShaderFramesTest, ACubeReflectionShowsTheFaceAlongTheReflectedRay)
{
  // Faces +x, -x, +y, -y, +z, -z, each its own colour.
  const Ogre::ColourValue faces[6] = {Ogre::ColourValue(1, 0, 0), Ogre::ColourValue(0, 1, 0),
                                     Ogre::ColourValue(0, 0, 1), Ogre::ColourValue(1, 1, 0),
                                     Ogre::ColourValue(0, 1, 1), Ogre::ColourValue(1, 0, 1)};
  Ogre::TexturePtr cube = Ogre::TextureManager::getSingleton().createManual(
      "framesCube", group_, Ogre::TEX_TYPE_CUBE_MAP, 4, 4, 0, Ogre::PF_A8B8G8R8);
  for (size_t face = 0; face < 6; face++) {
    Ogre::HardwarePixelBufferSharedPtr buffer = cube->getBuffer(face);
    const Ogre::PixelBox& box = buffer->lock(Ogre::Box(0, 0, 4, 4), Ogre::HardwareBuffer::HBL_DISCARD);
    for (size_t y = 0; y < 4; y++)
      for (size_t x = 0; x < 4; x++)
        Ogre::PixelUtil::packColour(faces[face], box.format, box.data + (y * box.rowPitch + x) * 4);
    buffer->unlock();
  }
  Ogre::TexturePtr black = Ogre::TextureManager::getSingleton().createManual(
      "framesBlack", group_, Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_A8B8G8R8);
  {
    Ogre::HardwarePixelBufferSharedPtr buffer = black->getBuffer();
    const Ogre::PixelBox& box = buffer->lock(Ogre::Box(0, 0, 4, 4), Ogre::HardwareBuffer::HBL_DISCARD);
    std::memset(box.data, 0, 4 * box.rowPitch * 4);
    // The fourth byte of each texel is alpha, so the map is opaque black and adds no colour of its
    // own to the reflection.
    for (size_t i = 0; i < 16; i++) box.data[i * 4 + 3] = 255;
    buffer->unlock();
  }
  show("Mirror", [&](Ogre::Pass* p) {
    p->setLightingEnabled(false);
    Ogre::TextureUnitState* d = p->createTextureUnitState();
    d->setName("diffuse");
    d->setTexture(black);
    Ogre::TextureUnitState* r = p->createTextureUnitState();
    r->setName("reflection");
    r->setTexture(cube);
  });
  // Each view selects another face. From (0, 0, 300) the ray ends as (0, 0, -1), face 5; from
  // (300, 0, 150) as about (-0.89, 0, -0.45), face 1; from (0, 300, 150) likewise along -y, face
  // 3.
  for (const Ogre::Vector3& from : {Ogre::Vector3(0, 0, 300), Ogre::Vector3(300, 0, 150), Ogre::Vector3(0, 300, 150)}) {
    SCOPED_TRACE(from);
    look(from);
    draw();
    // At the quad's centre: the view ray reflected about +z, z negated as
    // the program reads the map.
    const V3 camDir = eyePosition().normalised();
    V3 ref = (camDir - V3{0, 0, 1} * (2 * camDir.z)) * -1.0;
    ref.z = -ref.z;
    const double ax = std::fabs(ref.x), ay = std::fabs(ref.y), az = std::fabs(ref.z);
    // The component of largest magnitude picks the axis and its sign the face, in the order of the
    // faces array.
    const int face = ax >= ay && ax >= az ? (ref.x > 0 ? 0 : 1) : ay >= az ? (ref.y > 0 ? 2 : 3) : (ref.z > 0 ? 4 : 5);
    // Multiplying a Vector3 by the projection matrix also divides by w, giving coordinates from -1
    // to 1. Rows count downwards, so y is flipped; 0, 0 lands on pixel 32, 32 of 64.
    const Ogre::Vector3 centre = camera_->getProjectionMatrix() * (camera_->getViewMatrix() * Ogre::Vector3::ZERO);
    const int column = static_cast<int>((centre.x + 1) / 2 * size_), row = static_cast<int>((1 - centre.y) / 2 * size_);
    const std::array<int, 4> got = pixel(column, row);
    for (int c = 0; c < 3; c++)
      EXPECT_LE(std::abs(got[c] - static_cast<int>(faces[face][c] * 255)), 2) << "face " << face << " channel " << c;
  }
}
