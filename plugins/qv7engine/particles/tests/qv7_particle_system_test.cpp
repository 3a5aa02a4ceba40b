// Particle-system nodes on a renderer root under Xvfb: the renderer system
// each makes from the tests' templates, emission, pause and speed read on
// that system, particles stepped by frames of known length, the scale of
// local and world systems, the templates cleared, refusals and deletion;
// and the root's keyboard hook.
#include <OgreParticleEmitter.h>
#include <OgreSceneManager.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/particles/qv7_keyboard_hook.h"
#include "plugins/qv7engine/particles/tests/qv7_particle_fixture.h"

using namespace QV7;

namespace {

// The templates are parsed into the scene's own resource group before each test body runs, so
// make() can name them at once and fill() can step what it returns.
class Qv7ParticleTest : public Qv7NodeFixture {
 protected:
  void SetUp() override
  {
    Qv7NodeFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function. Without this check the
    // next line would use a scene that may not exist.
    if (HasFatalFailure()) return;
    qv7ParseParticleMedia(scene()->GetGroupName());
  }
  SParticleSystem* make(const std::string& name, const std::string& tpl = "QV7Test/Frozen")
  {
    return scene()->CreateParticleSystem(name, tpl);
  }
  // Frames of 0.1 s until the system holds at least n particles; false at
  // the deadline.
  static bool fill(Ogre::ParticleSystem* ps, size_t n)
  {
    // The count may pass n, as one frame can emit several particles. The limit of 200 frames, 20 s
    // of renderer time, turns a template that emits nothing into a failed assertion in the caller
    // instead of an endless loop.
    for (int i = 0; i < 200 && ps->getNumParticles() < n; i++) qv7ParticleFrame(0.1f);
    return ps->getNumParticles() >= n;
  }
};

// What a test reads on the renderer system and the node.
struct Seen {
  // The renderer's factor, while speed below is the one the node keeps. They part while paused, 0
  // against 3 in the "pause" case, and when a speed is set on a disabled system, 1 against 4.
  float factor;
  bool emitting;
  bool emittersEnabled;
  float speed;
  bool enabled;
  bool paused;
};
// Exact comparison of floats holds here because the speeds are small whole numbers stored and read
// back, not computed.
bool operator==(const Seen& a, const Seen& b)
{
  return a.factor == b.factor && a.emitting == b.emitting && a.emittersEnabled == b.emittersEnabled &&
         a.speed == b.speed && a.enabled == b.enabled && a.paused == b.paused;
}
// GoogleTest finds this operator through the argument's namespace and prints both sides of a
// failed EXPECT_EQ by field name instead of as raw bytes.
std::ostream& operator<<(std::ostream& o, const Seen& s)
{
  return o << "factor " << s.factor << " emitting " << s.emitting << " emitters " << s.emittersEnabled << " speed "
            << s.speed << " enabled " << s.enabled << " paused " << s.paused;
}
Seen seen(SParticleSystem* p)
{
  Ogre::ParticleSystem* ps = p->GetOgreParticleSystem();
  // One disabled emitter is enough to make this false; a system without emitters would read as
  // true.
  bool all = true;
  for (unsigned short i = 0; i < ps->getNumEmitters(); i++) all = all && ps->getEmitter(i)->getEnabled();
  // The values must follow the order in which Seen declares its fields: two bools swapped here
  // would still compile.
  return {ps->getSpeedFactor(), ps->getEmitting(), all, p->GetSpeed(), p->GetEnable(), p->GetPaused()};
}

}  // namespace

