// The HDR post effect on viewports of a render buffer: its compositor read
// back, the switch, the listeners and their kernel, and flat grey frames
// through the tone map against the formula of its material file.
#include <OgreCompositionPass.h>
#include <OgreCompositionTargetPass.h>
#include <OgreCompositionTechnique.h>
#include <OgreCompositor.h>
#include <OgreCompositorChain.h>
#include <OgreGpuProgramManager.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <chrono>
#include <cmath>

#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/posteffects/qv7_hdr.h"

using QV7::SHdrHandler;
using QV7::SHdrListener;

namespace {

// Prefixes that the tables below join to the short names; a name that has to match in full, such
// as the compositor's own, is spelled out where it is used.
const std::string kTex = "QV7/Internal/Hdr/Input/Texture/";
const std::string kMat = "Ogre/Compositor/HDR/";

// g(x) of the bloom kernel, in double.
double gauss(double x) { return std::exp(-x * x / 50.0) / (5.0 * std::sqrt(2.0 * M_PI)); }
// An 8-bit texture's value of x.
double q8(double x) { return std::round(std::clamp(x, 0.0, 1.0) * 255.0) / 255.0; }

// The settled frame of a flat grey v, as the materials' file documents it,
// each intermediate texture holding 8 bits.
double toneMapped(double v, double blur, double effect, double gamma)
{
  // For the 128/255 grey of the flat frame test the raw key is about 0.4908, which 8 bits hold as
  // 125/255, or 0.4902.
  const double key = q8(1.03 - 2.0 / (2.0 + std::log10(1.0 + 100.0 * v)));
  // Once adaptation has finished, the adapted luminance of a flat frame equals the frame's own, so
  // this formula holds for a settled frame and not for the first ones after switching on.
  const double adapted = v;
  double taps = gauss(0);
  // Seven taps on both sides of the centre, weighted 1.25 times, add up with it to about 1.064, so
  // a blur pass brightens a flat picture slightly instead of keeping it.
  for (int j = 1; j < 8; j++) taps += 2 * 1.25 * gauss(j);
  // With v = 128/255 the scaled luminance is 0.4892; less the 0.25 threshold this leaves 0.2392,
  // or 61/255. A dark frame would go below zero and is held at 0.
  const double bright = q8(std::max(v * key / (adapted + 0.001) - 0.25, 0.0));
  // One factor of taps for the pass along x and one for the pass along y, rounded after both
  // because both write an 8-bit texture: 61 becomes 65, then 69.
  const double bloom = q8(taps * q8(taps * bright));
  const double s = v * key / (adapted + 0.001);
  // Effect blends from the plain colour to the compressed one, and blur adds bloom on top. With
  // blur 0.2 and effect 0.3 the grey 0.502 loses 0.052 and gains 0.054, ending near 0.504.
  const double colour = std::clamp(v + (s / (1 + s) - v) * effect + blur * bloom, 0.0, 1.0);
  // A gamma above 1 brightens: 0.504 becomes about 0.71 at gamma 2 and 0.25 at gamma 0.5. The
  // floor keeps a gamma of zero from dividing by zero.
  return std::pow(colour, 1.0 / std::max(gamma, 0.0001));
}

}  // namespace

