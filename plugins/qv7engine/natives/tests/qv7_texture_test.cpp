// The texture natives of "QV7Mat.pkg" in process on Xvfb: textures made,
// found, named, measured and destroyed through scripts, their groups,
// the failure lines, the blits (drawn back by the renderer) with their
// lines in order, the bitmaps refused silently, and files outside the
// partitions.
#include <OgreResourceGroupManager.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/object.h"
#include "plugins/qv7engine/materials/qv7_texture.h"
#include "plugins/qv7engine/materials/tests/qv7_texture_draw.h"
#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

using namespace QV7;

namespace {

Ogre::TextureManager& textures() { return Ogre::TextureManager::getSingleton(); }
Ogre::ResourceGroupManager& groups() { return Ogre::ResourceGroupManager::getSingleton(); }

class Qv7TextureNativesTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    ASSERT_EQ(load("typeof t = QV7_TEXTURE;; typeof dead = QV7_TEXTURE;; typeof bare = QV7_TEXTURE;;\n"
                   "typeof b = ObjBitmap;; typeof gone = ObjBitmap;; typeof a8 = ObjBitmap8;;\n"
                   "typeof pair = AlphaBitmap;;",
                   "textureGlobals"),
              0);
    seen();
  }
  void TearDown() override
  {
    QV7materialFault() = nullptr;
    // Bitmaps live until destroyed.
    if (s_) onScene("_DSbitmap b; _DSbitmap8 a8; _DSalphaBitmap pair; 0");
    Qv7SceneNativesTest::TearDown();
  }

  // Runs the source as a function of s on the scene; its result as show()
  // renders it.
  std::string onScene(const std::string& source)
  {
    static int serial = 0;
    const std::string pkg = "tex" + std::to_string(serial++);
    EXPECT_EQ(load("fun " + pkg + "(s) = " + source + ";;", pkg.c_str()), 0) << source;
    return Qv7SceneNativesTest::onScene(pkg.c_str(), s_);
  }
  std::vector<Rgba> drawn(STexture* texture, unsigned size)
  {
    return qv7DrawTexture(s_->GetOgreScenePointer(), s_->GetGroupName(), texture->getOgreTexturePointer(), size);
  }

  SScene* s_ = nullptr;
};

