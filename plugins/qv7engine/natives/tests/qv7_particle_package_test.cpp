// "QV7Particle.pkg" in process: its 9 rows, creation from the tests' own
// template and its refusals with their log lines, the checks every native
// makes of its particle system, the flag and factor rules of the setters
// read on the renderer system, and the clear, through scripts on the
// engine loaded on Xvfb.
#include <OgreSceneManager.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/natives/qv7_particle_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_native_rows.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"
#include "plugins/qv7engine/particles/tests/qv7_particle_fixture.h"

using namespace QV7;

namespace {

// The natives in their order, with arguments after the system that a
// system accepts.
struct Row {
  const char* name;
  const char* signature;
  const char* args;
};
const Row kRows[] = {
    {"QV7ParticleSystemCreateFromTemplate", "fun [QV7_SCENE S S] QV7_OBJECT", ""},
    {"QV7ParticleSystemGetTemplate", "fun [QV7_OBJECT] S", ""},
    {"QV7ParticleSystemSetEnable", "fun [QV7_OBJECT I] I", " 1"},
    {"QV7ParticleSystemGetEnable", "fun [QV7_OBJECT] I", ""},
    {"QV7ParticleSystemSetPause", "fun [QV7_OBJECT I] I", " 0"},
    {"QV7ParticleSystemGetPause", "fun [QV7_OBJECT] I", ""},
    {"QV7ParticleSystemSetSpeedFactor", "fun [QV7_OBJECT F] I", " 1.0"},
    {"QV7ParticleSystemGetSpeedFactor", "fun [QV7_OBJECT] F", ""},
    {"QV7ParticleSystemClear", "fun [QV7_OBJECT] I", ""},
};

// A scene "main" of the harness's global s with the tests' templates, the
// system o made by the package as "sparks", a camera cam and gone, a
// system made and destroyed again.
class Qv7ParticlePackageTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    qv7ParseParticleMedia(s_->GetGroupName());
    ASSERT_EQ(load("typeof o = QV7_OBJECT;; typeof cam = QV7_OBJECT;; typeof gone = QV7_OBJECT;;\n"
                   "fun mk() = set o = QV7ParticleSystemCreateFromTemplate s \"sparks\" \"QV7Test/Frozen\";\n"
                   "  set cam = QV7CameraCreate s \"cam\";\n"
                   "  set gone = QV7ParticleSystemCreateFromTemplate s \"gone\" \"QV7Test/Frozen\";\n"
                   "  QV7ObjectDestroy gone;;",
                   "particles"),
              0);
    ScriptTest::call("mk");
    ASSERT_EQ(result, "1");
    SNode* node = s_->GetNode("sparks");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetNodeType(), SNode::SO_PARTICLE);
    p_ = static_cast<SParticleSystem*>(node);
    ASSERT_EQ(s_->GetNode("gone"), nullptr);
    ASSERT_NE(valueOf("gone"), NIL);
    ASSERT_EQ(held(valueOf("gone")), nullptr);
    seen();
  }
  float factor() const { return p_->GetOgreParticleSystem()->getSpeedFactor(); }

  SScene* s_ = nullptr;
  SParticleSystem* p_ = nullptr;
};

}  // namespace

TEST_F(Qv7ParticlePackageTest, TheTableHasItsRowsInOrderWithTheirSignatures)
{
  static_assert(std::size(kRows) == QV7_PARTICLE_ROWS && QV7_PARTICLE_ROWS == 9);
  Qv7ExpectedNative want[std::size(kRows)];
  for (size_t i = 0; i < std::size(kRows); i++) want[i] = {kRows[i].name, kRows[i].signature};
  qv7ExpectNativeRows(pluginRecord().rows, want);
}

// A new system: a node of type 6 under the scene's object, enabled, not
// paused, at the renderer's factor 1.0, with its template.
TEST_F(Qv7ParticlePackageTest, ANewSystemIsEnabledRunningAtOneWithItsTemplate)
{
  EXPECT_EQ(on("[(QV7ObjectGetType o) (QV7ObjectGetName o) ((QV7ObjectGetScene o) == s)]"), "[6 \"sparks\" 1]");
  EXPECT_EQ(on("[(QV7ParticleSystemGetEnable o) (QV7ParticleSystemGetPause o) "
               "((QV7ParticleSystemGetSpeedFactor o) == 1.0) (QV7ParticleSystemGetTemplate o)]"),
            "[1 0 1 \"QV7Test/Frozen\"]");
  EXPECT_EQ(p_->GetOgreParticleSystem()->getMaterialName(), "QV7Test/Dot");
  EXPECT_EQ(objectOf(QV7T_OBJECT, p_), valueOf("o"));
}

