// "QV7Light.pkg" in process: its 31 rows, the checks every native makes of
// its light with what a nil, dead or foreign one answers, the value rules of
// the setters, each getter reading back what its setter set, the type range
// the setter refuses, creation's refusals and a result tuple the heap cannot
// hold, through scripts on the engine loaded on Xvfb.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/natives/qv7_light_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"
#include "plugins/qv7engine/natives/tests/qv7_script_value.h"

using namespace QV7;

namespace {

// The lines of the natives, without the renderer's own about the render
// texture of a volumetric light's shaft.
std::vector<LoggedLine> own(std::vector<LoggedLine> lines)
{
  const auto renderers = [](const LoggedLine& l) {
    for (const char* start :
         {"Creating viewport on target", "Viewport for camera", "Note: Texture instance", "Render Target '"})
      if (l.text.rfind(start, 0) == 0) return true;
    return false;
  };
  lines.erase(std::remove_if(lines.begin(), lines.end(), renderers), lines.end());
  return lines;
}

// The natives in their order, with arguments after the light that a light
// accepts and what a nil light answers.
struct Row {
  const char* name;
  const char* signature;
  const char* args;
  const char* nilLight;
};
const Row kRows[] = {
    {"QV7LightCreate", "fun [QV7_SCENE S] QV7_OBJECT", "", ""},
    {"QV7LightSetType", "fun [QV7_OBJECT I] I", " 0", "nil"},
    {"QV7LightGetType", "fun [QV7_OBJECT] I", "", "nil"},
    {"QV7LightSetDiffuseColor", "fun [QV7_OBJECT I] I", " 1000", "nil"},
    {"QV7LightGetDiffuseColor", "fun [QV7_OBJECT] I", "", "nil"},
    {"QV7LightSetPowerScale", "fun [QV7_OBJECT F] I", " 1.0", "nil"},
    {"QV7LightSetShadowFarDistance", "fun [QV7_OBJECT F] I", " 10.0", "nil"},
    {"QV7LightGetPowerScale", "fun [QV7_OBJECT] F", "", "nil"},
    {"QV7LightGetShadowFarDistance", "fun [QV7_OBJECT] F", "", "nil"},
    {"QV7LightSetVisible", "fun [QV7_OBJECT I] I", " 1", "0"},
    {"QV7LightGetVisible", "fun [QV7_OBJECT] I", "", "nil"},
    {"QV7LightSetAttenuation", "fun [QV7_OBJECT [F F F F]] I", " [10.0 1.0 0.0 0.0]", "nil"},
    {"QV7LightSetAttenuationAuto", "fun [QV7_OBJECT F] I", " 10.0", "nil"},
    {"QV7LightGetAttenuation", "fun [QV7_OBJECT] [F F F F]", "", "nil"},
    {"QV7LightSetSpecularColor", "fun [QV7_OBJECT I] I", " 1000", "nil"},
    {"QV7LightGetSpecularColor", "fun [QV7_OBJECT] I", "", "nil"},
    {"QV7LightSetSpotFallOff", "fun [QV7_OBJECT F] I", " 1.0", "nil"},
    {"QV7LightGetSpotFallOff", "fun [QV7_OBJECT] F", "", "nil"},
    {"QV7LightSetSpotInnerAngle", "fun [QV7_OBJECT F] I", " 0.5", "nil"},
    {"QV7LightSetSpotOuterAngle", "fun [QV7_OBJECT F] I", " 0.75", "nil"},
    {"QV7LightGetSpotInnerAngle", "fun [QV7_OBJECT] F", "", "nil"},
    {"QV7LightGetSpotOuterAngle", "fun [QV7_OBJECT] F", "", "nil"},
    {"QV7LightSetSpotRange", "fun [QV7_OBJECT [F F F]] I", " [0.5 0.75 1.0]", "nil"},
    {"QV7LightSetSourceSize", "fun [QV7_OBJECT [F F]] I", " [1.0 1.0]", "nil"},
    {"QV7LightGetSourceSize", "fun [QV7_OBJECT] [F F]", "", "nil"},
    {"QV7LightSetVolumetric", "fun [QV7_OBJECT I] I", " 1", "0"},
    {"QV7LightGetVolumetric", "fun [QV7_OBJECT] I", "", "nil"},
};
const char* const kConstants[] = {"QV7_POINT_LIGHT", "QV7_DIRECTIONAL_LIGHT", "QV7_SPOT_LIGHT", "QV7_RECT_LIGHT"};

using Val = Qv7Value;
// A float, or a flat tuple of floats, equal to these within tol.
::testing::AssertionResult near(const Val& v, const std::vector<double>& want, double tol = 1e-6)
{
  bool ok = want.size() == 1 ? !v.nil() && !v.isTuple && std::fabs(v.f() - want[0]) <= tol
                             : v.isTuple && v.items.size() == want.size();
  for (size_t i = 0; ok && want.size() > 1 && i < want.size(); i++)
    ok = !v.items[i].nil() && !v.items[i].isTuple && std::fabs(v.items[i].f() - want[i]) <= tol;
  if (ok) return ::testing::AssertionSuccess();
  std::string w;
  for (double d : want) w += " " + std::to_string(d);
  return ::testing::AssertionFailure() << qv7Describe(v) << " is not" << w;
}
::testing::AssertionResult close(const std::vector<double>& got, const std::vector<double>& want, double tol = 1e-6)
{
  bool ok = got.size() == want.size();
  for (size_t i = 0; ok && i < want.size(); i++) ok = std::fabs(got[i] - want[i]) <= tol;
  if (ok) return ::testing::AssertionSuccess();
  std::string g, w;
  for (double d : got) g += " " + std::to_string(d);
  for (double d : want) w += " " + std::to_string(d);
  return ::testing::AssertionFailure() << g << " is not" << w;
}

// An engine colour integer: red, green and blue in 8 bits each from bit
// 23 down, alpha in bits 1 to 6.
int colour(int r, int g, int b, int a) { return r << 23 | g << 15 | b << 7 | a; }

// A scene "main" of the harness's global s with the light l made by
// QV7LightCreate as "lamp", a camera cam, a plain node n, a sphere ball and
// gone, a light made and destroyed again (its object's pointer cleared).
class Qv7LightTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    subject_ = "l";
    s_ = setUpWithMainScene();
    if (!s_) return;
    ASSERT_EQ(load("typeof l = QV7_OBJECT;; typeof cam = QV7_OBJECT;; typeof gone = QV7_OBJECT;;\n"
                   "fun mklights() = set l = QV7LightCreate s \"lamp\"; set cam = QV7CameraCreate s \"cam\";\n"
                   "  set gone = QV7LightCreate s \"gone\"; QV7ObjectDestroy gone;;",
                   "lights"),
              0);
    ScriptTest::call("mklights");
    ASSERT_EQ(result, "1");
    ASSERT_NE(s_->GetNode("lamp"), nullptr);
    ASSERT_EQ(s_->GetNode("lamp")->GetNodeType(), SNode::SO_LIGHT);
    light_ = static_cast<SLight*>(s_->GetNode("lamp"));
    ASSERT_EQ(s_->GetNode("gone"), nullptr);
    ASSERT_NE(valueOf("gone"), NIL);
    ASSERT_EQ(held(valueOf("gone")), nullptr);
    seen();
  }


  // Everything the natives set, read from the light.
  std::string state() const
  {
    const Ogre::Vector4 a = light_->GetAttenuation();
    char text[400];
    std::snprintf(text, sizeof text,
                  "type %d diffuse %d specular %d power %.9g far %.9g visible %d att %.9g %.9g %.9g %.9g "
                  "spot %.9g %.9g %.9g source %.9g %.9g volumetric %d",
                  light_->GetType(), light_->GetDiffuseColour(), light_->GetSpecularColour(), light_->GetPowerScale(),
                  light_->GetShadowFarDistance(), light_->GetVisible(), a.x, a.y, a.z, a.w,
                  light_->GetSpotlightInnerAngle(), light_->GetSpotlightOuterAngle(), light_->GetSpotlightFalloff(),
                  light_->GetSourceSize().first, light_->GetSourceSize().second, light_->GetVolumetric());
    return text;
  }

  SScene* s_ = nullptr;
  SLight* light_ = nullptr;
};

}  // namespace

