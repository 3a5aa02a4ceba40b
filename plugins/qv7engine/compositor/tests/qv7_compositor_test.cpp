// The compositor wrapper on a 320 by 240 render buffer: chain order and
// switching, stereo, the scheme table with its black materials and the
// listener answer, removal (a renderer exception in it logged), unknown
// names, a failing switch, SetViewport, the read-only tree, and images
// read back from the window.
#include <OgreCompositorChain.h>
#include <OgreCompositorInstance.h>
#include <OgreRTShaderSystem.h>
#include <OgreRenderSystem.h>

#include <algorithm>
#include <list>

#include "plugins/qv7engine/compositor/tests/qv7_compositor_fixture.h"
#include "plugins/qv7engine/compositor/tests/qv7_compositor_scripts.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/stereo/qv7_stereo_manager.h"

using QV7::SCompositor;
using qv7compositor::RendererLines;

namespace {

// Runs SCompositor through real viewports and compares what it reports with what Ogre holds:
// chains and instances, scheme listeners, generated black materials, log lines and pixels. Tests
// create compositors through a viewport, which keeps them by name, then switch, move or delete
// them and look at the chain of the Ogre viewport beneath. The helpers read the material manager,
// down to its protected listener map, since a listener left behind shows there. State that reaches
// beyond a test, such as the colour material or a pass's material, is put back by the test that
// changes it.
const char* const kSceneQuad = "material test/SceneQuad\n{\n  technique\n  {\n    pass\n    {\n    }\n  }\n}\n";
const std::string kGen = "ShaderGeneratorDefaultScheme";
const std::string kBlack = "QV7/Internal/mSchemeBlack/Heat/thermal";
const std::string kBlackTrans = "QV7/Internal/mSchemeBlackTrans/Heat/thermal";

bool materialExists(const std::string& name)
{
  return static_cast<bool>(Ogre::MaterialManager::getSingleton().getByName(
      name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME));
}

Ogre::Technique* firstOf(const std::string& material, const std::string& group)
{
  return Ogre::MaterialManager::getSingleton().getByName(material, group)->getTechnique(0);
}

// The listeners the material manager holds for a scheme, read through a
// pointer to its protected map.
struct ListenerPeek : Ogre::MaterialManager {
  // Deriving from MaterialManager makes the protected map nameable; the member pointer has the
  // base's type, so it applies to the real singleton and no ListenerPeek object is needed.
  static const std::list<Ogre::MaterialManager::Listener*>& of(const std::string& scheme)
  {
    // A static empty list, because the function returns a reference and an unknown scheme has no
    // list to refer to.
    static const std::list<Ogre::MaterialManager::Listener*> none;
    const auto& map = Ogre::MaterialManager::getSingleton().*(&ListenerPeek::mListenerMap);
    const auto it = map.find(scheme);
    return it == map.end() ? none : it->second;
  }
};

bool registered(const SCompositor* c, const std::string& scheme)
{
  const auto& l = ListenerPeek::of(scheme);
  // The manager stores pointers to the listener part, whose address can differ from the
  // compositor's own; the cast makes the comparison meet the same address.
  return std::find(l.begin(), l.end(), static_cast<const Ogre::MaterialManager::Listener*>(c)) != l.end();
}

}  // namespace

TEST_F(Qv7CompositorTest, ChainOrderStartsEnabledAndSwitchesOnce)
{
  QV7::SViewPort* v = wholeViewport();
  Ogre::Viewport* vp = v->GetOgreViewPortPointer();
  SCompositor* tail = v->CreateCompositor("Tail", "");
  SCompositor* invert = v->CreateCompositor("Invert", "");
  SCompositor* dof = v->CreateCompositor("DoF", "");
  EXPECT_EQ(chainOf(vp), (std::vector<std::string>{"DoF", "Tail", "Invert"}));
  for (SCompositor* c : {tail, invert, dof}) {
    EXPECT_TRUE(c->GetEnable()) << c->GetName();
    EXPECT_TRUE(instanceOf(vp, c->GetName())->getEnabled()) << c->GetName();
    EXPECT_EQ(c->GetParentViewPort(), v);
  }
  // The name decides: asking for Tail with another scheme gives back the wrapper that exists.
  EXPECT_EQ(v->CreateCompositor("Tail", "thermal"), tail) << "the viewport keeps one per name";

  invert->SetEnable(false);
  EXPECT_FALSE(instanceOf(vp, "Invert")->getEnabled());
  invert->SetEnable(false);
  EXPECT_FALSE(invert->GetEnable());
  invert->SetEnable(true);
  invert->SetEnable(true);
  EXPECT_TRUE(instanceOf(vp, "Invert")->getEnabled());
  EXPECT_EQ(frame(), 1);

  // Removing the last compositor removes the chain.
  v->DeleteCompositor(tail);
  v->DeleteCompositor("DoF");
  EXPECT_EQ(chainOf(vp), std::vector<std::string>{"Invert"});
  v->DeleteCompositor(invert);
  EXPECT_FALSE(Ogre::CompositorManager::getSingleton().hasCompositorChain(vp));
}