// Fixture for the tests below: it makes viewports on the base fixture's window and reads back
// compositor chains, pixels and shader constants.
class Qv7HdrTest : public Qv7BufferSceneTest {
 protected:
  Qv7HdrTest() : Qv7BufferSceneTest("hdr") { hdrSeam_ = SHdrHandler::Seam::Normal; }
  void TearDown() override
  {
    // The three amounts are static and outlive the viewports, so values set by one test would
    // carry over into the next one in the same process.
    SHdrHandler::SetBlurAmount(0.2f);
    SHdrHandler::SetEffectAmount(0.3f);
    SHdrHandler::SetGamma(1.0f);
    Qv7BufferSceneTest::TearDown();
  }
  // Position and size are fractions of the window, so 0.5, 0, 0.5, 1 is its right half. The tests
  // delete these viewports themselves with DeleteViewport.
  QV7::SViewPort* viewport(float left, float top, float width, float height)
  {
    return w_->CreateViewport(cam_, 0, left, top, width, height);
  }
  static std::vector<std::string> chainOf(Ogre::Viewport* viewport)
  {
    std::vector<std::string> names;
    Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
    // getCompositorChain makes a chain where there is none, so asking for it first would create
    // the very thing the tests check is absent. An empty result therefore covers a viewport
    // without a chain.
    if (!manager.hasCompositorChain(viewport)) return names;
    for (Ogre::CompositorInstance* i : manager.getCompositorChain(viewport)->getCompositorInstances())
      names.push_back(i->getCompositor()->getName() + (i->getEnabled() ? ":on" : ":off"));
    return names;
  }
  // The window's pixel (red, 0 to 1) at a point.
  double red(int x, int y)
  {
    Ogre::RenderWindow* rw = w_->GetOgreRenderWindowPointer();
    // Four bytes per pixel in rows of the window's full width, so the red of (x, y) lies at (y *
    // width + x) * 4. The whole window is copied on each call.
    std::vector<uint8_t> rgb(size_t(rw->getWidth()) * rw->getHeight() * 4);
    Ogre::PixelBox box(rw->getWidth(), rw->getHeight(), 1, Ogre::PF_BYTE_RGBA, rgb.data());
    rw->copyContentsToMemory(box, box);
    return rgb[(size_t(y) * rw->getWidth() + x) * 4] / 255.0;
  }
  // Frames until two successive ones agree at the centre; that value.
  double settled()
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Outside the 0 to 1 range of red, so the first frame can't match and at least two are drawn.
    double last = -1;
    for (;;) {
      frame();
      const double now = red(160, 120);
      // Exact comparison works here, as both values are a whole byte divided by 255.
      if (now == last) return now;
      last = now;
      if (std::chrono::steady_clock::now() > deadline) {
        // A failure that doesn't end the test: the fatal kind needs a function returning void. The
        // caller goes on with the last value.
        ADD_FAILURE() << "the adapted luminance never settled";
        return now;
      }
    }
  }
  static Ogre::GpuProgramParametersSharedPtr fragmentParams(const std::string& material)
  {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(material);
    // Loading makes the programs' constants known before they are looked up by name. The returned
    // pointer shares the parameters the material draws with, so writing through it changes the
    // material.
    m->load();
    return m->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
  }
  // Copies n floats from where the constant starts; n isn't checked against the constant's size,
  // so the caller must know it, such as 60 for an array of 15 four-component vectors.
  static std::vector<float> floats(const Ogre::GpuProgramParametersSharedPtr& params, const char* name, size_t n)
  {
    const Ogre::GpuConstantDefinition& def = params->getConstantDefinition(name);
    const float* at = params->getFloatPointer(def.physicalIndex);
    return std::vector<float>(at, at + n);
  }
};