TEST_F(Qv7ParticleTest, ANewSystemIsANodeOverARendererSystemOfItsTemplateRunningAtItsFactor)
{
  SParticleSystem* p = make("sparks");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(scene()->GetNode("sparks"), p);
  EXPECT_EQ(p->GetNodeType(), SNode::SO_PARTICLE);
  EXPECT_EQ(p->GetParticleTemplateName(), "QV7Test/Frozen");
  Ogre::ParticleSystem* ps = p->GetOgreParticleSystem();
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->getName(), "sparks");
  EXPECT_EQ(scene()->GetOgreScenePointer()->getParticleSystem("sparks"), ps);
  EXPECT_EQ(p->GetMovableObjectPointer(), ps);
  EXPECT_EQ(ps->getParentSceneNode(), p->GetOgreSceneNodePointer());
  EXPECT_EQ(ps->getMaterialName(), "QV7Test/Dot");
  // The constructor hands the template's own group over with the material name. That group is the
  // scene's because SetUp parsed the templates into it.
  EXPECT_EQ(ps->getResourceGroupName(), scene()->GetGroupName());
  EXPECT_EQ(ps->getNumEmitters(), 1u);
  EXPECT_EQ(seen(p), (Seen{1.0f, true, true, 1.0f, true, false}));
  // The node keeps no distance of its own: setter and getter both go to the renderer system, so
  // the value is read back from either side.
  p->SetRenderingDistance(40);
  EXPECT_FLOAT_EQ(ps->getRenderingDistance(), 40);
  EXPECT_FLOAT_EQ(p->GetRenderingDistance(), 40);
}

// Each case from a new system, its steps in order, then what the renderer
// system and the node hold.
TEST_F(Qv7ParticleTest, PauseDisableAndSpeedKeepTheFactorTheyShould)
{
  using Step = std::function<void(SParticleSystem*)>;
  const Step pause = [](SParticleSystem* p) { p->SetPaused(true); };
  const Step resume = [](SParticleSystem* p) { p->SetPaused(false); };
  const Step disable = [](SParticleSystem* p) { p->SetEnable(false); };
  const Step enable = [](SParticleSystem* p) { p->SetEnable(true); };
  // Makes a step for a given speed. The factor is captured by value because the step runs long
  // after this call has returned.
  const auto speed = [](float f) { return Step([f](SParticleSystem* p) { p->SetSpeed(f); }); };
  // Reaches past the node to the renderer's emitter, so that the loop over emitters in
  // SetEnable(true) has something to restore.
  const Step stopEmitter = [](SParticleSystem* p) { p->GetOgreParticleSystem()->getEmitter(0)->setEnabled(false); };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Seen want;
  };
  // In "pause, disable, resume" the pause keeps 3 and sets the factor to 0, the disable leaves
  // that 0, and the resume finds the node disabled and applies nothing: factor 0, speed 3. The
  // emitters still read enabled after a disable, since SetEnable(false) stops the system's
  // emission and not its emitters.
  const Case cases[] = {
      {"speed while running", {speed(2)}, {2, true, true, 2, true, false}},
      {"pause", {speed(3), pause}, {0, true, true, 3, true, true}},
      {"pause, speed 2, resume", {pause, speed(2), resume}, {2, true, true, 2, true, false}},
      {"pause, disable, enable", {speed(3), pause, disable, enable}, {3, true, true, 3, true, false}},
      {"pause, disable, resume", {speed(3), pause, disable, resume}, {0, false, true, 3, false, false}},
      {"pause, disable, resume, enable", {speed(3), pause, disable, resume, enable}, {3, true, true, 3, true, false}},
      {"disable, speed 4", {disable, speed(4)}, {1, false, true, 4, false, false}},
      {"disable, speed 4, enable", {disable, speed(4), enable}, {4, true, true, 4, true, false}},
      {"enable restarts a stopped emitter", {stopEmitter, enable}, {1, true, true, 1, true, false}},
      // A second pause finds the factor 0: the first pause's speed stays.
      {"pause twice, resume", {speed(3), pause, pause, resume}, {3, true, true, 3, true, false}},
      {"pause, speed 2, pause, resume", {pause, speed(2), pause, resume}, {2, true, true, 2, true, false}},
      // Nor does the pause of a disabled system lose a speed not applied.
      {"disable, speed 4, pause, enable", {disable, speed(4), pause, enable}, {4, true, true, 4, true, false}},
  };
  // Earlier cases' nodes stay in the scene while the loop runs and a taken name is refused, so
  // each case needs a name of its own.
  int serial = 0;
  for (const Case& c : cases) {
    SParticleSystem* p = make("case" + std::to_string(serial++));
    for (const Step& s : c.steps) s(p);
    EXPECT_EQ(seen(p), c.want) << c.what;
  }
}