TEST_F(Qv7LightTest, TheTableHasItsRowsInOrderWithTheirValuesCountsAndSignatures)
{
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  static_assert(std::size(kConstants) + std::size(kRows) == QV7_LIGHT_ROWS && QV7_LIGHT_ROWS == 31);
  size_t first = 0;
  while (first < rows.size() && rows[first].name != kConstants[0]) first++;
  ASSERT_LE(first + QV7_LIGHT_ROWS, rows.size());
  for (int32_t i = 0; i < 4; i++) EXPECT_EQ(rows[first + i], (RegisteredRow{kConstants[i], -1, "I", ITOO(i)})) << i;
  for (size_t i = 0; i < std::size(kRows); i++) {
    const RegisteredRow& r = rows[first + 4 + i];
    EXPECT_EQ(r.name, kRows[i].name) << i;
    EXPECT_EQ(r.signature, kRows[i].signature) << r.name;
    EXPECT_EQ(r.argc, qv7sig::arity(r.signature)) << r.name;
  }
  EXPECT_EQ(on("[QV7_POINT_LIGHT QV7_DIRECTIONAL_LIGHT QV7_SPOT_LIGHT QV7_RECT_LIGHT]"), "[0 1 2 3]");
}

// Creation: a point light of range 1000 with its automatic attenuation,
// bound as a node of type 3 of the scene. A taken name logs the engine's
// text and leaves the first node; nil arguments make nothing, silently.
TEST_F(Qv7LightTest, CreationBindsAPointLightOrLogsWhy)
{
  EXPECT_EQ(on("[(QV7ObjectGetType o) (QV7ObjectGetName o) ((QV7ObjectGetScene o) == s)]"), "[3 \"lamp\" 1]");
  EXPECT_EQ(on("[(QV7LightGetType o) (QV7LightGetVisible o) (QV7LightGetVolumetric o)]"), "[0 1 0]");
  EXPECT_TRUE(near(eval("QV7LightGetAttenuation o"), {1000, 1, 0.45 / 1000, 7.5 / 1e6}));
  EXPECT_EQ(light_->GetOgreLightPointer()->getParentSceneNode(), light_->GetOgreSceneNodePointer());
  EXPECT_EQ(light_->GetOgreLightPointer()->getType(), Ogre::Light::LT_POINT);
  const size_t nodes = s_->GetNodes().size();
  const std::string before = state();
  struct Case {
    const char* source;
    const char* line;  // null for none
  } cases[] = {
      {"QV7LightCreate s \"lamp\"",
       "An exception has occurred : Can not add node named \"lamp\", an element with the same name already exist!\n"},
      {"QV7LightCreate s \"cam\"",
       "An exception has occurred : Can not add node named \"cam\", an element with the same name already exist!\n"},
      {"QV7LightCreate s \"n\"",
       "An exception has occurred : Can not add node named \"n\", an element with the same name already exist!\n"},
      {"QV7LightCreate s nil", nullptr},
      {"QV7LightCreate nil \"other\"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_TRUE(gaveNil(c.source));
    const std::vector<LoggedLine> l = seen();
    if (c.line)
      EXPECT_EQ(count(l, {16, c.line}), 1) << ::testing::PrintToString(l);
    else
      EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
    EXPECT_EQ(s_->GetNodes().size(), nodes);
  }
  EXPECT_EQ(s_->GetNode("lamp"), light_);
  EXPECT_EQ(state(), before);
  EXPECT_EQ(s_->GetNode("cam")->GetNodeType(), SNode::SO_CAMERA);
  EXPECT_EQ(s_->GetNode("n")->GetNodeType(), SNode::SO_NODE);
  // A second light answers as the first.
  EXPECT_EQ(on("(QV7LightGetType QV7LightCreate s \"second\") == (QV7LightGetType o)"), "1");
  ASSERT_NE(s_->GetNode("second"), nullptr);
  EXPECT_EQ(s_->GetNode("second")->GetNodeType(), SNode::SO_LIGHT);
}

// The light checks, row by row: a nil light answers nil (0 for the two
// switches; the type's two natives write their line), a camera, a plain
// node, a sphere and a destroyed light answer nil silently, and the light
// itself gets an answer of the native's own.
TEST_F(Qv7LightTest, EveryNativeChecksItsLight)
{
  for (const Row& row : kRows) {
    const std::string name = row.name;
    if (name == "QV7LightCreate") continue;
    SCOPED_TRACE(name);
    const bool typed = name == "QV7LightSetType" || name == "QV7LightGetType";
    EXPECT_EQ(on(name + " nil" + row.args), row.nilLight);
    const std::vector<LoggedLine> nilLine = {{16, "l==NIL\n"}};
    EXPECT_EQ(seen(), typed ? nilLine : std::vector<LoggedLine>());
    const std::string source = name + " o" + row.args;
    for (const char* other : {"cam", "n", "ball", "gone"}) {
      EXPECT_EQ(on(source, other), "nil") << other;
      EXPECT_TRUE(seen().empty()) << other;
    }
    EXPECT_FALSE(gaveNil(source));
    const std::vector<LoggedLine> l = own(seen());
    EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
  }
}

// A nil value changes nothing and answers nil, but switches a boolean on;
// a tuple needs the elements each setter names.
TEST_F(Qv7LightTest, SettersFollowTheirValueRules)
{
  light_->SetSpotlightInnerAngle(0.25f);
  light_->SetSpotlightOuterAngle(0.5f);
  light_->SetSpotlightFalloff(2.0f);
  light_->SetSourceSize(4.0f, 5.0f);
  const std::string before = state();
  for (const char* source :
       {"QV7LightSetDiffuseColor o nil", "QV7LightSetSpecularColor o nil", "QV7LightSetPowerScale o nil",
        "QV7LightSetShadowFarDistance o nil", "QV7LightSetAttenuation o nil", "QV7LightSetAttenuationAuto o nil",
        "QV7LightSetSpotFallOff o nil", "QV7LightSetSpotInnerAngle o nil", "QV7LightSetSpotOuterAngle o nil",
        "QV7LightSetSpotRange o nil", "QV7LightSetSpotRange o [nil 1.0 3.0]", "QV7LightSetSpotRange o [0.1 nil 3.0]",
        "QV7LightSetSpotRange o [0.1 1.0 nil]", "QV7LightSetSourceSize o nil", "QV7LightSetSourceSize o [nil 3.0]",
        "QV7LightSetSourceSize o [2.0 nil]"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(on(source), "nil");
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(seen().empty());
  }
  EXPECT_EQ(on("QV7LightSetType o nil"), "nil");
  EXPECT_EQ(seen(), (std::vector<LoggedLine>{{16, "l==NIL\n"}}));
  EXPECT_EQ(state(), before);

  // Switches: on for any integer but 0, nil included.
  struct Switch {
    const char* source;
    bool visible, volumetric;
  } switches[] = {
      {"QV7LightSetVisible o 0", false, false},   {"QV7LightSetVisible o nil", true, false},
      {"QV7LightSetVisible o 0", false, false},   {"QV7LightSetVisible o (-1)", true, false},
      {"QV7LightSetVolumetric o 2", true, true},  {"QV7LightSetVolumetric o 0", true, false},
      {"QV7LightSetVolumetric o nil", true, true}, {"QV7LightSetVisible o 0", false, true},
      {"QV7LightSetVisible o 1", true, true},     {"QV7LightSetVolumetric o 0", true, false},
  };
  for (const Switch& c : switches) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source), "1");
    EXPECT_EQ(light_->GetVisible(), c.visible);
    EXPECT_EQ(light_->GetVolumetric(), c.volumetric);
    // The shaft lives while the light is volumetric and shown.
    EXPECT_EQ(light_->GetLightShaft() != nullptr, c.visible && c.volumetric);
  }

  // The four attenuation values: a nil element reads 0.0, the word 0.
  EXPECT_EQ(on("QV7LightSetAttenuation o [100.0 nil nil nil]"), "1");
  EXPECT_TRUE(near(eval("QV7LightGetAttenuation o"), {100, 0, 0, 0}));
  for (int i = 1; i < 4; i++) EXPECT_EQ(eval("QV7LightGetAttenuation o")[i].word, 0) << i;
  const Ogre::Vector4 a = light_->GetAttenuation();
  EXPECT_EQ(a, Ogre::Vector4(100, 0, 0, 0));
  EXPECT_EQ(own(seen()), std::vector<LoggedLine>());
}