// A compositor deleted with its viewport's others (its destructor does the
// renderer's part): a renderer exception there is logged at warning level
// instead of leaving the destructor, and the rest of its end still runs.
TEST_F(Qv7CompositorTest, ARendererExceptionInTheDestructorIsLogged)
{
  QV7::SViewPort* v = wholeViewport();
  Ogre::Viewport* vp = v->GetOgreViewPortPointer();
  // A scheme of its own gives this compositor a listener and a pair of black materials, so the end
  // of the test can see whether the destructor went on past the exception.
  SCompositor* tail = v->CreateCompositor("Tail", "thermal");
  tail->SetEnable(true);
  ASSERT_TRUE(registered(tail, "thermal"));
  Ogre::CompositorPtr resource = Ogre::CompositorManager::getSingleton().getByName("Tail", "General");
  // Ogre calls unloadingComplete when a loaded resource is unloaded, so without this the refusal
  // might not happen at all.
  ASSERT_TRUE(resource && resource->isLoaded());
  Qv7RefusingUnload refusing;
  resource->addListener(&refusing);
  RendererLines log;
  v->ClearCompositors();
  // refusing is a local the resource knows by address; it is taken off before the assertion below,
  // which could leave the function early.
  resource->removeListener(&refusing);
  ASSERT_FALSE(refusing.thrown.empty());
  EXPECT_TRUE(log.has(refusing.thrown, Ogre::LML_WARNING));
  EXPECT_TRUE(v->GetCompositorList().empty());
  EXPECT_FALSE(Ogre::CompositorManager::getSingleton().hasCompositorChain(vp));
  EXPECT_TRUE(ListenerPeek::of("thermal").empty());
  EXPECT_FALSE(materialExists("QV7/Internal/mSchemeBlack/Tail/thermal"));
  EXPECT_EQ(frame(), 1);
}

TEST_F(Qv7CompositorTest, StereoEyesCarryTheCompositorAndTheManagerSwitchesIt)
{
  QV7::SViewPort* v = wholeViewport();
  QV7::StereoManager* stereo = w_->GetStereoManager();
  ASSERT_NE(stereo, nullptr);
  v->RegisterStereoViewport();
  stereo->SetStereoMode(13);
  ASSERT_TRUE(v->IsStereoViewportRegistered());
  const QV7::StereoManager::StereoViewportData* d = stereo->GetViewportData(v->GetOgreViewPortPointer());
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->leftViewport, nullptr);

  SCompositor* tail = v->CreateCompositor("Tail", "");
  EXPECT_TRUE(v->IsStereoViewportRegistered()) << "registered again after the attach";
  // Attaching registers the viewport with the stereo manager again, so the data is fetched anew
  // rather than read through the earlier pointer.
  d = stereo->GetViewportData(v->GetOgreViewPortPointer());
  for (Ogre::Viewport* eye : {d->leftViewport, d->rightViewport}) {
    Ogre::CompositorInstance* i = instanceOf(eye, "Tail");
    ASSERT_NE(i, nullptr);
    EXPECT_TRUE(i->getEnabled());
  }
  tail->SetEnable(false);
  for (Ogre::Viewport* eye : {d->leftViewport, d->rightViewport}) EXPECT_FALSE(instanceOf(eye, "Tail")->getEnabled());
  EXPECT_EQ(d->compositorStates.at("Tail"), false);
  tail->SetEnable(true);
  for (Ogre::Viewport* eye : {d->leftViewport, d->rightViewport}) EXPECT_TRUE(instanceOf(eye, "Tail")->getEnabled());
  EXPECT_EQ(frame(), 1);

  v->DeleteCompositor(tail);
  EXPECT_TRUE(v->IsStereoViewportRegistered());
  d = stereo->GetViewportData(v->GetOgreViewPortPointer());
  for (Ogre::Viewport* eye : {d->leftViewport, d->rightViewport}) EXPECT_EQ(instanceOf(eye, "Tail"), nullptr);
  stereo->SetStereoMode(0);
  v->UnregisterStereoViewport();
}