TEST_F(Qv7ParticleTest, FramesStepParticlesByTheFactorAPauseFreezesThemAndADisabledSystemLetsThemDie)
{
  SParticleSystem* p = make("short", "QV7Test/Short");
  Ogre::ParticleSystem* ps = p->GetOgreParticleSystem();
  ASSERT_TRUE(fill(ps, 5)) << "no particles";
  p->SetPaused(true);
  // The text holds times to live as well as positions, so even a particle standing still would
  // show that time had passed.
  const std::string frozen = qv7ParticleState(ps);
  for (int i = 0; i < 5; i++) qv7ParticleFrame(0.1f);
  EXPECT_EQ(qv7ParticleState(ps), frozen) << "paused";
  p->SetPaused(false);
  qv7ParticleFrame(0.1f);
  EXPECT_NE(qv7ParticleState(ps), frozen) << "resumed";

  // Their life is 0.5 s: frames of 0.1 s end it within 6 frames at most,
  // and a disabled system makes none.
  p->SetEnable(false);
  // With no live particle left, the loop below would end after 0 frames and prove nothing about
  // dying.
  ASSERT_GT(ps->getNumParticles(), 0u);
  int frames = 0;
  // The cap of 20 ends the loop should the system go on emitting.
  while (ps->getNumParticles() > 0 && frames < 20) {
    qv7ParticleFrame(0.1f);
    frames++;
  }
  EXPECT_EQ(ps->getNumParticles(), 0u);
  // 0.5 / 0.1 gives 5 frames; the sixth leaves room for a remainder from float subtraction.
  EXPECT_LE(frames, 6);
  // More frames after the count reached 0 tell a stopped system from one that is merely between
  // two emissions.
  for (int i = 0; i < 5; i++) qv7ParticleFrame(0.1f);
  EXPECT_EQ(ps->getNumParticles(), 0u) << "a disabled system emitted";
  p->SetEnable(true);
  EXPECT_TRUE(fill(ps, 1)) << "enabled again";
}

TEST_F(Qv7ParticleTest, ClearRemovesEveryLiveParticle)
{
  SParticleSystem* p = make("sparks");
  ASSERT_TRUE(fill(p->GetOgreParticleSystem(), 5));
  p->ClearParticles();
  // Read before any further frame: clearing does not stop emission, so the next frame could add
  // particles again.
  EXPECT_EQ(p->GetOgreParticleSystem()->getNumParticles(), 0u);
}

TEST_F(Qv7ParticleTest, OnlyASystemInLocalSpaceTakesTheNodesScale)
{
  SParticleSystem* world = make("world");
  SParticleSystem* local = make("local", "QV7Test/Local");
  // These two assertions make sure the templates really differ in the flag that SetScale tests.
  ASSERT_FALSE(world->GetOgreParticleSystem()->getKeepParticlesInLocalSpace());
  ASSERT_TRUE(local->GetOgreParticleSystem()->getKeepParticlesInLocalSpace());
  const Ogre::Vector3 s(2, 3, 4);
  world->SetScale(s);
  local->SetScale(s);
  // For a world-space system SetScale returns without reaching SNode::SetScale, so the scene node
  // keeps its unit scale.
  EXPECT_TRUE(near3(world->GetOgreSceneNodePointer()->getScale(), Ogre::Vector3::UNIT_SCALE));
  EXPECT_TRUE(near3(local->GetOgreSceneNodePointer()->getScale(), s));
}