// Each getter reads back what its setter set, as the light holds it, and
// as computed here: colours in 8-bit channels (alpha in 7 bits), the
// power scale at least 0.01, the automatic attenuation (r, 1, 0.45 / r,
// 7.5 / r²).
TEST_F(Qv7LightTest, GettersReadBackWhatSettersSet)
{
  const int diffuse = colour(100, 150, 200, 64), specular = colour(12, 34, 56, 126);
  struct IntCase {
    std::string set;
    const char* get;
    int want;
    std::function<int()> held;
  } ints[] = {
      {"QV7LightSetType o 2", "QV7LightGetType o", 2, [&] { return light_->GetType(); }},
      {"QV7LightSetType o 3", "QV7LightGetType o", 3, [&] { return light_->GetType(); }},
      {"QV7LightSetType o 1", "QV7LightGetType o", 1, [&] { return light_->GetType(); }},
      {"QV7LightSetType o 0", "QV7LightGetType o", 0, [&] { return light_->GetType(); }},
      {"QV7LightSetDiffuseColor o " + std::to_string(diffuse), "QV7LightGetDiffuseColor o", diffuse,
       [&] { return light_->GetDiffuseColour(); }},
      {"QV7LightSetSpecularColor o " + std::to_string(specular), "QV7LightGetSpecularColor o", specular,
       [&] { return light_->GetSpecularColour(); }},
      {"QV7LightSetVisible o 0", "QV7LightGetVisible o", 0, [&] { return light_->GetVisible() ? 1 : 0; }},
      {"QV7LightSetVisible o 7", "QV7LightGetVisible o", 1, [&] { return light_->GetVisible() ? 1 : 0; }},
      {"QV7LightSetVolumetric o 1", "QV7LightGetVolumetric o", 1, [&] { return light_->GetVolumetric() ? 1 : 0; }},
      {"QV7LightSetVolumetric o 0", "QV7LightGetVolumetric o", 0, [&] { return light_->GetVolumetric() ? 1 : 0; }},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(on(c.set), "1");
    EXPECT_EQ(on(c.get), std::to_string(c.want));
    EXPECT_EQ(c.held(), c.want);
  }
  const Ogre::ColourValue d = light_->GetOgreLightPointer()->getDiffuseColour();
  EXPECT_TRUE(close({d.r, d.g, d.b, d.a}, {100 / 255.0, 150 / 255.0, 200 / 255.0, 64 / 127.0}));
  const Ogre::ColourValue sp = light_->GetOgreLightPointer()->getSpecularColour();
  EXPECT_TRUE(close({sp.r, sp.g, sp.b, sp.a}, {12 / 255.0, 34 / 255.0, 56 / 255.0, 126 / 127.0}));

  auto attenuation = [&] {
    const Ogre::Vector4 a = light_->GetAttenuation();
    return std::vector<double>{a.x, a.y, a.z, a.w};
  };
  auto spot = [&] {
    return std::vector<double>{light_->GetSpotlightInnerAngle(), light_->GetSpotlightOuterAngle(),
                               light_->GetSpotlightFalloff()};
  };
  auto one = [](float f) { return std::vector<double>{f}; };
  struct FloatCase {
    const char* set;
    const char* get;
    std::vector<double> want;
    std::function<std::vector<double>()> held;
  } floats[] = {
      {"QV7LightSetPowerScale o 2.5", "QV7LightGetPowerScale o", {2.5}, [&] { return one(light_->GetPowerScale()); }},
      {"QV7LightSetPowerScale o 0.0", "QV7LightGetPowerScale o", {0.01}, [&] { return one(light_->GetPowerScale()); }},
      {"QV7LightSetShadowFarDistance o 250.0", "QV7LightGetShadowFarDistance o", {250},
       [&] { return one(light_->GetShadowFarDistance()); }},
      {"QV7LightSetAttenuation o [50.0 0.5 0.25 0.125]", "QV7LightGetAttenuation o", {50, 0.5, 0.25, 0.125},
       attenuation},
      {"QV7LightSetAttenuationAuto o 10.0", "QV7LightGetAttenuation o", {10, 1, 0.045, 0.075}, attenuation},
      {"QV7LightSetAttenuationAuto o 40.0", "QV7LightGetAttenuation o", {40, 1, 0.45 / 40, 7.5 / 1600}, attenuation},
      {"QV7LightSetSpotFallOff o 1.5", "QV7LightGetSpotFallOff o", {1.5},
       [&] { return one(light_->GetSpotlightFalloff()); }},
      {"QV7LightSetSpotInnerAngle o 0.3", "QV7LightGetSpotInnerAngle o", {0.3},
       [&] { return one(light_->GetSpotlightInnerAngle()); }},
      {"QV7LightSetSpotOuterAngle o 0.9", "QV7LightGetSpotOuterAngle o", {0.9},
       [&] { return one(light_->GetSpotlightOuterAngle()); }},
      {"QV7LightSetSpotRange o [0.125 0.5 2.0]",
       "[(QV7LightGetSpotInnerAngle o) (QV7LightGetSpotOuterAngle o) (QV7LightGetSpotFallOff o)]",
       {0.125, 0.5, 2.0}, spot},
      {"QV7LightSetSourceSize o [2.0 3.0]", "QV7LightGetSourceSize o", {2, 3},
       [&] { return std::vector<double>{light_->GetSourceSize().first, light_->GetSourceSize().second}; }},
  };
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(on(c.set), "1");
    EXPECT_TRUE(near(eval(c.get), c.want));
    EXPECT_TRUE(close(c.held(), c.want));
  }
  // A shadow distance of 0: the light follows the scene again.
  EXPECT_EQ(on("QV7LightSetShadowFarDistance o 0.0"), "1");
  EXPECT_EQ(eval("QV7LightGetShadowFarDistance o").word, 0);
  EXPECT_EQ(own(seen()), std::vector<LoggedLine>());
}