// A taken name is the scene's refusal, an unknown template the renderer's:
// nil, the exception line (after the line the engine's exception writes of
// itself), nothing made and the first system untouched;
// nil arguments make nothing, silently.
TEST_F(Qv7ParticlePackageTest, CreationRefusesWithTheExceptionsText)
{
  p_->SetSpeed(3);
  const size_t nodes = s_->GetNodes().size();
  Ogre::SceneManager* sm = s_->GetOgreScenePointer();
  struct Case {
    const char* source;
    std::string line;  // empty for none
  } cases[] = {
      {"QV7ParticleSystemCreateFromTemplate s \"sparks\" \"QV7Test/Short\"",
       "An exception has occurred: Can not add node named \"sparks\", an element with the same name already exist!\n"},
      {"QV7ParticleSystemCreateFromTemplate s \"cam\" \"QV7Test/Frozen\"",
       "An exception has occurred: Can not add node named \"cam\", an element with the same name already exist!\n"},
      {"QV7ParticleSystemCreateFromTemplate s \"other\" \"NoSuchTemplate\"",
       "An exception has occurred: Cannot find required template 'NoSuchTemplate'\n"},
      {"QV7ParticleSystemCreateFromTemplate s nil \"QV7Test/Frozen\"", ""},
      {"QV7ParticleSystemCreateFromTemplate s \"other\" nil", ""},
      {"QV7ParticleSystemCreateFromTemplate nil \"other\" \"QV7Test/Frozen\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_TRUE(gaveNil(c.source));
    const std::vector<LoggedLine> l = seen();
    if (!c.line.empty()) {
      // The engine's own exception also logs itself as it is made.
      ASSERT_FALSE(l.empty());
      EXPECT_EQ(l.back(), (LoggedLine{16, c.line}));
      for (size_t k = 0; k + 1 < l.size(); k++)
        EXPECT_EQ(l[k].text.rfind("QV7 EXCEPTION(SExceptionItemIdentity): ", 0), 0u) << l[k].text;
    } else
      EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
    EXPECT_EQ(s_->GetNodes().size(), nodes);
    EXPECT_FALSE(sm->hasParticleSystem("other"));
  }
  EXPECT_EQ(s_->GetNode("sparks"), p_);
  EXPECT_EQ(p_->GetParticleTemplateName(), "QV7Test/Frozen");
  EXPECT_EQ(p_->GetSpeed(), 3.0f);
  EXPECT_EQ(sm->getParticleSystem("sparks"), p_->GetOgreParticleSystem());
}

// Row by row: nil, a camera, an entity and a destroyed system answer nil
// silently; the system answers.
TEST_F(Qv7ParticlePackageTest, EveryNativeChecksItsSystem)
{
  for (const Row& row : kRows) {
    const std::string name = row.name;
    if (name == "QV7ParticleSystemCreateFromTemplate") continue;
    SCOPED_TRACE(name);
    EXPECT_TRUE(gaveNil(name + " nil" + row.args));
    for (const char* other : {"cam", "ball", "n", "gone"}) EXPECT_TRUE(gaveNil(name + " o" + row.args, other)) << other;
    EXPECT_FALSE(gaveNil(name + " o" + row.args));
    const std::vector<LoggedLine> l = seen();
    EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
  }
}

// Flags: 0 is false, any other integer true, nil refused with nothing
// changed; each read on the node and its renderer system.
TEST_F(Qv7ParticlePackageTest, FlagsTakeAnyIntegerButZeroAndRefuseNil)
{
  struct Case {
    const char* source;
    const char* result;
    bool enabled, paused, emitting;
    float factor;
  } cases[] = {
      {"QV7ParticleSystemSetEnable o 0", "1", false, false, false, 1},
      {"QV7ParticleSystemSetEnable o nil", "nil", false, false, false, 1},
      {"QV7ParticleSystemSetEnable o (-3)", "1", true, false, true, 1},
      {"QV7ParticleSystemSetPause o 7", "1", true, true, true, 0},
      {"QV7ParticleSystemSetPause o nil", "nil", true, true, true, 0},
      {"QV7ParticleSystemSetPause o 0", "1", true, false, true, 1},
      {"QV7ParticleSystemSetPause o (-1)", "1", true, true, true, 0},
      {"QV7ParticleSystemSetEnable o 2", "1", true, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source), c.result);
    EXPECT_EQ(p_->GetEnable(), c.enabled);
    EXPECT_EQ(p_->GetPaused(), c.paused);
    EXPECT_EQ(p_->GetOgreParticleSystem()->getEmitting(), c.emitting);
    EXPECT_EQ(factor(), c.factor);
    EXPECT_EQ(on("[(QV7ParticleSystemGetEnable o) (QV7ParticleSystemGetPause o)]"),
              std::string("[") + (c.enabled ? "1" : "0") + " " + (c.paused ? "1" : "0") + "]");
  }
}