TEST_F(Qv7HdrTest, TheCompositorIsBuiltOnceAsItsTableAndSitsOffAtTheEndOfEachChain)
{
  QV7::SViewPort* a = viewport(0, 0, 0.5f, 1);
  Ogre::CompositorPtr c = Ogre::CompositorManager::getSingleton().getByName("QV7/Internal/Hdr", "QV7/Internal");
  ASSERT_TRUE(c);
  SHdrHandler::SetSeam(SHdrHandler::Seam::Unsupported);  // a second build would be seen failing here
  QV7::SViewPort* b = viewport(0.5f, 0, 0.5f, 1);
  SHdrHandler::SetSeam(SHdrHandler::Seam::Normal);
  QV7::SViewPort* d = viewport(0.5f, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(Ogre::CompositorManager::getSingleton().getByName("QV7/Internal/Hdr", "QV7/Internal"), c);
  // An unsupported handler leaves its chain alone.
  EXPECT_FALSE(b->GetHDRhandler()->IsSupported());
  b->SetHDREnable(true);
  EXPECT_FALSE(b->GetHDREnable());
  EXPECT_TRUE(chainOf(b->GetOgreViewPortPointer()).empty());
  // A second compositor on the same viewport, so that the check of the last name below shows HDR
  // staying behind it in the chain.
  QV7::SCompositor* glow = a->CreateCompositor("Glow", "x");
  (void)glow;
  for (QV7::SViewPort* v : {a, d}) {
    ASSERT_NE(v->GetHDRhandler(), nullptr);
    EXPECT_EQ(chainOf(v->GetOgreViewPortPointer()).back(), "QV7/Internal/Hdr:off");
  }

  ASSERT_EQ(c->getNumTechniques(), 1u);
  Ogre::CompositionTechnique* t = c->getTechnique(0);
  EXPECT_EQ(t->getCompositorLogicName(), "QV7/Internal/Hdr/Logic");
  // Names and square sizes in order of definition. A size of 0 stands for the size of the viewport
  // drawn to, so only "Previous" follows the window.
  const std::pair<const char*, unsigned> textures[] = {
      {"Previous", 0}, {"lum4", 128}, {"lum3", 64}, {"lum2", 16},          {"lum1", 4},       {"lum0", 1},
      {"adaptLastLum", 1}, {"adaptedLum", 1}, {"key", 1}, {"brightpass", 128}, {"bloom0", 128}, {"bloom1", 128}};
  // Fatal, since the loop below indexes the definitions by this table's length.
  ASSERT_EQ(t->getTextureDefinitions().size(), std::size(textures));
  for (size_t i = 0; i < std::size(textures); i++) {
    const auto* def = t->getTextureDefinitions()[i];
    EXPECT_EQ(def->name, kTex + textures[i].first);
    EXPECT_EQ(def->width, textures[i].second) << def->name;
    EXPECT_EQ(def->height, textures[i].second) << def->name;
    // One 8-bit format for all twelve textures, which is why toneMapped rounds its intermediate
    // values to 255 steps.
    EXPECT_EQ(def->formatList, Ogre::PixelFormatList{Ogre::PF_B8G8R8}) << def->name;
  }
  struct Target {
    const char* output;  // "" the viewport
    const char* material;
    std::vector<const char*> inputs;
    // The number the listeners receive with a pass; they choose by it which parameters to write.
    // Passes with 0 can't be told apart that way.
    Ogre::uint32 id;
  };
  // The order is part of the check: "adaptLastLum" has to copy "adaptedLum" before the next row
  // overwrites it, and a row reads textures filled by the rows above it, save for that copy, which
  // reads the previous frame's value.
  const Target targets[] = {{"lum4", "Downsample2x2Luminence", {"Previous"}, 994},
                            {"lum3", "Downsample3x3", {"lum4"}, 993},
                            {"lum2", "Downsample3x3", {"lum3"}, 992},
                            {"lum1", "Downsample3x3", {"lum2"}, 991},
                            {"lum0", "FinalLuminance", {"lum1"}, 990},
                            {"adaptLastLum", "Copy", {"adaptedLum"}, 0},
                            {"adaptedLum", "AdaptLuminance", {"lum0", "adaptLastLum"}, 0},
                            {"key", "AutoKey", {"lum0"}, 0},
                            {"brightpass", "Brightpass", {"Previous", "adaptedLum", "key"}, 800},
                            {"bloom1", "GaussianBloom", {"brightpass"}, 701},
                            {"bloom0", "GaussianBloom", {"bloom1"}, 700},
                            {"", "ToneMapping", {"Previous", "bloom0", "adaptedLum", "key"}, 1000}};
  const auto& passes = t->getTargetPasses();
  // The pass that fills "Previous" plus the first eleven rows of the table; the twelfth row is the
  // output target, which is kept apart from this list.
  ASSERT_EQ(passes.size(), 12u);
  EXPECT_EQ(passes[0]->getOutputName(), kTex + "Previous");
  EXPECT_EQ(passes[0]->getInputMode(), Ogre::CompositionTargetPass::IM_PREVIOUS);
  EXPECT_TRUE(passes[0]->getPasses().empty());
  EXPECT_FALSE(passes[0]->getShadowsEnabled());
  for (size_t i = 0; i < std::size(targets); i++) {
    const Target& want = targets[i];
    // Rows 0 to 10 map to passes 1 to 11, and row 11 finds no pass 12 and takes the output target.
    Ogre::CompositionTargetPass* tp = i + 1 < passes.size() ? passes[i + 1] : t->getOutputTargetPass();
    SCOPED_TRACE(want.material);
    if (*want.output) {
      EXPECT_EQ(tp->getOutputName(), kTex + want.output);
    }
    EXPECT_EQ(tp->getInputMode(), Ogre::CompositionTargetPass::IM_NONE);
    EXPECT_FALSE(tp->getShadowsEnabled());
    ASSERT_EQ(tp->getPasses().size(), 1u);
    Ogre::CompositionPass* p = tp->getPasses()[0];
    EXPECT_EQ(p->getType(), Ogre::CompositionPass::PT_RENDERQUAD);
    ASSERT_TRUE(p->getMaterial());
    EXPECT_EQ(p->getMaterial()->getName(), kMat + want.material);
    EXPECT_EQ(p->getIdentifier(), want.id);
    ASSERT_EQ(p->getNumInputs(), want.inputs.size());
    for (size_t k = 0; k < want.inputs.size(); k++) {
      EXPECT_EQ(p->getInput(k).name, kTex + want.inputs[k]);
      EXPECT_EQ(p->getInput(k).mrtIndex, 0u);
    }
  }
  for (QV7::SViewPort* v : {a, b, d}) w_->DeleteViewport(v);
}

TEST_F(Qv7HdrTest, SwitchingChangesTheChainOnceAndTheLastHandlerTakesAnEmptyChain)
{
  QV7::SViewPort* a = viewport(0, 0, 0.5f, 1);
  QV7::SViewPort* b = viewport(0.5f, 0, 0.5f, 1);
  Ogre::Viewport* ov = a->GetOgreViewPortPointer();
  // The handler starts off, so this changes nothing and the chain still shows one disabled
  // instance.
  a->SetHDREnable(false);
  EXPECT_EQ(chainOf(ov), std::vector<std::string>{"QV7/Internal/Hdr:off"});
  a->SetHDREnable(true);
  a->SetHDREnable(true);
  EXPECT_TRUE(a->GetHDREnable());
  EXPECT_EQ(chainOf(ov), std::vector<std::string>{"QV7/Internal/Hdr:on"});
  EXPECT_FALSE(b->GetHDREnable());
  a->SetHDREnable(false);
  EXPECT_EQ(chainOf(ov), std::vector<std::string>{"QV7/Internal/Hdr:off"});
  // Off by the renderer behind the handler's back: a second false is no
  // change for the handler and the renderer's state stays.
  a->SetHDREnable(true);
  Ogre::CompositorManager::getSingleton().setCompositorEnabled(ov, "QV7/Internal/Hdr", false);
  // The handler still counts itself as on, so this call is no change for it and doesn't reach the
  // renderer.
  a->SetHDREnable(true);
  EXPECT_EQ(chainOf(ov), std::vector<std::string>{"QV7/Internal/Hdr:off"});

  w_->DeleteViewport(b);

  // Handlers of the test's own on viewports refused one: the last takes
  // the chain with it, unless another compositor is on it.
  SHdrHandler::SetSeam(SHdrHandler::Seam::Throws);
  QV7::SViewPort* plain = viewport(0.5f, 0, 0.25f, 1);
  QV7::SViewPort* flipped = viewport(0.75f, 0, 0.25f, 1);
  SHdrHandler::SetSeam(SHdrHandler::Seam::Normal);
  ASSERT_EQ(plain->GetHDRhandler(), nullptr);
  Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
  // Added but not enabled, which is why it reads ":off" at the end of this test.
  ASSERT_NE(manager.addCompositor(flipped->GetOgreViewPortPointer(), "FlipVertically"), nullptr);
  for (QV7::SViewPort* v : {plain, flipped}) {
    // Made on the heap so that it can be deleted while its viewport lives on, which lets the chain
    // be looked at after the destructor.
    auto* handler = new SHdrHandler(v);
    EXPECT_EQ(chainOf(v->GetOgreViewPortPointer()).back(), "QV7/Internal/Hdr:off");
    handler->SetEnable(true);
    EXPECT_EQ(chainOf(v->GetOgreViewPortPointer()).back(), "QV7/Internal/Hdr:on");
    delete handler;
  }
  EXPECT_FALSE(manager.hasCompositorChain(plain->GetOgreViewPortPointer()));
  EXPECT_EQ(chainOf(flipped->GetOgreViewPortPointer()), std::vector<std::string>{"FlipVertically:off"});
  // A support check failing leaves the chain alone for good.
  SHdrHandler::SetSeam(SHdrHandler::Seam::Unsupported);
  {
    // The inner scope destroys this handler before its viewport is deleted below.
    SHdrHandler handler(plain);
    handler.SetEnable(true);
    EXPECT_FALSE(handler.GetEnable());
    EXPECT_FALSE(manager.hasCompositorChain(plain->GetOgreViewPortPointer()));
  }
  SHdrHandler::SetSeam(SHdrHandler::Seam::Normal);
  for (QV7::SViewPort* v : {a, plain, flipped}) w_->DeleteViewport(v);
}

TEST_F(Qv7HdrTest, EachInstanceHasItsListenerWithTheBloomKernelAndTheBlurMaterialsGetIt)
{
  QV7::SViewPort* a = viewport(0, 0, 0.5f, 1);
  QV7::SViewPort* b = viewport(0.5f, 0, 0.5f, 1);
  QV7::SHdrLogic* logic = SHdrHandler::GetLogic();
  ASSERT_NE(logic, nullptr);
  // The renderer tells the logic of each instance as it makes it, on or off.
  EXPECT_EQ(logic->GetListeners().size(), 2u);
  a->SetHDREnable(true);
  b->SetHDREnable(true);
  frame();
  // A copy, not a reference: it is compared with the logic's map again after a stranger is
  // announced and after a viewport is deleted.
  const auto listeners = logic->GetListeners();
  ASSERT_EQ(listeners.size(), 2u);
  ASSERT_TRUE(listeners.count(a->GetHDRhandler()->GetInstance()));
  ASSERT_TRUE(listeners.count(b->GetHDRhandler()->GetInstance()));
  auto* listener = dynamic_cast<SHdrListener*>(listeners.at(a->GetHDRhandler()->GetInstance()));
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->GetBloomSize(), 128);
  // The centre weight is g(0) = 1 / (5 * sqrt(2 * pi)).
  EXPECT_NEAR(listener->GetWeights()[0], 0.0797885, 1e-7);

  // The kernel against g in double; pass 701 along x, 700 along y.
  const Ogre::GpuProgramParametersSharedPtr params = fragmentParams(kMat + "GaussianBloom");
  Ogre::MaterialPtr bloom = Ogre::MaterialManager::getSingleton().getByName(kMat + "GaussianBloom");
  for (const Ogre::uint32 id : {701u, 700u}) {
    SCOPED_TRACE(id);
    // Filled with -9, which is no weight or offset of the kernel, so an element the listener
    // leaves unwritten fails the comparison.
    std::vector<float> zeros(60, -9.0f);
    params->setNamedConstant("sampleOffsets", zeros.data(), 15, 4);
    params->setNamedConstant("sampleWeights", zeros.data(), 15, 4);
    // Called directly, without a frame. It writes to the parameters that params shares with this
    // material.
    listener->notifyMaterialSetup(id, bloom);
    const std::vector<float> offsets = floats(params, "sampleOffsets", 60), weights = floats(params, "sampleWeights", 60);
    const int along = id == 701 ? 0 : 1;
    for (int i = 0; i < 15; i++) {
      // Index 0 is the centre, 1 to 7 are the taps on the positive side and 8 to 14 those on the
      // negative side: 8 gives -1 and 14 gives -7.
      const int j = i < 8 ? i : -(i - 7);
      // Samples 1 and 8 share a distance of 1 and so a weight of 1.25 * 0.0782, about 0.0978.
      const double w = (i == 0 ? 1.0 : 1.25) * gauss(std::abs(j));
      for (int k = 0; k < 3; k++) EXPECT_NEAR(weights[i * 4 + k], w, 1e-7) << i;
      EXPECT_EQ(weights[i * 4 + 3], 1.0f) << i;
      // Offsets are in texture coordinates of the 128-texel bloom texture: sample 3 lies at 3/128
      // = 0.0234 along the blurred axis, and the other components stay 0.
      for (int k = 0; k < 4; k++) EXPECT_NEAR(offsets[i * 4 + k], k == along ? j / 128.0 : 0.0, 1e-7) << i << " " << k;
    }
  }
  // Other passes leave their materials alone.
  for (const auto& [id, name] : std::vector<std::pair<Ogre::uint32, std::string>>{
           {990, "FinalLuminance"}, {991, "Downsample3x3"}, {994, "Downsample2x2Luminence"}, {800, "Brightpass"},
           {1000, "ToneMapping"}}) {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(kMat + name);
    std::vector<float> zeros(60, -9.0f);
    params->setNamedConstant("sampleOffsets", zeros.data(), 15, 4);
    listener->notifyMaterialSetup(id, m);
    // The blur material again, under the id of another pass: the marks must survive, so it is the
    // id that decides and not the material.
    listener->notifyMaterialSetup(id, bloom);
    EXPECT_EQ(floats(params, "sampleOffsets", 60), zeros) << id;
  }

  // An instance the logic never saw: nothing detached, nothing deleted.
  SHdrHandler::SetSeam(SHdrHandler::Seam::Throws);
  QV7::SViewPort* c = viewport(0, 0.5f, 0.5f, 0.5f);
  SHdrHandler::SetSeam(SHdrHandler::Seam::Normal);
  Ogre::CompositorInstance* stranger =
      Ogre::CompositorManager::getSingleton().addCompositor(c->GetOgreViewPortPointer(), "FlipVertically");
  ASSERT_NE(stranger, nullptr);
  logic->compositorInstanceDestroyed(stranger);
  EXPECT_EQ(logic->GetListeners(), listeners);
  // Told of an instance without "bloom0", a listener keeps zeros.
  SHdrListener bare;
  bare.notifyCompositor(stranger);
  EXPECT_EQ(bare.GetBloomSize(), 0);
  for (const float* a : {bare.GetWeights(), bare.GetHorizontalOffsets(), bare.GetVerticalOffsets()})
    EXPECT_EQ(std::vector<float>(a, a + 60), std::vector<float>(60, 0.0f));

  // Destroying one viewport deletes exactly its listener.
  Ogre::CompositorInstance* kept = b->GetHDRhandler()->GetInstance();
  w_->DeleteViewport(a);
  ASSERT_EQ(logic->GetListeners().size(), 1u);
  EXPECT_EQ(logic->GetListeners().begin()->first, kept);
  // The same pointer as in the copy: b's listener was kept, not replaced by a new one.
  EXPECT_EQ(logic->GetListeners().begin()->second, listeners.at(kept));
  w_->DeleteViewport(b);
  w_->DeleteViewport(c);
  EXPECT_TRUE(logic->GetListeners().empty());
}

