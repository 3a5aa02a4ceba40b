// "QV7Mat.pkg" in process: its 137 rows, every native built,
// materials made in and destroyed from a scene's groups, whole-material
// colours and flags, pass colours by clamped indices, techniques and
// passes counted, named, added and removed, the answers for nil arguments
// and gone materials, and the line each native writes when its engine call
// throws, through scripts and straight calls on the engine loaded on Xvfb.
#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_technique.h"
#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_native_rows.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

using namespace QV7;

namespace {

// The names and values scripts see, in table order. QV7_MAP_AMBIENT has to stay first: the row
// test finds the package's start by that name and takes the natives to begin right after these 35
// entries. The QV7_MAP_ values are distinct single bits, from 2 for ambient to 4096 for roughness,
// while the other groups count up by one from 0 or 1.
const Qv7ExpectedConstant kConstants[] = {
    {"QV7_MAP_AMBIENT", 2},
    {"QV7_MAP_DIFFUSE", 4},
    {"QV7_MAP_SPECULAR", 32},
    {"QV7_MAP_EMISSIVE", 128},
    {"QV7_MAP_NORMAL", 16},
    {"QV7_MAP_REFLECTION", 256},
    {"QV7_MAP_REFMASK", 1024},
    {"QV7_MAP_ROUGHNESS", 4096},
    {"QV7_MAP_OPACITY", 2048},
    {"QV7_POLYGONMODE_POINTS", 1},
    {"QV7_POLYGONMODE_WIREFRAME", 2},
    {"QV7_POLYGONMODE_SOLID", 3},
    {"QV7_COMPARE_FUNCTION_ALWAYS_FAIL", 0},
    {"QV7_COMPARE_FUNCTION_ALWAYS_PASS", 1},
    {"QV7_COMPARE_FUNCTION_LESS", 2},
    {"QV7_COMPARE_FUNCTION_LESS_EQUAL", 3},
    {"QV7_COMPARE_FUNCTION_EQUAL", 4},
    {"QV7_COMPARE_FUNCTION_NOT_EQUAL", 5},
    {"QV7_COMPARE_FUNCTION_GREATER_EQUAL", 6},
    {"QV7_COMPARE_FUNCTION_GREATER", 7},
    {"QV7_SCENE_BLEND_OPERATION_ADD", 0},
    {"QV7_SCENE_BLEND_OPERATION_SUBTRACT", 1},
    {"QV7_SCENE_BLEND_OPERATION_REVERSE_SUBTRACT", 2},
    {"QV7_SCENE_BLEND_OPERATION_MIN", 3},
    {"QV7_SCENE_BLEND_OPERATION_MAX", 4},
    {"QV7_SCENE_BLEND_FACTOR_ONE", 0},
    {"QV7_SCENE_BLEND_FACTOR_ZERO", 1},
    {"QV7_SCENE_BLEND_FACTOR_DEST_COLOUR", 2},
    {"QV7_SCENE_BLEND_FACTOR_SOURCE_COLOUR", 3},
    {"QV7_SCENE_BLEND_FACTOR_ONE_MINUS_DEST_COLOUR", 4},
    {"QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_COLOUR", 5},
    {"QV7_SCENE_BLEND_FACTOR_DEST_ALPHA", 6},
    {"QV7_SCENE_BLEND_FACTOR_SOURCE_ALPHA", 7},
    {"QV7_SCENE_BLEND_FACTOR_ONE_MINUS_DEST_ALPHA", 8},
    {"QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_ALPHA", 9},
};

// The natives with their script signatures, following the constants: 35 + 102 = 137 rows. The
// signature is more than text to compare: the nil argument test looks a native up here by name and
// takes its arity from the signature to check its own argument string, so a changed signature has
// to be followed there as well.
const Qv7ExpectedNative kNatives[] = {
    {"QV7MaterialCreate", "fun [QV7_SCENE S S] QV7_MATERIAL"},
    {"QV7MaterialDestroy", "fun [QV7_MATERIAL] I"},
    {"QV7MaterialGetName", "fun [QV7_MATERIAL] S"},
    {"QV7MaterialSetAmbient", "fun [QV7_MATERIAL I] I"},
    {"QV7MaterialSetAmbientByTechAndPass", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialSetDiffuse", "fun [QV7_MATERIAL I] I"},
    {"QV7MaterialSetDiffuseByTechAndPass", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialGetReceiveShadows", "fun [QV7_MATERIAL] I"},
    {"QV7MaterialSetSelfIllumination", "fun [QV7_MATERIAL I] I"},
    {"QV7MaterialSetSelfIlluminationByTechAndPass", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialSetSpecular", "fun [QV7_MATERIAL I] I"},
    {"QV7MaterialSetSpecularByTechAndPass", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialSetShininess", "fun [QV7_MATERIAL F] I"},
    {"QV7MaterialSetShininessByTechAndPass", "fun [QV7_MATERIAL I I F] I"},
    {"QV7MaterialGetDiffuseByTechAndPass", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialGetAmbientByTechAndPass", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialGetSpecularByTechAndPass", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialGetShininessByTechAndPass", "fun [QV7_MATERIAL I I] F"},
    {"QV7MaterialGetSelfIlluminationByTechAndPass", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialIsLighting", "fun [QV7_MATERIAL I] I"},
    {"QV7MaterialNumberOfTechniques", "fun [QV7_MATERIAL] I"},
    {"QV7MaterialNumberOfPassesByTechnique", "fun [QV7_MATERIAL I] I"},
    {"QV7MaterialNumberOfTexturesByTechniqueAndPass", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialTechniqueGetNameByIndex", "fun [QV7_MATERIAL I] S"},
    {"QV7MaterialTechniqueGetIndexByName", "fun [QV7_MATERIAL S] I"},
    {"QV7MaterialPassGetNameByIndex", "fun [QV7_MATERIAL I I] S"},
    {"QV7MaterialPassGetIndexByName", "fun [QV7_MATERIAL I S] I"},
    {"QV7MaterialTextureUnitGetNameByIndex", "fun [QV7_MATERIAL I I I] S"},
    {"QV7MaterialTextureUnitGetIndexByName", "fun [QV7_MATERIAL I I S] I"},
    {"QV7MaterialSetReceiveShadows", "fun [QV7_MATERIAL I] I"},
    {"QV7MaterialSetTexture", "fun [QV7_MATERIAL QV7_TEXTURE I I I] I"},
    {"QV7MaterialGetTexture", "fun [QV7_MATERIAL I I I] QV7_TEXTURE"},
    {"QV7MaterialSetTextureByType", "fun [QV7_MATERIAL QV7_TEXTURE I I I] I"},
    {"QV7MaterialRemoveTexture", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialTextureUnitGetIndexByType", "fun [QV7_MATERIAL I I I] I"},
    {"QV7GetSceneTexture", "fun [QV7_SCENE S S] QV7_TEXTURE"},
    {"QV7TextureCreate", "fun [QV7_SCENE S P S I I] QV7_TEXTURE"},
    {"QV7TextureDestroy", "fun [QV7_TEXTURE] I"},
    {"QV7TextureGetName", "fun [QV7_TEXTURE] S"},
    {"QV7TextureManagerGetMemoryUsage", "fun [QV7_SCENE] I"},
    {"QV7TextureBlit", "fun [QV7_TEXTURE ObjBitmap] I"},
    {"QV7TextureBlitAlpha", "fun [QV7_TEXTURE AlphaBitmap] I"},
    {"QV7MaterialSetTextureUScroll", "fun [QV7_MATERIAL I I I F] I"},
    {"QV7MaterialGetTextureUScroll", "fun [QV7_MATERIAL I I I] F"},
    {"QV7MaterialSetTextureVScroll", "fun [QV7_MATERIAL I I I F] I"},
    {"QV7MaterialGetTextureVScroll", "fun [QV7_MATERIAL I I I] F"},
    {"QV7MaterialSetTextureUScale", "fun [QV7_MATERIAL I I I F] I"},
    {"QV7MaterialGetTextureUScale", "fun [QV7_MATERIAL I I I] F"},
    {"QV7MaterialSetTextureVScale", "fun [QV7_MATERIAL I I I F] I"},
    {"QV7MaterialGetTextureVScale", "fun [QV7_MATERIAL I I I] F"},
    {"QV7MaterialSetTextureRotate", "fun [QV7_MATERIAL I I I F] I"},
    {"QV7MaterialGetTextureRotate", "fun [QV7_MATERIAL I I I] F"},
    {"QV7MaterialSetTextureBlendFactor", "fun [QV7_MATERIAL I I I F] I"},
    {"QV7MaterialGetTextureBlendFactor", "fun [QV7_MATERIAL I I I] F"},
    {"QV7MaterialSetTextureRotateAnimation", "fun [QV7_MATERIAL I I I F] I"},
    {"QV7MaterialSetTextureScrollAnimation", "fun [QV7_MATERIAL I I I F F] I"},
    {"QV7MaterialGetPassVertexProgramParameters", "fun [QV7_MATERIAL I I] [[S I] r1]"},
    {"QV7MaterialSetPassVertexProgramAutoParameter", "fun [QV7_MATERIAL I I S I I] I"},
    {"QV7MaterialSetPassVertexProgramParameter", "fun [QV7_MATERIAL I I S S] I"},
    {"QV7MaterialGetPassFragmentProgramParameters", "fun [QV7_MATERIAL I I] [[S I] r1]"},
    {"QV7MaterialSetPassFragmentProgramAutoParameter", "fun [QV7_MATERIAL I I S I I] I"},
    {"QV7MaterialSetPassFragmentProgramParameter", "fun [QV7_MATERIAL I I S S] I"},
    {"QV7MaterialSetPassAlphaRejection", "fun [QV7_MATERIAL I I I I I] I"},
    {"QV7MaterialGetPassAlphaRejectionFunction", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialGetPassAlphaRejectionValue", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialGetPassAlphaToCoverage", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialGetPassDepthCheckEnabled", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialSetPassDepthCheckEnabled", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialGetPassDepthWriteEnabled", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialSetPassDepthWriteEnabled", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialGetPassDepthFunction", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialSetPassDepthFunction", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialGetPassColourWriteEnabled", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialSetPassColourWriteEnabled", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialGetPassSourceBlendFactor", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialGetPassDestBlendFactor", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialGetPassSourceBlendFactorAlpha", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialGetPassDestBlendFactorAlpha", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialSetPassSceneBlending", "fun [QV7_MATERIAL I I I I I I] I"},
    {"QV7MaterialGetPassSceneBlendingOperation", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialGetPassSceneBlendingOperationAlpha", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialSetPassSceneBlendingOperation", "fun [QV7_MATERIAL I I I I] I"},
    {"QV7MaterialSetPassCullingEnable", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialGetPassCullingEnable", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialSetPassUseVertexColor", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialGetPassUseVertexColor", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialAddTechnique", "fun [QV7_MATERIAL] I"},
    {"QV7MaterialRemoveTechnique", "fun [QV7_MATERIAL I] I"},
    {"QV7MaterialSetTechniqueSchemeName", "fun [QV7_MATERIAL I S] I"},
    {"QV7MaterialAddPass", "fun [QV7_MATERIAL I] I"},
    {"QV7MaterialRemovePass", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialSetPassPolygonMode", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialGetPassPolygonMode", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialSetPassPointSize", "fun [QV7_MATERIAL I I F] I"},
    {"QV7MaterialGetPassPointSize", "fun [QV7_MATERIAL I I] F"},
    {"QV7MaterialSetPassLighting", "fun [QV7_MATERIAL I I I] I"},
    {"QV7MaterialGetPassLighting", "fun [QV7_MATERIAL I I] I"},
    {"QV7MaterialExport", "fun [QV7_MATERIAL P] I"},
    {"QV7MaterialGetScriptPath", "fun [QV7_MATERIAL] P"},
    {"QV7MaterialSetIgnoreSlicePlane", "fun [QV7_MATERIAL I] I"},
    {"QV7MaterialCountInScript", "fun [P] I"},
    {"QV7MaterialRewriteScript", "fun [P] I"},
};

// The texture natives, tested with the textures, and the material script
// natives, tested with the scripts.
constexpr size_t kTextureNatives = 7;
// Both counts enter the completeness check of the nil argument test: 90 cases + 1 creation + 7
// texture natives + 4 script natives = 102. A native added to the table without a case, or without
// raising one of these counts, fails that check.
constexpr size_t kScriptNatives = 4;

// What many natives write when the object's material has been destroyed. Lines are compared whole,
// number and newline included.
const LoggedLine kGoneLine{16, "material==NULL\n"};
// The space before the newline belongs to the text; without it the count of refused creations
// would stay 0.
const LoggedLine kCantCreate{2, "Can't Create Material! \n"};

// Fixture for the material natives on a live main scene. A test makes a material with make(), runs
// script text on it through on() or onValue(), and checks both the rendered result and the
// renderer's own pass through ogrePass(). Log lines gather until seen() takes them, so a test that
// expects an exact list must first have taken what earlier steps wrote. Natives that need special
// words, such as a destroyed object, are called directly with call().
class Qv7MaterialPackageTest : public Qv7SceneNativesTest {
 protected:
  // Without a scene this returns early and s_ stays null. Otherwise it declares the script global
  // that make() assigns to, which has to exist before the first script using it is compiled.
  void SetUp() override
  {
    // The result is kept in a member because the tests compare wrappers and group names against
    // this very scene.
    s_ = setUpWithMainScene();
    if (!s_) return;
    // The global is typed but empty here. It has one slot, so a second make() replaces the first
    // material in it; tests with two materials hold on to the C++ pointers instead.
    ASSERT_EQ(load("typeof made = QV7_MATERIAL;;", "madeGlobal"), 0);
    // Takes the lines written during set-up, so that a test's first look at the log shows its own
    // lines.
    seen();
  }
  // Runs after a failed assertion too, which matters for the fault: a test that returns early
  // cannot clear it itself.
  void TearDown() override
  {
    // Cleared before the base class takes the scene down, since a fault left in place would throw
    // from engine calls made there and carry over into the next test.
    QV7materialFault() = nullptr;
    Qv7SceneNativesTest::TearDown();
  }

  // Loads the source as a function of mat and runs it on the value; its
  // result as show() renders it.
  std::string onValue(const std::string& source, int32_t value)
  {
    // Static, so the numbers go on through the whole process: the first source becomes mat0, the
    // next mat1. The name serves as both package and function, and a fresh one makes sure that
    // valueOf() below finds the function just loaded and not an earlier one.
    static int serial = 0;
    const std::string pkg = "mat" + std::to_string(serial++);
    EXPECT_EQ(load("fun " + pkg + "(mat) = " + source + ";;", pkg.c_str()), 0) << source;
    // Puts the stack back to the fixture's environment slot, so that whatever loading left there
    // is not taken for an argument.
    m.pp = envSlot_;
    // The argument goes on first and the function on top of it, the order in which the interpreter
    // takes them.
    MMpush(&m, value);
    MMpush(&m, valueOf(pkg.c_str()));
    const int rc = Minterpreter(&m);
    // A run that did not end with 1 gives a text such as "<run 0>", which matches no expected
    // result, so the failure shows up in the caller's comparison together with the code. The value
    // is rendered before the stack is reset, while it is still on top.
    const std::string r = rc == 1 ? show(MMget(&m, 0)) : "<run " + std::to_string(rc) + ">";
    m.pp = envSlot_;
    return r;
  }
  // For tests that hold the engine's wrapper: looks up the script word that stands for it and
  // passes that on as mat.
  std::string on(const std::string& source, const SMaterial* material)
  {
    // The material needs a script object already, which those from make() have through the
    // creating native.
    return onValue(source, objectOf(QV7T_MATERIAL, material));
  }
  // A material of the scene's own group made by the native, with two
  // techniques of two passes each when full.
  SMaterial* make(const std::string& name, bool full = true)
  {
    // The nil group selects the scene's own group, the same one the next line searches. The
    // comparison with nil turns the outcome into 1 or 0, so a refused creation reads "0" here.
    EXPECT_EQ(onValue("set made = QV7MaterialCreate s \"" + name + "\" nil; made != nil", NIL), "1") << name;
    // Fetches the wrapper from the scene and not from the script result, which also proves that
    // the native registered it there. Null is handed back to the caller, who has to check it.
    SMaterial* material = s_->GetMaterial(s_->GetGroupName(), name, false);
    if (!material || !full) return material;
    // A new material starts with one technique holding one pass, the state the additions below
    // build on.
    EXPECT_EQ(on("[(QV7MaterialNumberOfTechniques mat) (QV7MaterialNumberOfPassesByTechnique mat 0)]", material),
              "[1 1]");
    // Technique 0 already has a pass and needs one more, while the added technique 1 starts empty
    // and needs two. The four additions answer 1 each, and the counts read afterwards are 2
    // techniques with 2 and 2 passes. List elements are evaluated in order, so the counts see the
    // additions.
    EXPECT_EQ(on("[(QV7MaterialAddTechnique mat) (QV7MaterialAddPass mat 0) (QV7MaterialAddPass mat 1)\n"
                 "   (QV7MaterialAddPass mat 1) (QV7MaterialNumberOfTechniques mat)\n"
                 "   (QV7MaterialNumberOfPassesByTechnique mat 0) (QV7MaterialNumberOfPassesByTechnique mat 1)]",
                 material),
              "[1 1 1 1 2 2 2]");
    return material;
  }
  // Reads the renderer's pass directly, past the natives and their index rules: nothing is clamped
  // here, and t and p must name an existing technique and pass. Passes removed by a native can
  // still be reached this way, because the renderer keeps them.
  static Ogre::Pass* ogrePass(const SMaterial* material, unsigned t, unsigned p)
  {
    return material->getOgreMaterialPointer()->getTechnique(t)->getPass(p);
  }

  // The scene that scripts call s; null until SetUp has succeeded.
  QV7::SScene* s_ = nullptr;
};

}  // namespace

// Compares the registered rows with the two tables, then calls the natives with nil arguments to
// see that an implementation answers behind each row.
TEST_F(Qv7MaterialPackageTest, TheTableHasItsRowsInOrderWithTheirCountsAndSignatures)
{
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  // Checked while compiling, so an entry added to a table without adjusting the counts stops the
  // build before any test runs. The second assertion ties their sum to the number the package
  // itself declares.
  static_assert(std::size(kConstants) == 35 && std::size(kNatives) == 102);
  static_assert(std::size(kConstants) + std::size(kNatives) == QV7_MATERIAL_ROWS);
  qv7ExpectPackageRows(rows, kConstants, kNatives);
  // Position of the package's first row among all registered ones. Other packages register into
  // the same list, so the offset is searched for; if the name is absent it ends at rows.size() and
  // the range assertion further down stops the test.
  size_t first = 0;
  while (first < rows.size() && rows[first].name != "QV7_MAP_AMBIENT") first++;
  // The free answers 0 and leaves the rows usable: the constants and natives are still read and
  // called after it.
  EXPECT_EQ(KIVOfreeMaterial(), 0);
  // Scripts read the constants by name.
  EXPECT_EQ(onValue("[QV7_MAP_ROUGHNESS QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_ALPHA QV7_POLYGONMODE_SOLID]", NIL),
            "[4096 9 3]");

  // Every native is built: none answers nil naming itself, as a row
  // without engine part would.
  ASSERT_LE(first + QV7_MATERIAL_ROWS, rows.size());
  // Drops the lines of the steps above, so that those inspected in the loop come from the native
  // just called.
  seen();
  // Starts behind the 35 constants, which are values and not callable, and runs over the 102
  // natives.
  for (size_t i = first + std::size(kConstants); i < first + QV7_MATERIAL_ROWS; i++) {
    SCOPED_TRACE(rows[i].name);
    // As many nils as the row declares arguments. A wrong count would leave the stack unbalanced,
    // so argc from the registered row is used and not the expected table.
    call(rows[i].name, std::vector<int32_t>(static_cast<size_t>(rows[i].argc), NIL));
    EXPECT_EQ(lastRc_, 0);
    // Other lines are allowed here, since nil arguments may have their own complaints; the test
    // looks just for the text of a row without implementation.
    for (const LoggedLine& line : seen()) EXPECT_EQ(line.text.find("not available in this build"), std::string::npos);
  }
}

// A nil group is the scene's own, a "QV7/" group is taken as given; a name
// taken in the group, or a group that does not exist, is refused with the
// renderer's line. Destroying gives 1 and leaves the object without
// material.
TEST_F(Qv7MaterialPackageTest, MaterialsAreMadeInTheScenesGroupsAndDestroyed)
{
  // Made bare, with its single technique and pass, because this test is about names and groups.
  SMaterial* made = make("m", false);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetScene(), s_);
  // The wrapper and the renderer's material must agree on the group, here the scene's prefix
  // "main" joined to "General".
  EXPECT_EQ(made->GetGroupName(), "mainGeneral");
  EXPECT_EQ(made->getOgreMaterialPointer()->getGroup(), "mainGeneral");
  // Creation and lookup give the same script object, not two objects for one material.
  EXPECT_EQ(on("[(mat == QV7SceneGetMaterial s nil \"m\") (QV7MaterialGetName mat)]", made), "[1 \"m\"]");
  EXPECT_TRUE(seen().empty());

  // A group starting with "QV7/" gets no scene prefix; with one, the renderer's group checked
  // below would not be plain "QV7/Internal".
  EXPECT_EQ(onValue("(QV7MaterialCreate s \"i\" \"QV7/Internal\") == QV7SceneGetMaterial s \"QV7/Internal\" \"i\"", NIL),
            "1");
  SMaterial* internal = s_->GetMaterial("QV7/Internal", "i", false);
  ASSERT_NE(internal, nullptr);
  EXPECT_EQ(internal->getOgreMaterialPointer()->getGroup(), "QV7/Internal");

  // The logged flag separates two kinds of refusal: those the renderer raises leave a line, while
  // a nil scene or nil name is turned away before that and stays quiet. The "General" case
  // collides because the prefix makes it "mainGeneral", the group that already holds "m".
  struct Refused {
    const char* source;
    bool logged;
  } refused[] = {
      {"QV7MaterialCreate s \"m\" nil", true},
      {"QV7MaterialCreate s \"m\" \"General\"", true},
      {"QV7MaterialCreate s \"n\" \"NoSuchGroup\"", true},
      {"QV7MaterialCreate nil \"n\" nil", false},
      {"QV7MaterialCreate s nil nil", false},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.source);
    EXPECT_EQ(onValue(r.source, NIL), "nil");
    // Counts this one line instead of comparing the whole list, so further lines about the refusal
    // do not matter. Taking the lines on each round keeps one case's line out of the next count.
    EXPECT_EQ(count(seen(), kCantCreate), r.logged ? 1 : 0);
  }
  // The refused duplicate must not have replaced or removed the material that had the name first.
  EXPECT_EQ(s_->GetMaterial(s_->GetGroupName(), "m", false), made);
  // Looks under the prefixed name, the one a creation in "NoSuchGroup" would have used.
  EXPECT_EQ(s_->GetMaterial("mainNoSuchGroup", "n", false), nullptr);

  // Keeps the collector off while the object's word lives in a C++ variable, where the VM does not
  // see it. The decrement at the end of this stretch has to match it.
  m.gcLock++;
  const int32_t value = objectOf(QV7T_MATERIAL, made);
  // After the destruction the word is still a valid object but holds no material, and the scene no
  // longer finds the name. Such an object answers nil to the name getter and 1 to a second
  // destruction, whereas a nil argument gives nil: gone and nil are different cases for scripts.
  EXPECT_EQ(call("QV7MaterialDestroy", {value}), ITOO(1));
  EXPECT_EQ(held(value), nullptr);
  EXPECT_EQ(s_->GetMaterial(s_->GetGroupName(), "m", false), nullptr);
  EXPECT_EQ(call("QV7MaterialGetName", {value}), NIL);
  EXPECT_EQ(call("QV7MaterialDestroy", {value}), ITOO(1));
  EXPECT_EQ(call("QV7MaterialDestroy", {NIL}), NIL);
  EXPECT_TRUE(seen().empty());
  m.gcLock--;
  // The name is free again.
  EXPECT_NE(make("m", false), nullptr);
}

// Every native of the package's built rows: a nil material gives nil, as
// does a nil argument the native needs (the others take their default); a
// gone material gives nil (Destroy 1), with its line where the native
// writes one. Argument kinds: m material, i 0, k 1, s a text, f 1.0, t a
// texture.
TEST_F(Qv7MaterialPackageTest, NilArgumentsAndGoneMaterials)
{
  // One row per native, with args and nilGivesNil read in step: character i of one belongs to
  // character i of the other. For QV7MaterialSetTexture, "mtiii" with "10110" means that a nil
  // material, technique or pass gives nil, while a nil texture and a nil last index are accepted.
  // loudWhenGone says whether a destroyed material leaves a line, and goneLine replaces the usual
  // text for the one native that puts its name in front.
  struct Case {
    const char* native;
    const char* args;
    const char* nilGivesNil;  // per argument
    bool loudWhenGone;
    const char* goneLine = nullptr;  // when not "material==NULL\n"
  } cases[] = {
      {"QV7MaterialDestroy", "m", "1", false},
      {"QV7MaterialGetName", "m", "1", false},
      {"QV7MaterialSetAmbient", "mi", "10", false},
      {"QV7MaterialSetDiffuse", "mi", "10", true},
      {"QV7MaterialSetSpecular", "mi", "10", true},
      {"QV7MaterialSetSelfIllumination", "mi", "10", true},
      {"QV7MaterialSetShininess", "mf", "11", true},
      {"QV7MaterialGetReceiveShadows", "m", "1", true},
      {"QV7MaterialSetReceiveShadows", "mk", "11", true},
      {"QV7MaterialIsLighting", "mk", "11", true},
      {"QV7MaterialSetIgnoreSlicePlane", "mk", "10", false},
      {"QV7MaterialSetAmbientByTechAndPass", "miii", "1110", false},
      {"QV7MaterialSetDiffuseByTechAndPass", "miii", "1110", false},
      {"QV7MaterialSetSpecularByTechAndPass", "miii", "1110", false},
      {"QV7MaterialSetSelfIlluminationByTechAndPass", "miii", "1110", false},
      {"QV7MaterialSetShininessByTechAndPass", "miif", "1111", false},
      {"QV7MaterialGetDiffuseByTechAndPass", "mii", "111", true},
      {"QV7MaterialGetAmbientByTechAndPass", "mii", "111", true},
      {"QV7MaterialGetSpecularByTechAndPass", "mii", "111", true},
      {"QV7MaterialGetShininessByTechAndPass", "mii", "111", true},
      {"QV7MaterialGetSelfIlluminationByTechAndPass", "mii", "111", true},
      {"QV7MaterialNumberOfTechniques", "m", "1", true},
      {"QV7MaterialNumberOfPassesByTechnique", "mi", "11", true},
      {"QV7MaterialTechniqueGetNameByIndex", "mi", "11", true},
      {"QV7MaterialTechniqueGetIndexByName", "ms", "11", true},
      {"QV7MaterialPassGetNameByIndex", "mii", "111", true},
      {"QV7MaterialPassGetIndexByName", "mis", "111", true},
      {"QV7MaterialAddTechnique", "m", "1", false},
      {"QV7MaterialRemoveTechnique", "mk", "11", false},
      {"QV7MaterialSetTechniqueSchemeName", "mks", "110", false},
      {"QV7MaterialAddPass", "mk", "11", false},
      {"QV7MaterialRemovePass", "mkk", "111", false},
      {"QV7MaterialSetPassAlphaRejection", "miiiii", "111000", false},
      {"QV7MaterialGetPassAlphaRejectionFunction", "mii", "111", false},
      {"QV7MaterialGetPassAlphaRejectionValue", "mii", "111", false},
      {"QV7MaterialGetPassAlphaToCoverage", "mii", "111", false},
      {"QV7MaterialGetPassDepthCheckEnabled", "mii", "111", false},
      {"QV7MaterialSetPassDepthCheckEnabled", "miik", "1111", false},
      {"QV7MaterialGetPassDepthWriteEnabled", "mii", "111", false},
      {"QV7MaterialSetPassDepthWriteEnabled", "miik", "1111", false},
      {"QV7MaterialGetPassDepthFunction", "mii", "111", false},
      {"QV7MaterialSetPassDepthFunction", "miik", "1111", false},
      {"QV7MaterialGetPassColourWriteEnabled", "mii", "111", false},
      {"QV7MaterialSetPassColourWriteEnabled", "miik", "1111", false},
      {"QV7MaterialGetPassSourceBlendFactor", "mii", "111", false},
      {"QV7MaterialGetPassDestBlendFactor", "mii", "111", false},
      {"QV7MaterialGetPassSourceBlendFactorAlpha", "mii", "111", false},
      {"QV7MaterialGetPassDestBlendFactorAlpha", "mii", "111", false},
      {"QV7MaterialSetPassSceneBlending", "miiiiii", "1110000", false},
      {"QV7MaterialGetPassSceneBlendingOperation", "mii", "111", false},
      {"QV7MaterialGetPassSceneBlendingOperationAlpha", "mii", "111", false},
      {"QV7MaterialSetPassSceneBlendingOperation", "miiii", "11100", false},
      {"QV7MaterialSetPassCullingEnable", "miik", "1110", false},
      {"QV7MaterialGetPassCullingEnable", "mii", "111", false},
      {"QV7MaterialSetPassUseVertexColor", "miik", "1110", false},
      {"QV7MaterialGetPassUseVertexColor", "mii", "111", false},
      {"QV7MaterialSetPassPolygonMode", "miik", "1110", false},
      {"QV7MaterialGetPassPolygonMode", "mii", "111", false},
      {"QV7MaterialSetPassPointSize", "miif", "1110", false},
      {"QV7MaterialGetPassPointSize", "mii", "111", false},
      {"QV7MaterialSetPassLighting", "miik", "1110", false},
      {"QV7MaterialGetPassLighting", "mii", "111", false},
      {"QV7MaterialNumberOfTexturesByTechniqueAndPass", "mii", "111", true,
       "QV7MaterialNumberOfTexturesByTechniqueAndPass material==NULL\n"},
      {"QV7MaterialTextureUnitGetNameByIndex", "miii", "1111", true},
      {"QV7MaterialTextureUnitGetIndexByName", "miis", "1111", true},
      {"QV7MaterialSetTexture", "mtiii", "10110", true},
      {"QV7MaterialGetTexture", "miii", "1111", true},
      {"QV7MaterialSetTextureByType", "mtiik", "10111", true},
      {"QV7MaterialRemoveTexture", "miii", "1111", true},
      {"QV7MaterialTextureUnitGetIndexByType", "miik", "1111", true},
      {"QV7MaterialSetTextureUScroll", "miiif", "11111", false},
      {"QV7MaterialGetTextureUScroll", "miii", "1111", false},
      {"QV7MaterialSetTextureVScroll", "miiif", "11111", false},
      {"QV7MaterialGetTextureVScroll", "miii", "1111", false},
      {"QV7MaterialSetTextureUScale", "miiif", "11111", false},
      {"QV7MaterialGetTextureUScale", "miii", "1111", false},
      {"QV7MaterialSetTextureVScale", "miiif", "11111", false},
      {"QV7MaterialGetTextureVScale", "miii", "1111", false},
      {"QV7MaterialSetTextureRotate", "miiif", "11111", false},
      {"QV7MaterialGetTextureRotate", "miii", "1111", false},
      {"QV7MaterialSetTextureBlendFactor", "miiif", "11110", false},
      {"QV7MaterialGetTextureBlendFactor", "miii", "1111", false},
      {"QV7MaterialSetTextureRotateAnimation", "miiif", "11111", false},
      {"QV7MaterialSetTextureScrollAnimation", "miiiff", "111111", false},
      {"QV7MaterialGetPassVertexProgramParameters", "mii", "111", false},
      {"QV7MaterialSetPassVertexProgramAutoParameter", "miisii", "111111", false},
      {"QV7MaterialSetPassVertexProgramParameter", "miiss", "11111", false},
      {"QV7MaterialGetPassFragmentProgramParameters", "mii", "111", false},
      {"QV7MaterialSetPassFragmentProgramAutoParameter", "miisii", "111111", false},
      {"QV7MaterialSetPassFragmentProgramParameter", "miiss", "11111", false},
  };
  // Every native but the creation, the textures' and the scripts' (their
  // own tests) is in the table.
  EXPECT_EQ(std::size(cases) + 1 + kTextureNatives + kScriptNatives, std::size(kNatives));
  // Both are full, so that kind k, the index 1, addresses a technique and a pass that exist;
  // otherwise a nil answer could come from the index instead of the nil under test.
  SMaterial* live = make("live");
  SMaterial* dead = make("dead");
  ASSERT_TRUE(live && dead);
  // Several words are held in C++ variables from here to the end of the loop, across many calls
  // that allocate, so collection stays off throughout.
  m.gcLock++;
  const int32_t liveValue = objectOf(QV7T_MATERIAL, live);
  const int32_t deadValue = objectOf(QV7T_MATERIAL, dead);
  // Destroyed through the native, so the word stays an object with nothing behind it, which is
  // what "gone" means in this table.
  EXPECT_EQ(call("QV7MaterialDestroy", {deadValue}), ITOO(1));
  ASSERT_EQ(held(deadValue), nullptr);
  const int32_t textWord = text("x");
  // A small renderer texture in the scene's own group, where the script lookup with a nil group
  // searches for it.
  Ogre::TextureManager::getSingleton().createManual("tex", s_->GetGroupName(), Ogre::TEX_TYPE_2D, 4, 4, 0,
                                                    Ogre::PF_BYTE_RGBA);
  EXPECT_EQ(onValue("(QV7SceneGetTexture s nil \"tex\") != nil", NIL), "1");
  // The script has looked the texture up before its word is asked for here; the assertion that
  // follows stops the test if there is none, since a nil word would spoil the cases of kind t.
  const int32_t textureWord = objectOf(QV7T_TEXTURE, s_->GetTexture(s_->GetGroupName(), "tex"));
  ASSERT_NE(textureWord, NIL);
  seen();
  // The calls on the live material always carry one nil, so removals and additions, which refuse
  // nil everywhere, change nothing; later rows can rely on two techniques of two passes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.native);
    const auto* row = std::find_if(std::begin(kNatives), std::end(kNatives),
                                   [&](const Qv7ExpectedNative& n) { return std::string(n.name) == c.native; });
    ASSERT_NE(row, std::end(kNatives));
    // Guards the table itself: a string of the wrong length would push too few or too many words
    // for the native.
    ASSERT_EQ(std::strlen(c.args), static_cast<size_t>(qv7sig::arity(row->signature)));
    std::vector<int32_t> args;
    // Any letter not listed falls through to the float 1.0, so a mistyped kind does not fail here
    // by itself.
    for (const char* a = c.args; *a; a++)
      args.push_back(*a == 'm'   ? liveValue
                     : *a == 'i' ? ITOO(0)
                     : *a == 'k' ? ITOO(1)
                     : *a == 's' ? textWord
                     : *a == 't' ? textureWord
                                 : FTOO(1.0f));
    // Replaces one argument at a time and leaves the others valid, so the answer can be blamed on
    // that position alone. Trace for "mk" with "10": the call (nil, 1) must give nil and the call
    // (material, nil) must not.
    for (size_t i = 0; i < args.size(); i++) {
      std::vector<int32_t> withNil = args;
      withNil[i] = NIL;
      const int32_t r = call(c.native, withNil);
      if (c.nilGivesNil[i] == '1')
        EXPECT_EQ(r, NIL) << "nil argument " << i;
      else
        EXPECT_NE(r, NIL) << "nil argument " << i;
      EXPECT_EQ(lastRc_, 0);
      // Nil arguments are always quiet, also for natives that do write a line for a destroyed
      // material.
      EXPECT_TRUE(seen().empty()) << "nil argument " << i;
    }
    std::vector<int32_t> gone = args;
    gone[0] = deadValue;
    // The remaining arguments are valid here, so the nil comes from the destroyed material.
    // Destroy is the exception, since it answers 1 for what is already gone.
    EXPECT_EQ(call(c.native, gone), std::string(c.native) == "QV7MaterialDestroy" ? ITOO(1) : NIL);
    const LoggedLine goneLine = c.goneLine ? LoggedLine{16, c.goneLine} : kGoneLine;
    // Compared as a complete list: a loud native writes exactly one line, a quiet one none at all.
    EXPECT_EQ(seen(), c.loudWhenGone ? std::vector<LoggedLine>{goneLine} : std::vector<LoggedLine>{});
  }
  m.gcLock--;
}

// Clamped indices count a negative one as 0; plain ones address nothing
// with it. Colours go to every pass of the whole material or to the one
// addressed; a nil colour is black with alpha 0.
TEST_F(Qv7MaterialPackageTest, ColoursFlagsAndIndices)
{
  // Two techniques of two passes are needed to tell "the addressed pass" from "every pass".
  SMaterial* mat = make("m");
  ASSERT_NE(mat, nullptr);
  // Four different bytes, so that channels swapped in a conversion would show.
  const int colour = 0x2040607E;
  const Ogre::ColourValue renderer = ConversionTools::KivoToOgreColorRGBA(colour);
  const std::string c = std::to_string(colour);
  // Technique -3 is clamped to 0, so pass (0, 0) takes the colour; its neighbours in the same and
  // in the other technique are checked to be untouched.
  EXPECT_EQ(on("QV7MaterialSetAmbientByTechAndPass mat (-3) 0 " + c, mat), "1");
  EXPECT_EQ(ogrePass(mat, 0, 0)->getAmbient(), renderer);
  EXPECT_NE(ogrePass(mat, 0, 1)->getAmbient(), renderer);
  EXPECT_NE(ogrePass(mat, 1, 0)->getAmbient(), renderer);
  // The expected number is the renderer's colour converted back, not the constant itself, as the
  // colour went through the renderer's float channels on its way.
  EXPECT_EQ(on("[(QV7MaterialGetAmbientByTechAndPass mat (-1) (-1)) (QV7MaterialGetAmbientByTechAndPass mat 0 0)]", mat),
            "[" + std::to_string(ConversionTools::OgreToKivoColorRGBA(renderer)) + " " +
                std::to_string(ConversionTools::OgreToKivoColorRGBA(renderer)) + "]");
  // Each colour native on its own colour of the pass it addresses.
  struct PassColour {
    const char* set;
    const char* get;
    Ogre::ColourValue (*read)(const Ogre::Pass*);
  } passColours[] = {
      {"QV7MaterialSetDiffuseByTechAndPass", "QV7MaterialGetDiffuseByTechAndPass",
       [](const Ogre::Pass* p) { return p->getDiffuse(); }},
      {"QV7MaterialSetSpecularByTechAndPass", "QV7MaterialGetSpecularByTechAndPass",
       [](const Ogre::Pass* p) { return p->getSpecular(); }},
      {"QV7MaterialSetSelfIlluminationByTechAndPass", "QV7MaterialGetSelfIlluminationByTechAndPass",
       [](const Ogre::Pass* p) { return p->getSelfIllumination(); }},
  };
  for (const PassColour& pc : passColours) {
    SCOPED_TRACE(pc.set);
    // The comparison is made inside the script, so the expected result is a plain 1 for both the
    // setter and the equality.
    EXPECT_EQ(on(std::string("[(") + pc.set + " mat 1 1 " + c + ") ((" + pc.get + " mat 1 1) == " +
                     std::to_string(ConversionTools::OgreToKivoColorRGBA(renderer)) + ")]",
                 mat),
              "[1 1]");
    EXPECT_EQ(pc.read(ogrePass(mat, 1, 1)), renderer);
    EXPECT_NE(pc.read(ogrePass(mat, 1, 0)), renderer);
  }
  // Called directly to pass a float word. Technique -2 counts as 0 while pass 1 is taken as it is,
  // so the value must be found in pass (0, 1).
  EXPECT_EQ(call("QV7MaterialSetShininessByTechAndPass", {objectOf(QV7T_MATERIAL, mat), ITOO(-2), ITOO(1),
                                                          FTOO(12.5f)}),
            ITOO(1));
  EXPECT_FLOAT_EQ(ogrePass(mat, 0, 1)->getShininess(), 12.5f);
  // 12.5 is exact in binary, so it survives the way through a script word and can be compared
  // without a tolerance.
  EXPECT_EQ(OTOF(call("QV7MaterialGetShininessByTechAndPass", {objectOf(QV7T_MATERIAL, mat), ITOO(0), ITOO(1)})),
            12.5f);

  // Whole-material colours reach every pass of every technique.
  struct Whole {
    const char* set;
    Ogre::ColourValue (*read)(const Ogre::Pass*);
  } wholes[] = {
      {"QV7MaterialSetAmbient", [](const Ogre::Pass* p) { return p->getAmbient(); }},
      {"QV7MaterialSetDiffuse", [](const Ogre::Pass* p) { return p->getDiffuse(); }},
      {"QV7MaterialSetSpecular", [](const Ogre::Pass* p) { return p->getSpecular(); }},
      {"QV7MaterialSetSelfIllumination", [](const Ogre::Pass* p) { return p->getSelfIllumination(); }},
  };
  for (const Whole& w : wholes) {
    SCOPED_TRACE(w.set);
    EXPECT_EQ(on(std::string(w.set) + " mat " + c, mat), "1");
    for (unsigned t = 0; t < 2; t++)
      for (unsigned p = 0; p < 2; p++) EXPECT_EQ(w.read(ogrePass(mat, t, p)), renderer) << t << " " << p;
    // Nil comes after a real colour has been set, so the change to zero is visible. Alpha is
    // compared as well: the result is fully zero, not opaque black.
    EXPECT_EQ(on(std::string(w.set) + " mat nil", mat), "1");
    for (unsigned t = 0; t < 2; t++)
      for (unsigned p = 0; p < 2; p++) EXPECT_EQ(w.read(ogrePass(mat, t, p)), Ogre::ColourValue(0, 0, 0, 0));
  }
  // Also overwrites the 12.5 left in pass (0, 1), which shows that the whole-material setter does
  // not spare passes set singly.
  EXPECT_EQ(call("QV7MaterialSetShininess", {objectOf(QV7T_MATERIAL, mat), FTOO(7.0f)}), ITOO(1));
  for (unsigned t = 0; t < 2; t++)
    for (unsigned p = 0; p < 2; p++) EXPECT_FLOAT_EQ(ogrePass(mat, t, p)->getShininess(), 7.0f);

  // Flags: lighting and shadow receiving only for 1; the slice plane for
  // 1 and more.
  Ogre::Material* ogre = mat->getOgreMaterialPointer().get();
  // The renderer's passes start with lighting on, so the 2 must actively switch it off; the native
  // still answers 1, which reports the call and not the flag.
  EXPECT_EQ(on("QV7MaterialIsLighting mat 2", mat), "1");
  for (unsigned t = 0; t < 2; t++)
    for (unsigned p = 0; p < 2; p++) EXPECT_FALSE(ogrePass(mat, t, p)->getLightingEnabled());
  EXPECT_EQ(on("QV7MaterialIsLighting mat 1", mat), "1");
  EXPECT_TRUE(ogrePass(mat, 1, 1)->getLightingEnabled());
  // The first element is the setter's answer and the second the stored flag: 2 is accepted but
  // stored as off.
  EXPECT_EQ(on("[(QV7MaterialSetReceiveShadows mat 2) (QV7MaterialGetReceiveShadows mat)]", mat), "[1 0]");
  EXPECT_FALSE(ogre->getReceiveShadows());
  EXPECT_EQ(on("[(QV7MaterialSetReceiveShadows mat 1) (QV7MaterialGetReceiveShadows mat)]", mat), "[1 1]");
  EXPECT_TRUE(ogre->getReceiveShadows());
  // Unlike the two flags above, any positive number counts as on here. The nil and the -1 that
  // follow are each tried after the flag was on, so that clearing it is observable.
  EXPECT_EQ(on("QV7MaterialSetIgnoreSlicePlane mat 5", mat), "1");
  EXPECT_TRUE(mat->GetIgnoreSlicePlane());
  EXPECT_EQ(on("QV7MaterialSetIgnoreSlicePlane mat nil", mat), "1");
  EXPECT_FALSE(mat->GetIgnoreSlicePlane());
  EXPECT_EQ(on("QV7MaterialSetIgnoreSlicePlane mat 1", mat), "1");
  EXPECT_TRUE(mat->GetIgnoreSlicePlane());
  EXPECT_EQ(on("QV7MaterialSetIgnoreSlicePlane mat (-1)", mat), "1");
  EXPECT_FALSE(mat->GetIgnoreSlicePlane());
  // Clamping and odd flag values are normal input and leave no line.
  EXPECT_TRUE(seen().empty());
}

// Techniques and passes by index and name; removal keeps the indices of
// the others, and what was removed is neither counted nor named.
TEST_F(Qv7MaterialPackageTest, TechniquesAndPassesByIndexAndName)
{
  // Starts with counts of 2 and 2, on which the results in the lists below depend.
  SMaterial* mat = make("m");
  ASSERT_NE(mat, nullptr);
  Ogre::Material* ogre = mat->getOgreMaterialPointer().get();
  // Names are given through the renderer, since the package has natives to read technique and pass
  // names but none to set them.
  ogre->getTechnique(0)->setName("first");
  ogre->getTechnique(1)->setName("second");
  ogre->getTechnique(1)->getPass(1)->setName("glow");
  // Index lookups: -4 is clamped to 0 and gives "first", while 2 is past the end and gives nil.
  // Name lookups: an unknown name gives -1. For "glow", technique -1 becomes 0, which has no such
  // pass, hence -1, while technique 9 does not exist, hence nil. Pass counts: technique 99 gives 0
  // and -1 is clamped to technique 0 with 2.
  EXPECT_EQ(on("[(QV7MaterialTechniqueGetNameByIndex mat (-4)) (QV7MaterialTechniqueGetNameByIndex mat 1)\n"
               " (QV7MaterialTechniqueGetNameByIndex mat 2) (QV7MaterialTechniqueGetIndexByName mat \"second\")\n"
               " (QV7MaterialTechniqueGetIndexByName mat \"none\") (QV7MaterialPassGetNameByIndex mat 1 1)\n"
               " (QV7MaterialPassGetNameByIndex mat 1 2) (QV7MaterialPassGetIndexByName mat 1 \"glow\")\n"
               " (QV7MaterialPassGetIndexByName mat (-1) \"glow\") (QV7MaterialPassGetIndexByName mat 9 \"glow\")\n"
               " (QV7MaterialNumberOfPassesByTechnique mat 99) (QV7MaterialNumberOfPassesByTechnique mat (-1))]",
               mat),
            "[\"first\" \"second\" nil 1 -1 \"glow\" nil 1 -1 nil 0 2]");

  // Plain indices: -1 adds and removes nothing and still gives 1.
  EXPECT_EQ(on("[(QV7MaterialAddPass mat (-1)) (QV7MaterialAddPass mat 5) (QV7MaterialRemovePass mat (-1) 0)\n"
               " (QV7MaterialRemovePass mat 0 (-1)) (QV7MaterialRemoveTechnique mat (-1))\n"
               " (QV7MaterialSetTechniqueSchemeName mat (-1) \"x\") (QV7MaterialNumberOfTechniques mat)\n"
               " (QV7MaterialNumberOfPassesByTechnique mat 0) (QV7MaterialNumberOfPassesByTechnique mat 1)]",
               mat),
            "[1 1 1 1 1 1 2 2 2]");
  // The renderer is asked too, because the natives' counts leave out what they removed and could
  // hide a change there.
  EXPECT_EQ(ogre->getNumTechniques(), 2u);
  EXPECT_EQ(ogre->getTechnique(0)->getNumPasses(), 2u);

  // Schemes: nil is the default, stored as the engine's legacy scheme.
  EXPECT_EQ(on("[(QV7MaterialSetTechniqueSchemeName mat 1 \"custom\") (QV7MaterialSetTechniqueSchemeName mat 0 \"x\")]",
               mat),
            "[1 1]");
  EXPECT_EQ(ogre->getTechnique(1)->getSchemeName(), "custom");
  EXPECT_EQ(ogre->getTechnique(0)->getSchemeName(), "x");
  // Technique 0 had "x" before, so the check below proves that nil replaces the name and does not
  // merely skip the call.
  EXPECT_EQ(on("QV7MaterialSetTechniqueSchemeName mat 0 nil", mat), "1");
  EXPECT_EQ(ogre->getTechnique(0)->getSchemeName(), QV7_LEGACY_SCHEME);

  // A removed pass: the renderer keeps it, its index addresses nothing.
  EXPECT_EQ(on("[(QV7MaterialRemovePass mat 1 0) (QV7MaterialNumberOfPassesByTechnique mat 1)\n"
               " (QV7MaterialPassGetNameByIndex mat 1 0) (QV7MaterialPassGetNameByIndex mat 1 1)\n"
               " (QV7MaterialGetDiffuseByTechAndPass mat 1 0)]",
               mat),
            "[1 1 nil \"glow\" nil]");
  // Still 2 in the renderer against 1 in the natives.
  EXPECT_EQ(ogre->getTechnique(1)->getNumPasses(), 2u);
  // A removed technique: count 1, no name, the other keeps index 1.
  EXPECT_EQ(on("[(QV7MaterialRemoveTechnique mat 0) (QV7MaterialNumberOfTechniques mat)\n"
               " (QV7MaterialTechniqueGetNameByIndex mat 0) (QV7MaterialTechniqueGetNameByIndex mat 1)\n"
               " (QV7MaterialTechniqueGetIndexByName mat \"second\") (QV7MaterialNumberOfPassesByTechnique mat 0)\n"
               " (QV7MaterialAddPass mat 0) (QV7MaterialRemoveTechnique mat 7)]",
               mat),
            "[1 1 nil \"second\" 1 0 1 1]");
  EXPECT_EQ(ogre->getNumTechniques(), 2u);
  // Unchanged at 2, which confirms that the pass addition above did not reach the renderer.
  EXPECT_EQ(ogre->getTechnique(0)->getNumPasses(), 2u);
  // A new technique takes the next index, with its wrapper.
  EXPECT_EQ(on("[(QV7MaterialAddTechnique mat) (QV7MaterialNumberOfTechniques mat)\n"
               " (QV7MaterialNumberOfPassesByTechnique mat 2)]",
               mat),
            "[1 2 0]");
  EXPECT_NE(mat->GetTechnique(2), nullptr);
  EXPECT_TRUE(seen().empty());
}

// A material without renderer material: the by-name lookups say so.
TEST_F(Qv7MaterialPackageTest, AMaterialWithoutRendererMaterialIsToldByTheLookups)
{
  // Built directly, past the creating native, as this leaves the wrapper with an empty renderer
  // pointer.
  auto* bare = new SMaterial();
  ASSERT_FALSE(bare->getOgreMaterialPointer());
  // Remembers the stack position, since createMaterial leaves its result on the stack; restoring
  // it keeps the later calls balanced.
  const int32_t entry = MMgetPP(&m);
  // Gives the wrapper a script object, without which on() would have no word to pass.
  ASSERT_EQ(createMaterial(&m, ITOO(7), bare, s_), 0);
  m.pp = entry;
  const LoggedLine noRenderer{16, "Ogre Material is NULL\n"};
  // All three lookups need the renderer's names. They answer nil and not -1, so a script can tell
  // "cannot be searched" from "not found".
  EXPECT_EQ(on("[(QV7MaterialTechniqueGetIndexByName mat \"a\") (QV7MaterialPassGetIndexByName mat 0 \"a\")\n"
               " (QV7MaterialTextureUnitGetIndexByName mat 0 0 \"a\")]",
               bare),
            "[nil nil nil]");
  EXPECT_EQ(seen(), (std::vector<LoggedLine>{noRenderer, noRenderer, noRenderer}));
  const int32_t value = objectOf(QV7T_MATERIAL, bare);
  // The order matters: the word is emptied and its record removed while the wrapper still exists,
  // and only then is it deleted. The other way round the record would point to freed memory.
  ww.MMclearPointer(&m, value);
  OBJdelTM(&m, QV7plugin.types[QV7T_MATERIAL], value);
  delete bare;
}

// With the engine call made to throw, every native gives its failure
// result and writes its line: a renderer exception and an engine one.
TEST_F(Qv7MaterialPackageTest, AThrowingEngineCallIsCaughtWithTheNativesLine)
{
  // One material serves all cases, which works because a failing call must leave it unchanged; the
  // last check of the test confirms the counts.
  SMaterial* mat = make("m");
  ASSERT_NE(mat, nullptr);
  // Two unrelated exception types with the same message: a native that caught just one of them
  // would let the other escape.
  const Ogre::InvalidParametersException rendererError(Ogre::Exception::ERR_INVALIDPARAMS, "Made to fail.",
                                                       "MaterialSeam", "seam.cpp", 7);
  const SExceptionInternalError engineError("Made to fail.", "MaterialSeam", "seam.cpp", 7, false);
  // The kind of line decides the expected text: passLine is the native's name with " technique or
  // pass error", ownLine is the fixed text in own, and always and caught both carry the
  // exception's description but with different numbers, 2 and 16. The result column is nil but for
  // QV7MaterialNumberOfPassesByTechnique, which answers 0.
  struct Case {
    const char* source;
    const char* result;
    enum { passLine, ownLine, always, caught } line;
    const char* own;
  } cases[] = {
      {"QV7MaterialSetAmbientByTechAndPass mat 0 0 1", "nil", Case::passLine, nullptr},
      {"QV7MaterialSetDiffuseByTechAndPass mat 0 0 1", "nil", Case::passLine, nullptr},
      {"QV7MaterialSetSpecularByTechAndPass mat 0 0 1", "nil", Case::passLine, nullptr},
      {"QV7MaterialSetSelfIlluminationByTechAndPass mat 0 0 1", "nil", Case::passLine, nullptr},
      {"QV7MaterialSetShininessByTechAndPass mat 0 0 1.0", "nil", Case::passLine, nullptr},
      {"QV7MaterialGetDiffuseByTechAndPass mat 0 0", "nil", Case::passLine, nullptr},
      {"QV7MaterialGetAmbientByTechAndPass mat 0 0", "nil", Case::passLine, nullptr},
      {"QV7MaterialGetSpecularByTechAndPass mat 0 0", "nil", Case::passLine, nullptr},
      {"QV7MaterialGetShininessByTechAndPass mat 0 0", "nil", Case::passLine, nullptr},
      {"QV7MaterialGetSelfIlluminationByTechAndPass mat 0 0", "nil", Case::passLine, nullptr},
      {"QV7MaterialTechniqueGetNameByIndex mat 0", "nil", Case::passLine, nullptr},
      {"QV7MaterialPassGetNameByIndex mat 0 0", "nil", Case::passLine, nullptr},
      {"QV7MaterialNumberOfPassesByTechnique mat 0", "0", Case::ownLine,
       "QV7MaterialNumberOfPassesByTechnique technique or pass error\n"},
      {"QV7MaterialPassGetIndexByName mat 0 \"a\"", "nil", Case::ownLine,
       "QV7MaterialPassGetIndexByName technique error\n"},
      {"QV7MaterialAddTechnique mat", "nil", Case::always, nullptr},
      {"QV7MaterialRemoveTechnique mat 0", "nil", Case::always, nullptr},
      {"QV7MaterialSetTechniqueSchemeName mat 0 \"a\"", "nil", Case::always, nullptr},
      {"QV7MaterialAddPass mat 0", "nil", Case::always, nullptr},
      {"QV7MaterialRemovePass mat 0 0", "nil", Case::always, nullptr},
      {"QV7MaterialSetIgnoreSlicePlane mat 1", "nil", Case::always, nullptr},
      {"QV7MaterialSetPassDepthCheckEnabled mat 0 0 1", "nil", Case::always, nullptr},
      {"QV7MaterialGetPassPolygonMode mat 0 0", "nil", Case::always, nullptr},
      {"QV7MaterialSetPassSceneBlending mat 0 0 1 1 nil nil", "nil", Case::always, nullptr},
      {"QV7MaterialSetPassAlphaRejection mat 0 0 nil 300 nil", "nil", Case::always, nullptr},
      {"QV7MaterialGetName mat", "nil", Case::caught, nullptr},
      {"QV7MaterialSetAmbient mat 1", "nil", Case::caught, nullptr},
      {"QV7MaterialSetDiffuse mat 1", "nil", Case::caught, nullptr},
      {"QV7MaterialSetSpecular mat 1", "nil", Case::caught, nullptr},
      {"QV7MaterialSetSelfIllumination mat 1", "nil", Case::caught, nullptr},
      {"QV7MaterialSetShininess mat 1.0", "nil", Case::caught, nullptr},
      {"QV7MaterialGetReceiveShadows mat", "nil", Case::caught, nullptr},
      {"QV7MaterialSetReceiveShadows mat 1", "nil", Case::caught, nullptr},
      {"QV7MaterialIsLighting mat 1", "nil", Case::caught, nullptr},
      {"QV7MaterialNumberOfTechniques mat", "nil", Case::caught, nullptr},
      {"QV7MaterialTechniqueGetIndexByName mat \"a\"", "nil", Case::caught, nullptr},
  };
  // The callable throws, and the description is taken from the same exception object beforehand,
  // so the expected line follows the library's own wording.
  struct Thrown {
    std::function<void()> raise;
    std::string description;
  } thrown[] = {
      {[&] { throw rendererError; }, rendererError.getFullDescription()},
      {[&] { throw engineError; }, engineError.GetFullDescription()},
  };
  for (const Thrown& t : thrown) {
    // Stays set for the whole inner loop, so it fires again for each native.
    QV7materialFault() = t.raise;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.source);
      // The native's name is the source up to its first space, so "QV7MaterialPassGetNameByIndex
      // mat 0 0" yields the name alone. A source without an argument would have no space to find.
      const std::string native(c.source, std::strchr(c.source, ' '));
      EXPECT_EQ(on(c.source, mat), c.result);
      const LoggedLine line = c.line == Case::passLine ? LoggedLine{16, native + " technique or pass error\n"}
                              : c.line == Case::ownLine ? LoggedLine{16, c.own}
                              : c.line == Case::always  ? LoggedLine{2, "An exception has occurred: " + t.description + "\n"}
                                                        : LoggedLine{16, "An exception has occurred: " + t.description + "\n"};
      // Exactly one line per failure: a native that logged both its own text and the exception
      // would fail here.
      EXPECT_EQ(seen(), std::vector<LoggedLine>{line});
    }
  }
  // Has to be cleared before the counts are read, because the counting natives are themselves
  // among the cases and would answer nil and 0.
  QV7materialFault() = nullptr;
  // Nothing was applied: the material is as it was made.
  EXPECT_EQ(on("[(QV7MaterialNumberOfTechniques mat) (QV7MaterialNumberOfPassesByTechnique mat 0)]", mat), "[2 2]");
}
