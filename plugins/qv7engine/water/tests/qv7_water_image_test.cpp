// Frames of the water read back against the test's own geometry from the
// camera's matrices: a red box mirrored in calm water, the rows below the
// horizon, waves that move unless paused, the colour's gradient by the
// sun's height, the view from under the surface with god rays, and the
// shallows: the floor fading into the water colour with depth and
// distance, foam, the thinned edge and caustics over what lies just under
// the surface, and the scene below mirrored in the surface seen from under it.
// Images compare on x86_64 and arm64; armhf's renderer rounds differently.
#include <OgreCamera.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/water/qv7_water.h"

#if !defined(__arm__)

using namespace QV7;

namespace {

// Side of the square frame in pixels. The pixel numbers written out in the tests, such as rows 44
// to 51 or the 14 pixel sidesteps, are chosen for this size and have to be looked at again if it
// changes.
constexpr int kSide = 64;

}  // namespace

// A test sets the water, places the camera and calls grab(), which copies the frame into pixels_.
// It then reads colours with at(), at pixels that project() finds for world points. The water
// stays at y = 0, so a height below it is simply a negative y.
class Qv7WaterImageTest : public Qv7BufferSceneTest {
 protected:
  Qv7WaterImageTest() : Qv7BufferSceneTest("waterimage", kSide) {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    // A fatal assertion in the base SetUp leaves just that function, so without this check the
    // lines below would run on a scene that was not fully set up.
    if (HasFatalFailure()) return;
    v_ = wholeViewport();
    // Overlays are drawn on top of the scene and would end up in the pixels compared.
    v_->SetOverlayEnable(false);
    env()->RegisterViewport(v_);
    // Paused water keeps its waves still, so two frames that differ in one setting can be compared
    // pixel by pixel. The test of moving waves lifts the pause itself.
    env()->SetPaused(true);
    env()->SetEnable(true);
    env()->SetWaterEnable(true);
    ASSERT_NE(water()->GetHydrax(), nullptr);
    frame();
    // Sized here so that at() stays inside the buffer even before the first grab().
    pixels_.resize(static_cast<size_t>(kSide) * kSide * 4);
  }
  SEnvironment* env() const { return s_->GetEnvironment(); }
  SWater* water() const { return env()->GetWater(); }
  Ogre::Camera* camera() const { return cam_->GetOgreCameraPointer(); }
  void place(const Ogre::Vector3& eye, const Ogre::Vector3& target)
  {
    // lookAt turns the node from where it stands, so the position has to be set before it.
    cam_->SetPosition(eye);
    cam_->GetOgreSceneNodePointer()->lookAt(target, Ogre::Node::TS_WORLD);
  }
  // Callers may pass a vector of any length. The height that counts is the y after normalising:
  // (1, -0.3, 0) gives about -0.29.
  void sun(const Ogre::Vector3& towardSun) { env()->GetSun()->SetLightDirection(towardSun.normalisedCopy()); }
  // Two frames: the water lays its grid out as a frame starts, on the
  // camera of the frame before.
  void grab()
  {
    frame();
    frame();
    pixels_ = readSquare();
  }
  // Reads the frame of the last grab(), row 0 at the top, four bytes to a pixel, and scales the
  // first three to 0..1. Pixel (3, 2) starts at byte (2 * 64 + 3) * 4 = 524. There is no range
  // check, so x and y must lie in 0..kSide - 1.
  Ogre::Vector3 at(int x, int y) const
  {
    const size_t i = (static_cast<size_t>(y) * kSide + x) * 4;
    return Ogre::Vector3(pixels_[i], pixels_[i + 1], pixels_[i + 2]) / 255.0f;
  }
  // Where a world point lands, in pixels.
  Ogre::Vector2 project(const Ogre::Vector3& world) const
  {
    // Multiplying a Vector3 by a Matrix4 also divides by w, so p is in -1..1 inside the view. The
    // y axis is flipped because rows count downwards: p.y = 0.5 lands on row 16 and p.y = 0 on row
    // 32. A point behind the camera gets coordinates too, so it must lie in front.
    const Ogre::Vector3 p = camera()->getProjectionMatrix() * (camera()->getViewMatrix() * world);
    return Ogre::Vector2((p.x + 1) * 0.5f * kSide, (1 - p.y) * 0.5f * kSide);
  }
  // The right and bottom limits are excluded because the coordinates are cut to whole numbers for
  // at(), where 64 would be one past the last row or column.
  static bool inView(const Ogre::Vector2& p) { return p.x >= 0 && p.y >= 0 && p.x < kSide && p.y < kSide; }
  Ogre::Vector3 rayOf(int x, int y) const
  {
    // The half pixel aims the ray through the pixel's centre. The viewport coordinates run from 0
    // to 1 with the origin at the top left, matching at().
    return camera()->getCameraToViewportRay((x + 0.5f) / kSide, (y + 0.5f) / kSide).getDirection();
  }
  // A box of unlit red around a point.
  void redBox(const Ogre::Vector3& centre, float half)
  {
    slab(centre - Ogre::Vector3(half), centre + Ogre::Vector3(half), Ogre::ColourValue::Red);
  }
  // An unlit box of one colour between two corners.
  void slab(const Ogre::Vector3& low, const Ogre::Vector3& high, const Ogre::ColourValue& colour)
  {
    auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
    const std::string group = s_->GetGroupName();
    // The counter keeps names unique for the whole test. clearSlabs() destroys the boxes but
    // leaves their materials and programs registered, so starting again from 0 would ask for names
    // already taken.
    const std::string name = "WaterTestSlab" + std::to_string(slabs_++);
    auto vp = programs.createProgram(name + "_vp", group, "glsles", Ogre::GPT_VERTEX_PROGRAM);
    vp->setSource("#version 300 es\nprecision highp float;\nin vec4 vertex;\nuniform mat4 worldViewProj;\n"
                  "void main() { gl_Position = worldViewProj * vertex; }\n");
    auto fp = programs.createProgram(name + "_fp", group, "glsles", Ogre::GPT_FRAGMENT_PROGRAM);
    fp->setSource("#version 300 es\nprecision highp float;\nout vec4 fragColour;\nuniform vec4 colour;\n"
                  "void main() { fragColour = colour; }\n");
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, group);
    Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
    pass->setLightingEnabled(false);
    // The face table does not wind all six sides the same way as seen from outside, so culling
    // would drop some of them.
    pass->setCullingMode(Ogre::CULL_NONE);
    pass->setVertexProgram(name + "_vp");
    // The renderer fills this matrix in for whichever camera is drawing, which puts the box in its
    // right place in the water's reflection and depth textures as well as in the window.
    pass->getVertexProgramParameters()->setNamedAutoConstant("worldViewProj",
                                                             Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);
    pass->setFragmentProgram(name + "_fp");
    pass->getFragmentProgramParameters()->setNamedConstant("colour", colour);
    Ogre::ManualObject* box = s_->GetOgreScenePointer()->createManualObject(name);
    box->begin(name, Ogre::RenderOperation::OT_TRIANGLE_LIST, group);
    // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is (high.x,
    // low.y, high.z).
    for (int i = 0; i < 8; i++)
      box->position(i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z);
    // Each row holds the four corners that share one bit, in order around the face: 0, 1, 3, 2 all
    // have low z. Listing them as 0, 1, 2, 3 would cross over and leave the quad folded.
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces) box->quad(f[0], f[1], f[2], f[3]);
    box->end();
    s_->GetOgreScenePointer()->getRootSceneNode()->attachObject(box);
    slabNodes_.push_back(box);
  }
  // A floor whose top lies depth under the water, wide enough to fill the view.
  void floor(float depth, const Ogre::ColourValue& colour)
  {
    // The slab is one unit thick: a depth of 0.5 spans y from -1.5 to -0.5.
    slab(Ogre::Vector3(-60, -depth - 1, -60), Ogre::Vector3(60, -depth, 60), colour);
  }
  void clearSlabs()
  {
    // The list is emptied afterwards because its pointers no longer refer to living objects.
    for (Ogre::ManualObject* o : slabNodes_) s_->GetOgreScenePointer()->destroyManualObject(o);
    slabNodes_.clear();
  }
  // Where the ray through a pixel meets the plane y = height.
  Ogre::Vector3 hit(int x, int y, float height) const
  {
    const Ogre::Vector3 eye = camera()->getDerivedPosition();
    const Ogre::Vector3 ray = rayOf(x, y);
    // The factor is the distance along the ray: from eye height 3 to height -0.5 with ray.y =
    // -0.707 it is -3.5 / -0.707, about 4.95. A level ray has no such point, and a negative factor
    // means the plane lies behind the eye.
    return eye + ray * ((height - eye.y) / ray.y);
  }
  // Calm water with only the given components among foam, depth, smooth
  // and caustics, the sun's highlight off.
  void onlyShallowsEffects(std::initializer_list<SWater::WaterComponent*> on)
  {
    water()->SetInfinitePlaneStrength(0);
    water()->GetSun()->SetEnabled(false);
    // All four switches are written on each call, so nothing carries over from an earlier call.
    // The casts give the list one element type, which the braces need.
    for (SWater::WaterComponent* c : {static_cast<SWater::WaterComponent*>(water()->GetFoam()),
                                      static_cast<SWater::WaterComponent*>(water()->GetDepth()),
                                      static_cast<SWater::WaterComponent*>(water()->GetSmooth()),
                                      static_cast<SWater::WaterComponent*>(water()->GetCaustics())})
      c->SetEnabled(std::find(on.begin(), on.end(), c) != on.end());
  }
  SViewPort* v_ = nullptr;
  // The last grabbed frame. The next grab() replaces it, so a test that compares two frames keeps
  // a copy of the first.
  std::vector<unsigned char> pixels_;
  int slabs_ = 0;
  // The boxes made since the last clearSlabs(), which destroys them through the scene manager.
  std::vector<Ogre::ManualObject*> slabNodes_;
};