// A new type takes the automatic attenuation of the range the light keeps
// (the last one given); a directional light only its constant factor.
TEST_F(Qv7LightTest, ATypeChangeReappliesTheKeptRange)
{
  EXPECT_EQ(on("QV7LightSetAttenuation o [50.0 0.5 0.25 0.125]"), "1");
  EXPECT_EQ(on("QV7LightSetType o 2"), "1");
  EXPECT_EQ(light_->GetOgreLightPointer()->getType(), Ogre::Light::LT_SPOTLIGHT);
  EXPECT_TRUE(near(eval("QV7LightGetAttenuation o"), {50, 1, 0.45 / 50, 7.5 / 2500}));
  EXPECT_EQ(on("QV7LightSetType o 1"), "1");
  const Val a = eval("QV7LightGetAttenuation o");
  ASSERT_TRUE(a.isTuple && a.items.size() == 4);
  EXPECT_TRUE(near(a.items[0], {100000}));
  EXPECT_TRUE(near(a.items[1], {1}));
  EXPECT_EQ(a.items[2].word, 0);
  EXPECT_EQ(light_->GetRange(), 50.0f);
  EXPECT_EQ(on("QV7LightSetType o 0"), "1");
  EXPECT_TRUE(near(eval("QV7LightGetAttenuation o"), {50, 1, 0.45 / 50, 7.5 / 2500}));
}