TEST_F(Qv7CompositorTest, SchemesTable)
{
  QV7::SViewPort* v = wholeViewport();
  // What a target pass has before any compositor maps a scheme onto it.
  const std::string untouched = Ogre::CompositorManager::getSingleton()
                                    .getByName("Heat", qv7compositor::kGroup)
                                    ->getTechnique(0)
                                    ->getOutputTargetPass()
                                    ->getMaterialScheme();
  const std::string system =
      Ogre::Root::getSingleton().getRenderSystem()->_getDefaultViewportMaterialScheme();
  // The names for the default scheme, the render system's own among them, are stored as the
  // generator's name; the empty name and QV7_LEGACY are stored as given.
  const struct {
    std::string given;
    std::string stored;
  } rows[] = {{"Default", kGen}, {"default", kGen}, {"DefaultScheme", kGen}, {system, kGen},
              {"", ""},          {"QV7_LEGACY", "QV7_LEGACY"}};
  for (const auto& row : rows) {
    // Counted rather than expected to be zero, since others may listen to the same scheme; the
    // count after deletion has to match.
    const size_t listeners = ListenerPeek::of(row.stored).size();
    SCompositor* heat = v->CreateCompositor("Heat", row.given);
    EXPECT_EQ(heat->GetScheme(), row.stored) << row.given;
    Ogre::CompositionTechnique* t = heat->GetCompositorTechnique(0)->GetOgreCompositionTechniquePointer();
    // Neither the generator's scheme, the empty one nor QV7_LEGACY is mapped onto the target
    // passes, so they still have the value read before the first wrapper.
    for (Ogre::CompositionTargetPass* target : t->getTargetPasses())
      EXPECT_EQ(target->getMaterialScheme(), untouched) << row.given;
    EXPECT_FALSE(materialExists("QV7/Internal/mSchemeBlack/Heat/" + row.stored)) << row.given;
    EXPECT_FALSE(materialExists(kBlack));
    if (row.stored == "QV7_LEGACY") {
      EXPECT_TRUE(registered(heat, "QV7_LEGACY")) << "an enabled one listens";
      Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName("test/Green", qv7compositor::kGroup);
      // It listens but has no black materials to offer, so its answer is null and Ogre goes on to
      // its fallback.
      EXPECT_EQ(heat->handleSchemeNotFound(0, "QV7_LEGACY", m.get(), 0, nullptr), nullptr);
      heat->SetEnable(false);
      EXPECT_FALSE(registered(heat, "QV7_LEGACY"));
      heat->SetEnable(true);
      EXPECT_TRUE(registered(heat, "QV7_LEGACY"));
    }
    // Deleted in each round, because the viewport keeps one compositor per name and the next row
    // would otherwise get this one with its old scheme.
    v->DeleteCompositor(heat);
    EXPECT_EQ(ListenerPeek::of(row.stored).size(), listeners) << row.given;
  }

  SCompositor* heat = v->CreateCompositor("Heat", "thermal");
  Ogre::CompositionTechnique* t = heat->GetCompositorTechnique(0)->GetOgreCompositionTechniquePointer();
  // A scheme like thermal goes onto both intermediate targets, heat and scratch, but not onto the
  // output pass, which draws the finished quad.
  for (Ogre::CompositionTargetPass* target : t->getTargetPasses()) EXPECT_EQ(target->getMaterialScheme(), "thermal");
  EXPECT_EQ(t->getOutputTargetPass()->getMaterialScheme(), untouched);
  for (const std::string& name : {kBlack, kBlackTrans}) {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(name, "QV7/Internal");
    ASSERT_TRUE(m) << name;
    Ogre::Technique* first = m->getTechnique(0);
    EXPECT_EQ(first->getSchemeName(), "thermal");
    EXPECT_EQ(first->getPass(0)->getAmbient(), Ogre::ColourValue(0, 0, 0, 1));
    EXPECT_TRUE(first->getPass(0)->getFogOverride());
    EXPECT_EQ(first->getPass(0)->getFogMode(), Ogre::FOG_NONE);
    // The pair differs in depth writing: the comparison gives true for kBlack and false for
    // kBlackTrans.
    EXPECT_EQ(first->getPass(0)->getDepthWriteEnabled(), name == kBlack);
  }
  EXPECT_EQ(bestIn("thermal"), firstOf(kBlack, "QV7/Internal")) << "registered for its scheme";

  // A second viewport's wrapper shares the pair; it goes with the last.
  float l = 0, tp = 0, wd = 0.5f, ht = 0.5f;
  QV7::SViewPort* second = w_->CreateViewport(cam_, 0, l, tp, wd, ht);
  SCompositor* again = second->CreateCompositor("Heat", "thermal");
  EXPECT_EQ(frame(), 1);
  // Deleting the viewport ends its wrapper, yet heat still uses the pair and still listens, so
  // test/Green is answered with black under thermal as before.
  w_->DeleteViewport(second);
  EXPECT_TRUE(materialExists(kBlack));
  EXPECT_EQ(bestIn("thermal"), firstOf(kBlack, "QV7/Internal"));
  (void)again;
  v->DeleteCompositor(heat);
  EXPECT_FALSE(materialExists(kBlack));
  EXPECT_FALSE(materialExists(kBlackTrans));
  EXPECT_EQ(bestIn("thermal"), firstOf("test/Green", qv7compositor::kGroup)) << "no listener left";
}