TEST_F(Qv7WaterImageTest, CalmWaterMirrorsABoxWhereItsMirroredCentreProjects)
{
  water()->SetInfinitePlaneStrength(0);
  water()->GetSun()->SetEnabled(false);
  const Ogre::Vector3 centre(0, 2, 0);
  redBox(centre, 0.75f);
  place(Ogre::Vector3(0, 3, 12), Ogre::Vector3(0, 0, 0));
  grab();
  const Ogre::Vector2 box = project(centre);
  // A flat mirror at y = 0 shows a point where the same point with its height negated would be
  // seen, so the centre at y = 2 is looked for at y = -2.
  const Ogre::Vector2 mirrored = project(Ogre::Vector3(centre.x, -centre.y, centre.z));
  // Without this gap the pixel sampled for the image could belong to the box itself, and the test
  // would pass with no reflection at all.
  ASSERT_GT(mirrored.y, box.y + 6) << "the mirror image lies below the box";
  const Ogre::Vector3 real = at(static_cast<int>(box.x), static_cast<int>(box.y));
  EXPECT_GT(real.x, 0.9f) << "the box itself";
  const Ogre::Vector3 image = at(static_cast<int>(mirrored.x), static_cast<int>(mirrored.y));
  // The surface mixes its own colour into the reflection, so the image is asked to be mostly red
  // rather than fully red.
  EXPECT_GT(image.x, image.y) << image;
  EXPECT_GT(image.x, image.z) << image;
  // The red must belong to the image and not to the whole surface: 14 pixels to either side the
  // water's blue has to win again.
  for (int dx : {-14, 14}) {
    const Ogre::Vector3 beside = at(static_cast<int>(mirrored.x) + dx, static_cast<int>(mirrored.y));
    EXPECT_LT(beside.x, beside.z) << "water beside the image " << dx << " " << beside;
  }
}