// A texture is made in a group of its scene and bound on the scene's
// channel as its child; a lookup gives that object again; a taken name, a
// missing size or group give nil and the failure line, and leave the
// texture already there; destroying gives 1 and the texture goes.
TEST_F(Qv7TextureNativesTest, TexturesAreMadeFoundNamedMeasuredAndDestroyed)
{
  EXPECT_EQ(onScene("set t = QV7TextureCreate s \"t\" nil nil 64 64; t != nil"), "1");
  STexture* made = s_->GetTexture("mainGeneral", "t");
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->getOgreTexturePointer());
  EXPECT_EQ(made->getOgreTexturePointer()->getWidth(), 64u);
  const int32_t record = OBJfindTH(&m, QV7plugin.types[QV7T_TEXTURE], handle(made));
  ASSERT_GE(record, 0);
  EXPECT_EQ(MMfetch(&m, record, OBJ_FATHER_TYPE), ITOO(QV7plugin.types[QV7T_SCENE]));
  EXPECT_EQ(OBJreadHandle(&m, MMfetch(&m, record, OBJ_FATHER_HANDLE)), handle(s_));
  const int32_t sceneRecord = OBJfindTH(&m, QV7plugin.types[QV7T_SCENE], handle(s_));
  EXPECT_EQ(MMfetch(&m, record, 1), MMfetch(&m, sceneRecord, 1));
  EXPECT_EQ(onScene("[(QV7TextureGetName t) (t == QV7GetSceneTexture s nil \"t\") (QV7GetSceneTexture s nil \"no\")]"),
            "[\"t\" 1 nil]");
  EXPECT_TRUE(seen().empty());

  // A texture made by another part gets its object at the first lookup.
  s_->CreateTexture("mainGeneral", "other", "", 4, 4);
  EXPECT_EQ(onScene("let QV7GetSceneTexture s nil \"other\" -> o in [(o != nil) (o == QV7GetSceneTexture s nil \"other\")]"),
            "[1 1]");

  // The engine's exception for a missing group tells the renderer's log
  // first; the native's line comes last.
  struct Failure {
    const char* call;
    std::vector<LoggedLine> lines;
    bool last;
  };
  groups().createResourceGroup("mainui", false);
  groups().createResourceGroup("QV7/x", false);
  seen();
  const LoggedLine badSize{2, "QV7TextureCreate : Texture creation failed ! bad texture size\n"};
  const Failure failures[] = {
      {"QV7TextureCreate s \"t\" nil nil 8 8", {{2, "QV7TextureCreate : Texture creation failed ! > t"}}, false},
      {"QV7TextureCreate s \"t\" nil \"ui\" 0 8", {badSize}, false},
      {"QV7TextureCreate s \"z\" nil nil 4 0", {badSize}, false},
      {"QV7TextureCreate s \"z\" nil nil nil 4", {badSize}, false},
      {"QV7TextureCreate s \"g\" nil \"nogroup\" 4 4", {{2, "QV7TextureCreate : Texture creation failed ! > g"}}, true},
      {"QV7TextureCreate s nil nil nil 4 4", {}, false},
      {"QV7TextureCreate nil \"n\" nil nil 4 4", {}, false},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.call);
    EXPECT_EQ(onScene(f.call), "nil");
    const std::vector<LoggedLine> lines = seen();
    if (f.last) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), f.lines.back());
    } else {
      EXPECT_EQ(lines, f.lines);
    }
  }
  EXPECT_EQ(s_->GetTexture("mainnogroup", "g"), nullptr);
  // The first "t" is whole and still drawn from.
  EXPECT_EQ(s_->GetTexture("mainGeneral", "t"), made);
  EXPECT_TRUE(textures().resourceExists("t", "mainGeneral"));
  EXPECT_EQ(onScene("t == QV7GetSceneTexture s nil \"t\""), "1");

  // Groups: nil is the scene's own, "QV7/" ones are as given, the others
  // follow the scene's name.
  struct Group {
    const char* word;
    const char* group;
  };
  const Group table[] = {{"nil", "mainGeneral"}, {"\"QV7/x\"", "QV7/x"}, {"\"ui\"", "mainui"}};
  for (const Group& g : table) {
    SCOPED_TRACE(g.word);
    const std::string w = g.word;
    EXPECT_EQ(onScene("let QV7TextureCreate s \"in\" nil " + w + " 2 2 -> x in [(x != nil) (x == QV7GetSceneTexture s " +
                      w + " \"in\")]"),
              "[1 1]");
    ASSERT_NE(s_->GetTexture(g.group, "in"), nullptr);
    EXPECT_TRUE(textures().resourceExists("in", g.group));
  }

  const size_t usage = textures().getMemoryUsage();
  EXPECT_EQ(onScene("[(QV7TextureManagerGetMemoryUsage s) (QV7TextureManagerGetMemoryUsage nil)]"),
            "[" + std::to_string(usage & 0x7fffffffu) + " nil]");

  EXPECT_EQ(onScene("[(QV7TextureDestroy t) (QV7TextureGetName t) (QV7TextureDestroy nil) (QV7TextureGetName nil)\n"
                    "   (QV7GetSceneTexture s nil \"t\") (QV7TextureDestroy t)]"),
            "[1 nil nil nil nil 1]");
  EXPECT_EQ(s_->GetTexture("mainGeneral", "t"), nullptr);
  EXPECT_FALSE(textures().resourceExists("t", "mainGeneral"));
  EXPECT_EQ(seen(), std::vector<LoggedLine>{});
}

// Whatever allocation of the binding fails, the native gives nil and the
// out-of-memory code; the texture stays the scene's (a material may show
// it) and its first lookup binds it.
TEST_F(Qv7TextureNativesTest, ATextureThatCannotBeBoundStaysTheScenesAndIsBoundByItsLookup)
{
  const int32_t savedMax = MAX_TAPE_SIZE;
  MAX_TAPE_SIZE = m.tapeSize;  // no growth
  int made = 0, refused = 0;
  std::vector<std::string> unbound;
  for (int32_t left = 0; made == 0 && left < 4000; left++) {
    SCOPED_TRACE(left);
    const std::string name = "tight" + std::to_string(left);
    const auto arguments = [&] {
      MMpush(&m, objectOf(QV7T_SCENE, s_));
      Mpushstrbloc(&m, name.c_str());
      MMpush(&m, NIL);
      MMpush(&m, NIL);
      MMpush(&m, ITOO(2));
      MMpush(&m, ITOO(2));
    };
    int32_t result = NIL;
    const int rc = callTight("QV7TextureCreate", 6, arguments, left, &result);
    ASSERT_NE(rc, -2);
    ASSERT_NE(s_->GetTexture("mainGeneral", name), nullptr);
    if (rc == 0) {
      made++;
      EXPECT_NE(result, NIL);
    } else {
      refused++;
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(result, NIL);
      unbound.push_back(name);
    }
  }
  MAX_TAPE_SIZE = savedMax;
  EXPECT_EQ(made, 1);
  ASSERT_GT(refused, 0);
  EXPECT_TRUE(saw(seen(), {2, "MMstorePointer: MMmalloc failed with size 2\n"}));
  for (const std::string& name : unbound) {
    SCOPED_TRACE(name);
    EXPECT_EQ(onScene("let QV7GetSceneTexture s nil \"" + name + "\" -> x in [(x != nil) (QV7TextureGetName x)]"),
              "[1 \"" + name + "\"]");
  }
}