TEST_F(Qv7HdrTest, TheToneMapPassGetsTheSharedAmountsAtEachRender)
{
  QV7::SViewPort* a = viewport(0, 0, 0.5f, 1);
  QV7::SViewPort* b = viewport(0.5f, 0, 0.5f, 1);
  a->SetHDREnable(true);
  b->SetHDREnable(true);
  // What each instance's tone-map material holds as pass 1000 renders,
  // seen after the handler's listener.
  struct Seen : Ogre::CompositorInstance::Listener {
    // Listeners of an instance are called in the order they were added, so this one reads what the
    // handler's listener has just written.
    void notifyMaterialRender(Ogre::uint32 id, Ogre::MaterialPtr& m) override
    {
      if (id != 1000) return;
      const Ogre::GpuProgramParametersSharedPtr p = m->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
      values = {floats(p, "blurAmount", 1)[0], floats(p, "effectAmount", 1)[0], floats(p, "gamma", 1)[0]};
      // Spoils the values after reading them. Without a fresh write at the next render, that
      // render would show -1.
      for (const char* n : {"blurAmount", "effectAmount", "gamma"}) p->setNamedConstant(n, -1.0f);
      renders++;
    }
    std::vector<float> values;
    int renders = 0;
  } seenA, seenB;
  a->GetHDRhandler()->GetInstance()->addListener(&seenA);
  b->GetHDRhandler()->GetInstance()->addListener(&seenB);
  // The second row lies outside any sensible range and must arrive unchanged, which shows that the
  // amounts aren't clamped on their way to the shader.
  const struct {
    float blur, effect, gamma;
  } rows[] = {{0.5f, 0.75f, 2.2f}, {-3.0f, 12.0f, 0.0f}};
  for (const auto& r : rows) {
    // Through one viewport, for every one.
    a->SetHDRBlurAmount(r.blur);
    // Set through b while the other two go through a, yet both instances must see all three.
    b->SetHDREffectAmount(r.effect);
    a->SetHDRGamma(r.gamma);
    // Nothing is set between the two frames, so the second shows that the values are written at
    // each render and not just after a change.
    for (int i = 0; i < 2; i++) {
      seenA.renders = seenB.renders = 0;
      frame();
      for (const Seen* seen : {&seenA, &seenB}) {
        EXPECT_EQ(seen->renders, 1);
        EXPECT_EQ(seen->values, (std::vector<float>{r.blur, r.effect, r.gamma}));
      }
    }
  }
  // The instances hold bare pointers to these local objects, so they must be taken off before the
  // test's scope ends.
  a->GetHDRhandler()->GetInstance()->removeListener(&seenA);
  b->GetHDRhandler()->GetInstance()->removeListener(&seenB);
  // A tone map without "gamma" gets the other two; other passes nothing.
  auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
  Ogre::HighLevelGpuProgramPtr fp =
      programs.createProgram("test/nogamma_fp", "General", "glsles", Ogre::GPT_FRAGMENT_PROGRAM);
  // Both uniforms feed the output colour, since a compiler may drop an unused one and its name
  // would then not be found.
  fp->setSource("#version 100\nprecision mediump float;\nuniform float blurAmount;\nuniform float effectAmount;\n"
                "void main() { gl_FragColor = vec4(blurAmount, effectAmount, 0.0, 1.0); }\n");
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("test/NoGamma", "General");
  m->getTechnique(0)->getPass(0)->setVertexProgram("QV7/VS/HDR");
  m->getTechnique(0)->getPass(0)->setFragmentProgram("test/nogamma_fp");
  m->load();
  Ogre::GpuProgramParametersSharedPtr own = m->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
  // Any listener will do, as the amounts are shared by all handlers.
  auto* listener = static_cast<SHdrListener*>(SHdrHandler::GetLogic()->GetListeners().begin()->second);
  // 800 goes first and must leave the 7s in place; 1000 then writes -3 and 12, the amounts left by
  // the last row above.
  for (const Ogre::uint32 id : {800u, 1000u}) {
    own->setNamedConstant("blurAmount", 7.0f);
    own->setNamedConstant("effectAmount", 7.0f);
    listener->notifyMaterialRender(id, m);
    const float want = id == 1000 ? 1.0f : 0.0f;
    EXPECT_EQ(floats(own, "blurAmount", 1)[0], id == 1000 ? rows[1].blur : 7.0f) << id;
    EXPECT_EQ(floats(own, "effectAmount", 1)[0], id == 1000 ? rows[1].effect : 7.0f) << id;
    (void)want;
  }
  w_->DeleteViewport(a);
  w_->DeleteViewport(b);
  Ogre::MaterialManager::getSingleton().remove(m);
}