TEST_F(Qv7WaterImageTest, EveryRowBelowTheHorizonIsWaterAndNoneAbove)
{
  water()->GetSun()->SetEnabled(false);
  // Grazing water mirrors the render textures' black: the window's own
  // background tells the sky apart.
  const Ogre::Vector3 background(0.6f, 0, 0.6f);
  v_->GetOgreViewPortPointer()->setBackgroundColour(Ogre::ColourValue(background.x, background.y, background.z));
  const struct {
    Ogre::Vector3 eye, target;
  } cases[] = {{{0, 4, 0}, {0, 3.6f, -10}}, {{5, 20, 5}, {5, 17, -10}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.eye);
    place(c.eye, c.target);
    grab();
    // A row counts as water when its ray meets y = 0 within the far plane: from height 4 with
    // ray.y = -0.01 that is 400 units away. Rows that point down but meet the water beyond 99
    // percent of the far distance belong to neither group and are skipped.
    const float far = camera()->getFarClipDistance();
    int water = 0, sky = 0;
    for (int y = 0; y < kSide; y++) {
      // One ray serves the whole row, since the camera has no roll and the horizon runs level
      // across the frame.
      const Ogre::Vector3 ray = rayOf(kSide / 2, y);
      // The water reaches as far as the camera sees.
      const bool below = ray.y < 0 && c.eye.y / -ray.y < far * 0.99f;
      const bool above = ray.y >= 0;
      if (!below && !above) continue;
      for (int x = 0; x < kSide; x += 7) {
        const Ogre::Vector3 p = at(x, y);
        const float off = (p - background).length();
        if (below) {
          EXPECT_GT(off, 0.3f) << "row " << y << " column " << x << " " << p;
        }
        if (above) {
          EXPECT_LT(off, 0.02f) << "row " << y << " column " << x << " " << p;
        }
      }
      (below ? water : sky)++;
    }
    // The loop checks nothing if no row falls into a group, so both groups must hold enough rows
    // for the result to mean something.
    EXPECT_GT(water, 4);
    EXPECT_GT(sky, 4);
  }
}