// A type outside 0 to 3 is refused with its line and changes nothing.
TEST_F(Qv7LightTest, ATypeOutsideTheFourIsRefusedWithItsLine)
{
  EXPECT_EQ(on("QV7LightSetType o 2"), "1");
  const std::string before = state();
  for (int type : {4, -1, 1000}) {
    SCOPED_TRACE(type);
    const std::string n = std::to_string(type);
    EXPECT_EQ(on("QV7LightSetType o " + (type < 0 ? "(" + n + ")" : n)), "nil");
    EXPECT_EQ(seen(), (std::vector<LoggedLine>{
                          {16, "QV7LightSetType: light type " + n + " is not 0 to 3\n"}}));
    EXPECT_EQ(state(), before);
  }
  EXPECT_EQ(on("QV7LightGetType o"), "2");
}

// A result tuple the heap cannot hold: nil and the out-of-memory code.
TEST_F(Qv7LightTest, AResultTupleTheHeapCannotHoldGivesNil)
{
  const int32_t savedMax = MAX_TAPE_SIZE;
  MAX_TAPE_SIZE = m.tapeSize;
  int32_t result = 0;
  const auto pushLight = [&] { MMpush(&m, objectOf(QV7T_OBJECT, light_)); };
  for (const char* name : {"QV7LightGetAttenuation", "QV7LightGetSourceSize"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(callTight(name, 1, pushLight, 0, &result), -1);
    EXPECT_EQ(result, NIL);
    EXPECT_EQ(callTight(name, 1, pushLight, 400, &result), 0);
    EXPECT_NE(result, NIL);
  }
  MAX_TAPE_SIZE = savedMax;
}