// A blit writes the bitmap into every level (the renderer draws its colour
// at 64 by 64 and in one pixel) and its alpha layer into alpha; nil and
// gone arguments are refused with their lines in order, unusable bitmaps
// silently.
TEST_F(Qv7TextureNativesTest, BlitsWriteTheBitmapAndRefuseInTheirOrder)
{
  ASSERT_EQ(onScene("set t = QV7TextureCreate s \"t\" nil nil 64 64;\n"
                    "  set dead = QV7TextureCreate s \"dead\" nil nil 4 4; QV7TextureDestroy dead;\n"
                    "  set b = _FILLbitmap _CRbitmap _channel 16 16 0x2080F0;\n"
                    "  set a8 = _FILLbitmap8 _CRbitmap8 _channel 16 16 77;\n"
                    "  set pair = _CRalphaBitmap _channel b a8 nil nil;\n"
                    "  [(QV7TextureBlit t b) (t != nil) (dead != nil) (b != nil) (pair != nil)]"),
            "[1 1 1 1 1]");
  STexture* texture = s_->GetTexture("mainGeneral", "t");
  ASSERT_NE(texture, nullptr);
  qv7ExpectAll(drawn(texture, 64), {0xF0, 0x80, 0x20, 255});
  qv7ExpectAll(drawn(texture, 1), {0xF0, 0x80, 0x20, 255});
  seen();
  EXPECT_EQ(onScene("QV7TextureBlitAlpha t pair"), "1");
  EXPECT_EQ(seen(), std::vector<LoggedLine>{});
  qv7ExpectAll(drawn(texture, 64), {0xF0, 0x80, 0x20, 77});

  // A wrapper without renderer texture, as a unit naming no file makes.
  EXPECT_EQ(onScene("set bare = QV7SceneGetTexture s nil \"bare\"; bare != nil"), "1");
  seen();
  struct Refusal {
    const char* call;
    const char* line;
  };
  const Refusal refusals[] = {
      {"QV7TextureBlit nil nil", "tex==NIL\n"},
      {"QV7TextureBlit nil b", "tex==NIL\n"},
      {"QV7TextureBlit t nil", "objBmp==NIL\n"},
      {"QV7TextureBlit dead nil", "objBmp==NIL\n"},
      {"QV7TextureBlit dead b", "texture==NULL\n"},
      {"QV7TextureBlit bare b", "texture==NULL\n"},
      {"QV7TextureBlitAlpha nil pair", "tex==NIL\n"},
      {"QV7TextureBlitAlpha t nil", "alphaBitmap==NIL\n"},
      {"QV7TextureBlitAlpha dead nil", "alphaBitmap==NIL\n"},
      {"QV7TextureBlitAlpha dead pair", "texture==NULL\n"},
      {"QV7TextureBlitAlpha bare pair", "texture==NULL\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.call);
    EXPECT_EQ(onScene(r.call), "nil");
    EXPECT_EQ(seen(), (std::vector<LoggedLine>{{16, r.line}}));
  }
  // An engine call that throws is caught with its line.
  QV7materialFault() = [] { OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "no blit", "test"); };
  EXPECT_EQ(onScene("QV7TextureBlit t b"), "nil");
  const std::vector<LoggedLine> thrown = seen();
  ASSERT_EQ(thrown.size(), 1u);
  EXPECT_EQ(thrown[0].mask, 16);
  EXPECT_EQ(thrown[0].text.rfind("An exception has occurred: ", 0), 0u);
  EXPECT_NE(thrown[0].text.find("no blit"), std::string::npos);
  QV7materialFault() = nullptr;
  qv7ExpectAll(drawn(texture, 64), {0xF0, 0x80, 0x20, 77});
}