TEST_F(Qv7ParticleTest, ClearingTheTemplatesEmptiesTheManager)
{
  Ogre::ParticleSystemManager& manager = Ogre::ParticleSystemManager::getSingleton();
  // The template must be there first, or an empty manager afterwards would say nothing about the
  // call.
  ASSERT_NE(manager.getTemplate("QV7Test/Frozen"), nullptr);
  // Static, and it works on the renderer's one manager, so it takes away the templates of every
  // group and not just this scene's.
  SParticleSystem::ClearParticleTemplates();
  EXPECT_FALSE(manager.getTemplateIterator().hasMoreElements());
  EXPECT_EQ(thrownText([&] { make("late"); }),
            "InvalidParameters Cannot find required template 'QV7Test/Frozen' | ParticleSystemManager::createSystem");
  // The renderer throws after the SNode part of the constructor has run, so null here shows that
  // unwinding took the half-made node out of the scene again.
  EXPECT_EQ(scene()->GetNode("late"), nullptr);
}

TEST_F(Qv7ParticleTest, ATakenNameAndAnUnknownTemplateAreRefusedAndLeaveNothing)
{
  SParticleSystem* first = make("sparks");
  // Counted after the first node is made, so both refusals below have to leave this number as it
  // is.
  const size_t nodes = scene()->GetNodes().size();
  try {
    make("sparks");
    ADD_FAILURE() << "a taken name was accepted";
  } catch (const SExceptionItemIdentity& e) {
    EXPECT_NE(e.GetDescription().find("\"sparks\""), std::string::npos) << e.GetDescription();
  }
  EXPECT_EQ(scene()->GetNode("sparks"), first);
  // The refused duplicate must not have detached or replaced the system that already bears the
  // name.
  EXPECT_EQ(first->GetOgreParticleSystem()->getParentSceneNode(), first->GetOgreSceneNodePointer());
  EXPECT_EQ(thrownText([&] { make("ghost", "NoSuchTemplate"); }),
            "InvalidParameters Cannot find required template 'NoSuchTemplate' | ParticleSystemManager::createSystem");
  EXPECT_EQ(scene()->GetNode("ghost"), nullptr);
  EXPECT_FALSE(scene()->GetOgreScenePointer()->hasParticleSystem("ghost"));
  EXPECT_EQ(scene()->GetNodes().size(), nodes);
}

TEST_F(Qv7ParticleTest, DeletingTheNodeLeavesNoSystemOfItsName)
{
  SParticleSystem* p = make("sparks");
  Ogre::SceneManager* sm = scene()->GetOgreScenePointer();
  ASSERT_TRUE(sm->hasParticleSystem("sparks"));
  // Runs the node's destructor, which destroys the renderer system too. p dangles from here on, so
  // the checks go by name.
  scene()->DeleteNode(p);
  EXPECT_FALSE(sm->hasParticleSystem("sparks"));
  EXPECT_EQ(scene()->GetNode("sparks"), nullptr);
  // The name is free again.
  EXPECT_NE(make("sparks"), nullptr);
}

TEST_F(Qv7RootTest, TheKeyboardHookIsTheRootsWhileTheRootLives)
{
  // Null here and set once root().GetKeyboardHook() has returned, which shows that the static
  // follows the hook's life.
  EXPECT_EQ(SKeyboardHook::instance, nullptr);
  SKeyboardHook* hook = root().GetKeyboardHook();
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(SKeyboardHook::instance, hook);
  int x = 0;
  // The arguments include a null-free pointer, a negative number and one beyond 32 bits; the
  // answer is 0 whatever they are.
  EXPECT_EQ(hook->handleHook(0x100u, &x, -1, 1LL << 40), 0);
  // The hook goes with its root, so only the static may be looked at afterwards, not the hook
  // pointer.
  root_.reset();
  EXPECT_EQ(SKeyboardHook::instance, nullptr);
}