TEST_F(Qv7CompositorTest, SchemeAnswersFollowDepthWritingAndNeedTheColourMaterial)
{
  SCompositor detached("Heat", "thermal");
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr writing = materials.getByName("test/Green", qv7compositor::kGroup);
  writing->load();
  Ogre::MaterialPtr noDepth = writing->clone("test/NoDepth");
  // handleSchemeNotFound looks at the material asked about: without depth writing it answers with
  // the Trans material, and a material with no technique to look at gets the depth writing one.
  noDepth->getTechnique(0)->getPass(0)->setDepthWriteEnabled(false);
  noDepth->load();
  Ogre::MaterialPtr empty = materials.create("test/Empty", qv7compositor::kGroup);
  empty->removeAllTechniques();
  const Ogre::Technique* black = materials.getByName(kBlack, "QV7/Internal")->getTechnique(0);
  const Ogre::Technique* trans = materials.getByName(kBlackTrans, "QV7/Internal")->getTechnique(0);
  EXPECT_EQ(detached.handleSchemeNotFound(0, "thermal", writing.get(), 0, nullptr), black);
  EXPECT_EQ(detached.handleSchemeNotFound(0, "thermal", noDepth.get(), 0, nullptr), trans);
  EXPECT_EQ(detached.handleSchemeNotFound(0, "thermal", empty.get(), 0, nullptr), black);

  // Enabled without a viewport it listens; its end ends that.
  auto* loose = new SCompositor("Tail", "cold");
  loose->SetEnable(true);
  EXPECT_EQ(bestIn("cold"), firstOf("QV7/Internal/mSchemeBlack/Tail/cold", "QV7/Internal"));
  delete loose;
  // A registration left behind would call the freed object here.
  EXPECT_EQ(bestIn("cold"), firstOf("test/Green", qv7compositor::kGroup));

  // Without the colour material: no clones, a null answer.
  Ogre::MaterialPtr colour = materials.getByName("QV7/Internal/DefaultColor",
                                                 Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  ASSERT_TRUE(colour);
  // Read before the material is removed, so that the copy at the end can go back into the same
  // group.
  const std::string group = colour->getGroup();
  Ogre::MaterialPtr keep = colour->clone("test/KeptColour");
  materials.remove(colour);
  {
    // The inner block ends this compositor while the colour material is still absent, which covers
    // its destructor without black materials as well.
    SCompositor bare("Invert", "night");
    EXPECT_FALSE(materialExists("QV7/Internal/mSchemeBlack/Invert/night"));
    EXPECT_EQ(bare.handleSchemeNotFound(0, "night", writing.get(), 0, nullptr), nullptr);
  }
  // Other compositors clone their black materials from this one, so it must exist again under its
  // old name when the test ends.
  keep->clone("QV7/Internal/DefaultColor", true, group);
}

TEST_F(Qv7CompositorTest, UnknownNamesFailingSwitchesAndSetViewport)
{
  QV7::SViewPort* v = wholeViewport();
  Ogre::Viewport* vp = v->GetOgreViewPortPointer();
  SCompositor* none = v->CreateCompositor("NoSuchCompositor", "cold");
  EXPECT_EQ(none->GetNumCompositorTechniques(), 0u);
  EXPECT_EQ(none->GetCompositorTechnique(0), nullptr);
  // An unknown name starts disabled, whereas a known one starts enabled; the flag still follows
  // SetEnable, but with no instance behind it.
  EXPECT_FALSE(none->GetEnable());
  none->SetEnable(true);
  EXPECT_TRUE(none->GetEnable());
  EXPECT_FALSE(Ogre::CompositorManager::getSingleton().hasCompositorChain(vp)) << "no renderer call made one";
  none->SetEnable(false);
  v->DeleteCompositor(none);

  RendererLines log;
  SCompositor* thrower = v->CreateCompositor("Thrower", "");
  EXPECT_TRUE(thrower->GetEnable()) << "the requested flag stays";
  // The full exception text also carries the place it was thrown, so the line is searched for two
  // parts, description and source, instead of compared whole.
  const bool logged = std::any_of(log.lines.begin(), log.lines.end(), [](const auto& l) {
    return l.second == Ogre::LML_WARNING && l.first.find("the test's logic refuses") != std::string::npos &&
           l.first.find("ThrowingLogic") != std::string::npos;
  });
  EXPECT_TRUE(logged);
  v->DeleteCompositor(thrower);

  // SetViewport keeps the enabled state, and the old chain goes.
  float l = 0, t = 0, w = 0.5f, h = 0.5f;
  QV7::SViewPort* other = w_->CreateViewport(cam_, 0, l, t, w, h);
  Ogre::Viewport* ovp = other->GetOgreViewPortPointer();
  SCompositor* on = v->CreateCompositor("Tail", "");
  SCompositor* off = v->CreateCompositor("Invert", "");
  off->SetEnable(false);
  // The wrappers move to the other Ogre viewport, one enabled and one not; with both gone from the
  // first, its chain is gone too, while v stays their parent.
  on->SetViewport(ovp);
  off->SetViewport(ovp);
  EXPECT_TRUE(on->GetEnable());
  EXPECT_FALSE(off->GetEnable());
  EXPECT_TRUE(instanceOf(ovp, "Tail")->getEnabled());
  EXPECT_FALSE(instanceOf(ovp, "Invert")->getEnabled());
  EXPECT_FALSE(Ogre::CompositorManager::getSingleton().hasCompositorChain(vp));
  EXPECT_EQ(on->GetParentViewPort(), v);
  on->SetViewport(nullptr);
  EXPECT_TRUE(on->GetEnable());
  EXPECT_EQ(instanceOf(ovp, "Tail"), nullptr);
  EXPECT_EQ(frame(), 1);
  // Both leave the other viewport, whose chain goes, before it does.
  v->ClearCompositors();
  EXPECT_FALSE(Ogre::CompositorManager::getSingleton().hasCompositorChain(ovp));
  w_->DeleteViewport(other);
}

TEST_F(Qv7CompositorTest, TheTree)
{
  QV7::SViewPort* v = wholeViewport();
  s_->ParseResourceScript(
      Ogre::DataStreamPtr(OGRE_NEW Ogre::MemoryDataStream(
          const_cast<char*>(kSceneQuad), std::strlen(kSceneQuad), false, true)),
      s_->GetGroupName());
  // Loaded through the scene, this material has an SMaterial, unlike test/Show, which the fixture
  // gives to the renderer alone; the quad pass is tried with both.
  QV7::SMaterial* sceneQuad = s_->GetMaterial(s_->GetGroupName(), "test/SceneQuad", false);
  ASSERT_NE(sceneQuad, nullptr);

  SCompositor* heat = v->CreateCompositor("Heat", "");
  ASSERT_EQ(heat->GetNumCompositorTechniques(), 1u);
  EXPECT_EQ(heat->GetCompositorTechniqueIndexByName("0"), 0u);
  // Names are indices written in decimal, and 0xFFFFFFFF, the largest uint32_t, means not found.
  // The match is exact, so 01 finds nothing although 1 does.
  EXPECT_EQ(heat->GetCompositorTechniqueIndexByName("1"), 0xFFFFFFFFu);
  QV7::SCompositorTechnique* t = heat->GetCompositorTechnique(0);
  EXPECT_EQ(t->GetParentCompositor(), heat);
  EXPECT_EQ(t->GetNumCompositorTargets(), 2u);
  EXPECT_EQ(t->GetCompositorTarget(0)->GetName(), "0");
  EXPECT_EQ(t->GetCompositorTarget(1)->GetName(), "1");
  EXPECT_EQ(t->GetCompositorTarget(2), nullptr);
  EXPECT_EQ(t->GetCompositorTargetIndexByName("1"), 1u);
  for (const char* absent : {"x", "01", "2", ""}) EXPECT_EQ(t->GetCompositorTargetIndexByName(absent), 0xFFFFFFFFu);
  QV7::SCompositorTarget* first = t->GetCompositorTarget(0);
  EXPECT_EQ(first->GetNumCompositorPasses(), 2u);
  EXPECT_EQ(first->GetCompositorPass(2), nullptr);
  EXPECT_EQ(first->GetCompositorPassIndexByName("1"), 1u);
  EXPECT_EQ(first->GetCompositorPassIndexByName("5"), 0xFFFFFFFFu);
  EXPECT_EQ(heat->GetCompositorTechnique(1), nullptr);

  SCompositor* kinds = v->CreateCompositor("Kinds", "");
  QV7::SCompositorTarget* k = kinds->GetCompositorTechnique(0)->GetCompositorTarget(0);
  ASSERT_EQ(k->GetNumCompositorPasses(), 5u);
  for (uint32_t i = 0; i < 5; i++) {
    EXPECT_EQ(k->GetCompositorPass(i)->GetType(), static_cast<int>(i));
    if (i != 3) {
      EXPECT_EQ(k->GetCompositorPass(i)->GetMaterial(), nullptr) << i;
    }
  }
  // The quad over a renderer-only material: null; over the scene's: it.
  EXPECT_EQ(k->GetCompositorPass(3)->GetMaterial(), nullptr);
  Ogre::CompositionPass* quad = kinds->GetCompositorTechnique(0)
                                    ->GetOgreCompositionTechniquePointer()
                                    ->getTargetPasses()[0]
                                    ->getPasses()[3];
  // Changed on Ogre's pass behind the wrapper, whose next answer must be read from there and not
  // from a copy.
  quad->setMaterial(sceneQuad->getOgreMaterialPointer());
  EXPECT_EQ(k->GetCompositorPass(3)->GetMaterial(), sceneQuad);
  // The pass belongs to the shared Kinds resource, so the scene's material is taken out again
  // before a frame is drawn and before the scene goes.
  quad->setMaterialName("test/Show");
  EXPECT_EQ(frame(), 1);
}

#if !defined(__arm__)
TEST_F(Qv7CompositorTest, InvertAndHeatImages)
{
  QV7::SViewPort* v = wholeViewport();
  v->SetBackgroundColour((0x40 << 23) | (0x80 << 7) | 0x7F);
  cube("plain", "test/Green", Ogre::Vector3(-0.8f, 0, 0));
  cube("hot", "test/WhiteHot", Ogre::Vector3(0.8f, 0, 0));
  const std::string before = shot(w_, pathIn("before.png"));
  SCompositor* invert = v->CreateCompositor("Invert", "");
  const std::string inverted = shot(w_, pathIn("inverted.png"));
  // The tool's negative of the first image is the expected result; compare counts the pixels off
  // by more than 2 percent and prints the number on stderr, hence 2>&1.
  runTool("convert '" + before + "' -negate '" + pathIn("negated.png") + "'");
  EXPECT_EQ(std::atoi(runTool("compare -metric AE -fuzz 2% '" + pathIn("negated.png") + "' '" + inverted +
                              "' null: 2>&1")
                          .c_str()),
            0);
  v->DeleteCompositor(invert);

  v->CreateCompositor("Heat", "thermal");
  const std::string heat = shot(w_, pathIn("heat.png"));
  Ogre::Vector2 left, right;
  // The cube is one unit wide and centred at z 0, so z 0.5 lies in the middle of one face; the
  // colours are sampled around its place on screen.
  ASSERT_TRUE(v->GetScreenPosFromWorldPos(Ogre::Vector3(-0.8f, 0, 0.5f), left));
  ASSERT_TRUE(v->GetScreenPosFromWorldPos(Ogre::Vector3(0.8f, 0, 0.5f), right));
  // Heat's target draws with scheme thermal: test/Green lacks it and gets the black material,
  // while WhiteHot has a technique for it.
  EXPECT_EQ(differing(heat, square(left), "#000000"), 0) << "no thermal technique: black";
  EXPECT_EQ(differing(heat, square(right), "#FFFFFF"), 0) << "a white thermal technique";
  // A corner the cubes do not reach: Heat clears its texture to 0 0 1, so the viewport's
  // background colour does not appear.
  EXPECT_EQ(differing(heat, "6x6+2+2", "#0000FF"), 0) << "the target's clear colour";
}
#endif