TEST_F(Qv7WaterImageTest, WavesMoveBetweenFramesUnlessTheEnvironmentIsPaused)
{
  place(Ogre::Vector3(0, 3, 0), Ogre::Vector3(0, 0, -10));
  sun(Ogre::Vector3(0.3f, 0.8f, -0.5f));
  // The same steps run in both passes: a frame, half a second of water time, another frame.
  // Paused, not one byte may differ. Running, more than a twentieth must, which is 819 of the
  // 16384 bytes.
  for (bool paused : {true, false}) {
    SCOPED_TRACE(paused);
    env()->SetPaused(paused);
    grab();
    const std::vector<unsigned char> first = pixels_;
    water()->Update(0.5f);
    grab();
    size_t changed = 0;
    for (size_t i = 0; i < first.size(); i++)
      if (first[i] != pixels_[i]) changed++;
    if (paused) EXPECT_EQ(changed, 0u);
    else EXPECT_GT(changed, first.size() / 20);
  }
}

TEST_F(Qv7WaterImageTest, TheSurfaceDarkensWithTheSunByTheColourGradient)
{
  water()->SetInfinitePlaneStrength(0);
  place(Ogre::Vector3(0, 6, 0), Ogre::Vector3(0, 0, -10));
  // Averages 8 by 8 pixels in the lower middle of the frame, where the camera looks down on the
  // near water, so that no single pixel decides. The division by 64 is the number of pixels; the
  // three channels stay summed.
  const auto patch = [&] {
    grab();
    Ogre::Vector3 sum = Ogre::Vector3::ZERO;
    for (int y = 44; y < 52; y++)
      for (int x = 28; x < 36; x++) sum += at(x, y);
    return (sum.x + sum.y + sum.z) / 64;
  };
  sun(Ogre::Vector3(0, 1, 0));
  const float noon = patch();
  sun(Ogre::Vector3(1, -0.3f, 0));
  const float night = patch();
  // The ratio of the gradient at the two heights, 1 / 0.4 = 2.5. The frames are compared as a
  // ratio too, so that a factor common to both drops out. The normalised night sun stands at -0.29
  // rather than -0.3, which changes nothing because the gradient is flat below the horizon.
  const float expected = water()->GetGradientColour(1).b / water()->GetGradientColour(-0.3f).b;
  EXPECT_NEAR(expected, 2.5f, 1e-4f);
  ASSERT_GT(night, 0);
  EXPECT_NEAR(noon / night / expected, 1, 0.15f) << noon << " " << night;
}