TEST_F(Qv7HdrTest, AFlatGreyFrameIsTheDocumentedToneMapOnceAdapted)
{
  QV7::SViewPort* v = wholeViewport();
  // A value 8 bits hold exactly, so the plain frame has no rounding of its own.
  const double grey = 128 / 255.0;
  v->GetOgreViewPortPointer()->setBackgroundColour(Ogre::ColourValue(grey, grey, grey));
  frame();
  frame();
  EXPECT_NEAR(red(160, 120), grey, 1.0 / 255) << "HDR off gives the plain frame";
  v->SetHDREnable(true);
  const struct {
    // The gamma 1 row comes first because the next two are compared with it. The last two isolate
    // a term: the curve without bloom, about 0.33, then bloom without the curve, about 0.77.
    float blur, effect, gamma;
  } rows[] = {{0.2f, 0.3f, 1.0f}, {0.2f, 0.3f, 2.0f}, {0.2f, 0.3f, 0.5f}, {0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}};
  double atGammaOne = 0;
  for (const auto& r : rows) {
    v->SetHDRBlurAmount(r.blur);
    v->SetHDREffectAmount(r.effect);
    v->SetHDRGamma(r.gamma);
    const double got = settled();
    const double want = toneMapped(grey, r.blur, r.effect, r.gamma);
    // Two and a half steps of 255 leave room for rounding in the shaders' own arithmetic.
    EXPECT_NEAR(got, want, 2.5 / 255) << r.blur << " " << r.effect << " " << r.gamma;
    // The condition on blur keeps the last two rows, also at gamma 1, from replacing the baseline.
    if (r.gamma == 1.0f && r.blur == 0.2f) atGammaOne = got;
    if (r.gamma > 1.0f) {
      EXPECT_GT(got, atGammaOne + 0.05);
    }
    if (r.gamma < 1.0f) {
      EXPECT_LT(got, atGammaOne - 0.05);
    }
  }
  // The picture as written is the same flat grey.
  frame();
  w_->WriteContentsToFile(dir_ + "/hdr.png");
  // Blur 1, effect 0 and gamma 1 are still set from the last row, so the expected grey is 128 + 69
  // = 197. The region starts 10 pixels in from the top left corner.
  EXPECT_EQ(differing(dir_ + "/hdr.png", "300x220+10+10",
                      "gray(" + std::to_string(int(std::round(toneMapped(grey, 1.0, 0.0, 1.0) * 255))) + ")"),
            0);
  v->SetHDREnable(false);
  frame();
  EXPECT_NEAR(red(160, 120), grey, 1.0 / 255);
  w_->DeleteViewport(v);
}

TEST_F(Qv7HdrTest, EveryProgramOfTheNineMaterialsCompiles)
{
  // The twelve drawing targets use nine materials, as "Downsample3x3" serves three of them and
  // "GaussianBloom" two.
  for (const char* name : {"Downsample2x2Luminence", "Downsample3x3", "FinalLuminance", "Copy", "AdaptLuminance",
                           "AutoKey", "Brightpass", "GaussianBloom", "ToneMapping"}) {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(kMat + name);
    ASSERT_TRUE(m) << name;
    m->load();
    // Null when the renderer supports none of the material's techniques.
    ASSERT_NE(m->getBestTechnique(), nullptr) << name;
    Ogre::Pass* p = m->getTechnique(0)->getPass(0);
    for (const Ogre::GpuProgramPtr& program : {p->getVertexProgram(), p->getFragmentProgram()}) {
      ASSERT_TRUE(program) << name;
      // Compiling happens on load, so the error flag says nothing before this.
      program->load();
      EXPECT_FALSE(program->hasCompileError()) << name << " " << program->getName();
      EXPECT_TRUE(program->isSupported()) << name;
    }
  }
}