// The factor: kept as given (NaN as 0.0), nil refused; applied only while
// enabled and not paused, and kept across pause and disable.
TEST_F(Qv7ParticlePackageTest, TheSpeedFactorIsKeptAndAppliedWhenRunning)
{
  EXPECT_EQ(on("QV7ParticleSystemSetSpeedFactor o 2.5"), "1");
  EXPECT_EQ(factor(), 2.5f);
  EXPECT_EQ(on("QV7ParticleSystemSetSpeedFactor o nil"), "nil");
  EXPECT_EQ(p_->GetSpeed(), 2.5f);
  EXPECT_EQ(call("QV7ParticleSystemSetSpeedFactor", {valueOf("o"), FTOO(NAN)}), ITOO(1));
  EXPECT_EQ(p_->GetSpeed(), 0.0f);
  EXPECT_EQ(factor(), 0.0f);
  EXPECT_EQ(call("QV7ParticleSystemGetSpeedFactor", {valueOf("o")}), 0);

  // Pause, 2.0, resume: the system runs at 2.0, read as 2.0 throughout.
  EXPECT_EQ(on("[(QV7ParticleSystemSetSpeedFactor o 1.0) (QV7ParticleSystemSetPause o 1) "
               "(QV7ParticleSystemSetSpeedFactor o 2.0) ((QV7ParticleSystemGetSpeedFactor o) == 2.0)]"),
            "[1 1 1 1]");
  EXPECT_EQ(factor(), 0.0f);
  EXPECT_EQ(on("[(QV7ParticleSystemSetPause o 0) ((QV7ParticleSystemGetSpeedFactor o) == 2.0)]"), "[1 1]");
  EXPECT_EQ(factor(), 2.0f);

  // Disabled, a resume from a pause leaves the factor 0; the enable
  // applies the kept one.
  EXPECT_EQ(on("[(QV7ParticleSystemSetPause o 1) (QV7ParticleSystemSetEnable o 0) (QV7ParticleSystemSetPause o 0)]"),
            "[1 1 1]");
  EXPECT_EQ(factor(), 0.0f);
  EXPECT_EQ(on("[(QV7ParticleSystemSetEnable o 1) ((QV7ParticleSystemGetSpeedFactor o) == 2.0)]"), "[1 1]");
  EXPECT_EQ(factor(), 2.0f);
  EXPECT_TRUE(seen().empty());
}

TEST_F(Qv7ParticlePackageTest, ClearRemovesTheLiveParticlesAndDestroyTheSystem)
{
  Ogre::ParticleSystem* ps = p_->GetOgreParticleSystem();
  for (int i = 0; i < 200 && ps->getNumParticles() == 0; i++) qv7ParticleFrame(0.1f);
  ASSERT_GT(ps->getNumParticles(), 0u) << "nothing emitted";
  EXPECT_EQ(on("QV7ParticleSystemClear o"), "1");
  EXPECT_EQ(ps->getNumParticles(), 0u);
  EXPECT_EQ(on("QV7ObjectDestroy o"), "1");
  EXPECT_EQ(s_->GetNode("sparks"), nullptr);
  EXPECT_FALSE(s_->GetOgreScenePointer()->hasParticleSystem("sparks"));
  EXPECT_TRUE(gaveNil("QV7ParticleSystemGetTemplate o"));
}