TEST_F(Qv7WaterImageTest, FromUnderTheSurfaceTheWaterColourFillsTheViewAndGodRaysBrightenTowardTheSun)
{
  const Ogre::Vector3 toward = Ogre::Vector3(0, 1, -1).normalisedCopy();
  sun(toward);
  // The view rises about 53 degrees and the sun stands at 45, straight ahead, so the sun's
  // direction falls in the middle column a little below the centre of the frame.
  place(Ogre::Vector3(0, -4, 0), Ogre::Vector3(0, 0, -3));
  water()->GetGodRays()->SetEnabled(false);
  grab();
  // If the frame were not drawn as an underwater one, the colours below would be those of another
  // view.
  ASSERT_TRUE(water()->GetHydrax()->isCurrentFrameUnderwater());
  const Ogre::Vector3 plain = at(kSide / 2, kSide / 4);
  EXPECT_GT(plain.z, plain.x);
  EXPECT_GT(plain.y, plain.x);
  water()->GetGodRays()->SetEnabled(true);
  grab();
  // Down the column from the top of the view to the sun's direction the
  // brightness rises.
  const Ogre::Vector2 sunAt = project(camera()->getDerivedPosition() + toward * 100);
  // More than 12 rows of height keep the three samples apart. With the sun on row 40 they are
  // taken at rows 2, 21 and 40.
  ASSERT_GT(sunAt.y, 12);
  ASSERT_LT(sunAt.y, kSide);
  std::vector<float> grey;
  for (int y : {2, (2 + static_cast<int>(sunAt.y)) / 2, static_cast<int>(sunAt.y)}) {
    const Ogre::Vector3 p = at(kSide / 2, y);
    grey.push_back(p.x + p.y + p.z);
  }
  EXPECT_LT(grey[0], grey[1]);
  EXPECT_LT(grey[1], grey[2]);
  EXPECT_GT(grey[2], plain.x + plain.y + plain.z);
}

TEST_F(Qv7WaterImageTest, DepthColouringShiftsTheFloorTowardTheWaterColourWithDepthAndDistance)
{
  place(Ogre::Vector3(0, 3, 3), Ogre::Vector3(0, 0, 0));
  const int x = kSide / 2, y = kSide / 2;
  const float depthLimit = water()->GetDepth()->GetDepthLimit();
  const float distanceLimit = water()->GetDepth()->GetDistanceLimit();
  // Red tells the white floor apart from the water's colour.
  const auto red = [&](bool depthOn, float depth) {
    onlyShallowsEffects(depthOn ? std::initializer_list<SWater::WaterComponent*>{water()->GetDepth()}
                                : std::initializer_list<SWater::WaterComponent*>{});
    clearSlabs();
    if (depth > 0) floor(depth, Ogre::ColourValue::White);
    grab();
    return at(x, y).x;
  };
  const float open = red(true, 0);
  // What the floor adds over open water falls as 1 - k, k the share of the
  // water colour from the depth and the distance of the point seen.
  const auto seen = [&](float depth) {
    const Ogre::Vector3 p = hit(x, y, -depth);
    const float r = std::min(depth / depthLimit, 1.0f);
    const float g = std::min(p.distance(camera()->getDerivedPosition()) / distanceLimit, 1.0f);
    return (1 - r) * (1 - g);
  };
  const float shallow = 0.5f;
  const float added = red(true, shallow) - open;
  ASSERT_GT(added, 0.1f) << "the shallow floor shows through";
  for (float depth : {1.5f, 3.0f}) {
    SCOPED_TRACE(depth);
    // Dividing by the shallow floor's contribution cancels what both depths have in common. For
    // depth 1.5 the expected ratio is 0.244 / 0.425, about 0.57.
    EXPECT_NEAR((red(true, depth) - open) / added, seen(depth) / seen(shallow), 0.1f);
  }
  EXPECT_LT(red(false, shallow) - red(false, 0), added * 0.3f) << "without depth the body hides the floor";
}