// A bitmap without the marker, without record or without pixels, an alpha
// pair whose alpha layer is nil or no bitmap, or whose colour layer is
// gone: nil, nothing logged, nothing written.
TEST_F(Qv7TextureNativesTest, UnusableBitmapsAreRefusedSilently)
{
  ASSERT_EQ(onScene("set t = QV7TextureCreate s \"t\" nil nil 8 8;\n"
                    "  set b = _FILLbitmap _CRbitmap _channel 8 8 0x00FF00; QV7TextureBlit t b"),
            "1");
  STexture* texture = s_->GetTexture("mainGeneral", "t");
  ASSERT_NE(texture, nullptr);
  m.gcLock++;
  const int32_t tValue = valueOf("t"), bValue = valueOf("b");
  const int32_t record = MMfetch(&m, OTOP(bValue), 2);
  // Value tuples made here; the lock keeps them where they are.
  auto tuple = [&](std::vector<int32_t> words) {
    const int32_t p = MMmalloc(&m, static_cast<int32_t>(words.size()), MM_VALUES);
    for (size_t i = 0; i < words.size(); i++) MMstore(&m, p, static_cast<int32_t>(i), words[i]);
    return PTOO(p);
  };
  ASSERT_EQ(onScene("set gone = _CRbitmap _channel 8 8; _DSbitmap gone; 1"), "1");
  const int32_t goneValue = valueOf("gone");
  ASSERT_EQ(onScene("set pair = _CRalphaBitmap _channel b nil nil nil; 1"), "1");
  const int32_t noAlpha = valueOf("pair");
  seen();
  struct Case {
    const char* what;
    const char* native;
    int32_t value;
  };
  const Case cases[] = {
      {"another marker", "QV7TextureBlit", tuple({ITOO(12), NIL, record, NIL})},
      {"no record", "QV7TextureBlit", tuple({ITOO(BITMAP_MARKER), NIL, NIL, NIL})},
      {"no pixels", "QV7TextureBlit", goneValue},
      {"an integer", "QV7TextureBlit", ITOO(5)},
      {"alpha nil", "QV7TextureBlitAlpha", noAlpha},
      {"alpha no bitmap", "QV7TextureBlitAlpha", tuple({bValue, ITOO(3)})},
      {"colour gone", "QV7TextureBlitAlpha", tuple({goneValue, bValue})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(c.native, {tValue, c.value}), NIL);
    EXPECT_EQ(lastRc_, 0);
    EXPECT_TRUE(seen().empty());
  }
  m.gcLock--;
  qv7ExpectAll(drawn(texture, 8), {0, 255, 0, 255});
}

// A file in no partition is loaded through one "KivoFileSystem" location of
// its group at its path, however often; without the kernel's path
// conversion (the harness may lack it) that is said once per call with
// mask 0. A group that does not exist is told with the exception's line.
TEST_F(Qv7TextureNativesTest, WithoutThePathConversionAFileIsLocatedWhereItLies)
{
  const std::string outside = dir_ + "/elsewhere";
  fs::create_directories(outside);
  int status = -1;
  runTool("convert -size 4x4 xc:'#0000ff' " + outside + "/pic.png", &status);
  ASSERT_EQ(status, 0);
  const std::string path = outside + "/pic.png";
  const bool converts = Msearchinsyspak(&m, "_PtoKivo") != NIL;
  // Paths are strings: the natives are called straight.
  const int32_t sceneValue = objectOf(QV7T_SCENE, s_);
  auto create = [&](const char* name, int32_t group) {
    return call("QV7TextureCreate", {sceneValue, text(name), text(path), group, ITOO(0), ITOO(0)});
  };
  for (const char* name : {"p", "q"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(create(name, NIL), NIL);
    EXPECT_EQ(lastRc_, 0);
    const std::vector<LoggedLine> lines = seen();
    EXPECT_EQ(saw(lines, {0, "\nQV7TextureCreate : error interpreting _PtoKivo"}), !converts);
  }
  size_t locations = 0;
  for (const Ogre::ResourceGroupManager::ResourceLocation& l : groups().getResourceLocationList("mainGeneral"))
    locations += l.archive->getName() == path && l.archive->getType() == "KivoFileSystem";
  EXPECT_EQ(locations, 1u);
  STexture* p = s_->GetTexture("mainGeneral", "p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->getOgreTexturePointer()->getName(), path);
  qv7ExpectAll(drawn(p, 4), {0, 0, 255, 255});

  // A file that does not load: nil and the failure line last.
  const int32_t lost = call("QV7TextureCreate", {sceneValue, text("lost"), text(outside + "/lost.png"), NIL, ITOO(0),
                                                 ITOO(0)});
  EXPECT_EQ(lost, NIL);
  const std::vector<LoggedLine> lostLines = seen();
  ASSERT_FALSE(lostLines.empty());
  EXPECT_EQ(lostLines.back(), (LoggedLine{2, "QV7TextureCreate : Texture creation failed ! > lost"}));
  EXPECT_EQ(s_->GetTexture("mainGeneral", "lost"), nullptr);

  EXPECT_EQ(create("w", text("nogroup")), NIL);
  const std::vector<LoggedLine> lines = seen();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LoggedLine& l) {
    return l.mask == 16 && l.text.rfind("An exception has occurred: ", 0) == 0;
  }));
  EXPECT_EQ(lines.back(), (LoggedLine{2, "QV7TextureCreate : Texture creation failed ! > w"}));
}

}  // namespace