TEST_F(Qv7WaterImageTest, FoamBrightensTheSurfaceOverShallowsWithinItsDistancesOnly)
{
  // A dark box whose top lies a little under the surface, its foam band
  // the foam scale of the depth limit.
  const float top = 0.3f;
  // Foam needs a depth share below its scale: 0.3 / 9 = 0.033 against 0.075. If the defaults moved
  // past this, the cases below would test nothing.
  ASSERT_LT(top / water()->GetDepth()->GetDepthLimit(), water()->GetFoam()->GetScale());
  slab(Ogre::Vector3(-1, -3, -1), Ogre::Vector3(1, -top, 1), Ogre::ColourValue(0, 0, 0.2f));
  place(Ogre::Vector3(0, 3, 3), Ogre::Vector3(0, 0, 0));
  const Ogre::Vector2 over = project(Ogre::Vector3(0, 0, 0));
  // This point lies behind the box, so the line of sight passes into open water beyond it.
  const Ogre::Vector2 open = project(Ogre::Vector3(0, 0, -2.5f));
  ASSERT_TRUE(inView(over) && inView(open));
  ASSERT_GT(over.y, open.y + 6);
  // Distance from the eye to the origin, the surface point sampled as over; about 4.24. One unit
  // less as the foam's maximum, or one more as its start, leaves that point outside the foaming
  // range.
  const float distance = camera()->getDerivedPosition().length();
  const auto grey = [&](const Ogre::Vector2& p) {
    const Ogre::Vector3 c = at(static_cast<int>(p.x), static_cast<int>(p.y));
    return c.x + c.y + c.z;
  };
  onlyShallowsEffects({water()->GetDepth()});
  grab();
  const float plainOver = grey(over), plainOpen = grey(open);
  const struct {
    float maxDistance, start, transparency;
    bool foams;
  } cases[] = {
      {75000000, 0, 1, true},
      {75000000, 0, 0.5f, true},
      {distance - 1, 0, 1, false},
      {75000000, distance + 1, 1, false},
      {75000000, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.maxDistance << " " << c.start << " " << c.transparency);
    onlyShallowsEffects({water()->GetDepth(), water()->GetFoam()});
    // Each case writes all three foam settings, so none inherits a value from the case before.
    water()->GetFoam()->SetMaxDistance(c.maxDistance);
    water()->GetFoam()->SetStart(c.start);
    water()->GetFoam()->SetTransparency(c.transparency);
    grab();
    // The sum of three channels must rise in step with the transparency: by more than 0.6 at full
    // strength and by more than 0.3 at half.
    if (c.foams) EXPECT_GT(grey(over), plainOver + 0.6f * c.transparency);
    else EXPECT_NEAR(grey(over), plainOver, 0.03f);
    EXPECT_NEAR(grey(open), plainOpen, 0.03f) << "no foam over deep water";
  }
}

TEST_F(Qv7WaterImageTest, EdgeSmoothingThinsTheSurfaceOverWhatStandsJustUnderIt)
{
  const float top = 0.1f;
  slab(Ogre::Vector3(-1, -3, -1), Ogre::Vector3(1, -top, 1), Ogre::ColourValue::Red);
  place(Ogre::Vector3(0, 3, 3), Ogre::Vector3(0, 0, 0));
  const Ogre::Vector2 over = project(Ogre::Vector3(0, 0, 0));
  const Ogre::Vector2 open = project(Ogre::Vector3(0, 0, -2.5f));
  ASSERT_TRUE(inView(over) && inView(open));
  const auto red = [&](const Ogre::Vector2& p) { return at(static_cast<int>(p.x), static_cast<int>(p.y)).x; };
  onlyShallowsEffects({water()->GetDepth()});
  grab();
  const float plainOver = red(over), plainOpen = red(open);
  // The box is pure red, so thinning shows as red rising towards 1. The unthinned surface has to
  // start well below that to leave room for the change.
  ASSERT_LT(plainOver, 0.7f);
  for (float power : {5.0f, 40.0f}) {
    SCOPED_TRACE(power);
    onlyShallowsEffects({water()->GetDepth(), water()->GetSmooth()});
    water()->GetSmooth()->SetPower(power);
    grab();
    // The surface keeps the share depth / limit x power of itself over
    // the box seen through it.
    const float kept = std::min(top / water()->GetDepth()->GetDepthLimit() * power, 1.0f);
    EXPECT_NEAR(red(over), 1 * (1 - kept) + plainOver * kept, 0.06f);
    EXPECT_NEAR(red(open), plainOpen, 0.01f);
  }
}

TEST_F(Qv7WaterImageTest, CausticsModulateAShallowFloorOnlyWithinTheirEndDepth)
{
  place(Ogre::Vector3(0, 2, 1.5f), Ogre::Vector3(0, 0, 0));
  // The deepest floor, at end + 2 = 6.95, is about 11 units from the eye. Under the default
  // distance limit of 9 it would vanish in the water colour, and the case would pass without
  // showing that caustics stop at their end depth.
  water()->GetDepth()->SetDistanceLimit(50);
  const float end = water()->GetCaustics()->GetEnd() * water()->GetDepth()->GetDepthLimit();
  const struct {
    float depth;
    bool depthOn, modulated;
  } cases[] = {{1, true, true}, {end + 2, true, false}, {1, false, false}};
  // The third case has caustics switched on over a shallow floor but depth off: caustics work on
  // top of the depth effect, so nothing may change.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.depth << " " << c.depthOn);
    clearSlabs();
    floor(c.depth, Ogre::ColourValue(0.5f, 0.5f, 0.5f));
    // Both frames of a case go through the same steps and differ in the caustics switch alone. The
    // pixels are returned by value, as the second grab overwrites pixels_.
    const auto frameWith = [&](bool caustics) {
      onlyShallowsEffects({});
      water()->GetDepth()->SetEnabled(c.depthOn);
      water()->GetCaustics()->SetEnabled(caustics);
      grab();
      return pixels_;
    };
    const std::vector<unsigned char> off = frameWith(false), on = frameWith(true);
    int brightest = 0, darker = 0;
    for (int y = kSide / 2; y < kSide; y++)
      for (int x = 0; x < kSide; x++) {
        const size_t i = (static_cast<size_t>(y) * kSide + x) * 4;
        // The bytes are widened to int before subtracting, so a darker pixel gives a negative
        // difference. Two levels either way are allowed for rounding.
        const int d = on[i] - off[i];
        brightest = std::max(brightest, d);
        if (d < -2) darker++;
      }
    EXPECT_EQ(darker, 0) << "caustics only brighten";
    if (c.modulated) EXPECT_GT(brightest, 20);
    else EXPECT_LE(brightest, 2);
  }
}

TEST_F(Qv7WaterImageTest, UnderwaterReflectionsMirrorTheSceneBelowInTheSurface)
{
  water()->SetInfinitePlaneStrength(0);
  water()->GetSun()->SetEnabled(false);
  water()->GetGodRays()->SetEnabled(false);
  const Ogre::Vector3 centre(0, -2, 0);
  redBox(centre, 0.75f);
  place(Ogre::Vector3(0, -3, 12), Ogre::Vector3(0, 0, 0));
  const Ogre::Vector2 mirrored = project(Ogre::Vector3(centre.x, -centre.y, centre.z));
  // The pixels beside the image are read as well, so the whole span of 14 to each side has to be
  // in the frame.
  ASSERT_TRUE(inView(mirrored + Ogre::Vector2(14, 0)) && inView(mirrored - Ogre::Vector2(14, 0)));
  // The pass with reflections off shows that the red comes from the mirrored scene: the same pixel
  // then has to show the blue of the water.
  for (bool reflections : {true, false}) {
    SCOPED_TRACE(reflections);
    water()->GetUnderwaterReflections()->SetEnabled(reflections);
    grab();
    ASSERT_TRUE(water()->GetHydrax()->isCurrentFrameUnderwater());
    const Ogre::Vector3 image = at(static_cast<int>(mirrored.x), static_cast<int>(mirrored.y));
    if (reflections) {
      EXPECT_GT(image.x, image.y) << image;
      EXPECT_GT(image.x, image.z) << image;
    } else {
      EXPECT_LT(image.x, image.z) << image;
    }
    for (int dx : {-14, 14}) {
      const Ogre::Vector3 beside = at(static_cast<int>(mirrored.x) + dx, static_cast<int>(mirrored.y));
      EXPECT_LT(beside.x, beside.z) << "water beside the image " << dx << " " << beside;
    }
  }
}

#endif
