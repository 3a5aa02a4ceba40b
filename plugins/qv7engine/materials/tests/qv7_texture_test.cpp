// The texture wrapper on a scene under Xvfb: what it wraps, loads or makes,
// the sizes of empty textures, bitmaps copied in as the renderer then
// draws them (unlit, unfiltered, over a square target read back), reloads,
// and what its end leaves to the renderer.
#include <OgreTextureManager.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/qv7engine/materials/qv7_texture.h"
#include "plugins/qv7engine/materials/tests/qv7_material_fixture.h"
#include "plugins/qv7engine/materials/tests/qv7_texture_draw.h"

// OGRE 1.12's STBI codec frees the images stb decoded with malloc with
// delete[]: the sanitizer would stop at each image file loaded.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

using namespace QV7;

namespace {

Ogre::TextureManager& textures() { return Ogre::TextureManager::getSingleton(); }

class Qv7TextureTest : public Qv7MaterialTest {
 protected:
  void SetUp() override
  {
    Qv7MaterialTest::SetUp();
    if (HasFatalFailure()) return;
    images_ = dir_ + "/images";
    fs::create_directories(images_);
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(images_, "KivoFileSystem", group_, false, true);
  }
  void TearDown() override
  {
    QV7textureSizes().reset();
    Qv7MaterialTest::TearDown();
  }

  // An image file written by ImageMagick into the group's folder.
  void writeImage(const std::string& name, const std::string& drawing)
  {
    int status = -1;
    runTool("convert " + drawing + " " + images_ + "/" + name, &status);
    ASSERT_EQ(status, 0) << drawing;
  }
  std::vector<std::string> normalLines()
  {
    std::vector<std::string> l;
    for (const LoggedLine& line : takeLines())
      if (line.mask == 2) l.push_back(line.text);
    return l;
  }

  std::vector<Rgba> drawn(const Ogre::TexturePtr& texture, unsigned size)
  {
    return qv7DrawTexture(scene_->GetOgreScenePointer(), group_, texture, size);
  }

  std::string images_;
};

// 7.104's sources: a name the group holds is wrapped whatever the file and
// sizes; a file is loaded under its path, so that a second wrapper of that
// file takes the same texture; a file that does not load is logged at the
// renderer's normal level and leaves no renderer texture.
TEST_F(Qv7TextureTest, WrapsTheGroupsTextureLoadsFilesUnderTheirPathOrLogsTheFailure)
{
  writeImage("red.png", "-size 8x4 xc:'#ff0000'");
  const Ogre::TexturePtr held =
      textures().createManual("held", group_, Ogre::TEX_TYPE_2D, 8, 4, 0, Ogre::PF_A8B8G8R8);
  STexture wrapped(scene_, group_, "held", "red.png", 64, 64);
  EXPECT_EQ(wrapped.getOgreTexturePointer(), held);
  EXPECT_EQ(held->getWidth(), 8u);
  EXPECT_EQ(wrapped.GetScene(), scene_);
  EXPECT_EQ(wrapped.GetGroupName(), group_);
  EXPECT_EQ(wrapped.GetName(), "held");

  takeLines();
  STexture file(scene_, group_, "pic", "red.png", 0, 0);
  ASSERT_TRUE(file.getOgreTexturePointer());
  EXPECT_EQ(file.getOgreTexturePointer()->getName(), "red.png");
  EXPECT_EQ(file.getOgreTexturePointer()->getWidth(), 8u);
  EXPECT_FALSE(textures().resourceExists("pic", group_));
  STexture again(scene_, group_, "pic", "red.png", 0, 0);
  EXPECT_EQ(again.getOgreTexturePointer(), file.getOgreTexturePointer());
  qv7ExpectAll(drawn(file.getOgreTexturePointer(), 8), {255, 0, 0, 255});

  takeLines();
  STexture lost(scene_, group_, "lost", "missing.png", 0, 0);
  EXPECT_FALSE(lost.getOgreTexturePointer());
  EXPECT_FALSE(textures().resourceExists("missing.png", group_));
  const std::vector<std::string> lines = normalLines();
  const auto failure = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("An exception has occurred: ", 0) == 0 && l.find("missing.png") != std::string::npos;
  });
  EXPECT_NE(failure, lines.end());
  // Without renderer texture a copy-in writes nothing.
  const Bitmap red = plain(2, 2, {255, 0, 0});
  lost.BlitTexture(&red.record);
  lost.BlitAlphaTexture(&red.record, &red.record);
}

// An empty texture is 2-D, static and write-only, loaded at once in the
// format render targets take, with its wrapper as loader; its sizes round
// up to powers of two only where the renderer needs them.
TEST_F(Qv7TextureTest, EmptyTexturesAreManualStaticAndRoundedWhereTheRendererNeedsIt)
{
  STexture empty(scene_, group_, "empty", "", 100, 30);
  const Ogre::TexturePtr t = empty.getOgreTexturePointer();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->getTextureType(), Ogre::TEX_TYPE_2D);
  EXPECT_EQ(t->getUsage(), 5);
  EXPECT_TRUE(t->isManuallyLoaded());
  EXPECT_TRUE(t->isLoaded());
  EXPECT_EQ(t->getFormat(), Ogre::PF_A8B8G8R8);
  EXPECT_EQ(t->getName(), "empty");
  const bool npotLimited = QV7textureSizes().needsPowerOfTwo();
  EXPECT_EQ(t->getWidth(), npotLimited ? 128u : 100u);

  struct Case {
    bool powerOfTwo;
    int asked;
    uint32_t made;
  };
  const Case cases[] = {{true, 100, 128}, {true, 300, 512}, {true, 64, 64}, {true, 1, 1},
                        {false, 100, 100}, {false, 300, 300}, {false, 1, 1}};
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.asked) + (c.powerOfTwo ? " power of two" : " any"));
    QV7textureSizes().needsPowerOfTwo = [&] { return c.powerOfTwo; };
    STexture sized(scene_, group_, "sized" + std::to_string(serial++), "", c.asked, 3);
    ASSERT_TRUE(sized.getOgreTexturePointer());
    EXPECT_EQ(sized.getOgreTexturePointer()->getWidth(), c.made);
    EXPECT_EQ(sized.getOgreTexturePointer()->getHeight(), c.powerOfTwo ? 4u : 3u);
  }
  EXPECT_EQ(STexture::RoundUpToPowerOfTwo(0), 0);
  EXPECT_EQ(STexture::RoundUpToPowerOfTwo(257), 512);

  // A size the renderer refuses is logged: no renderer texture, none left.
  takeLines();
  STexture none(scene_, group_, "none", "", 0, 0);
  EXPECT_FALSE(none.getOgreTexturePointer());
  EXPECT_FALSE(textures().resourceExists("none", group_));
  const std::vector<std::string> lines = normalLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("An exception has occurred: ", 0) == 0; }));
}

// What is copied in is what the renderer draws: texel for texel at level
// 0, a padded bitmap of another size scaled over the whole texture, and
// the smallest level too (one pixel samples it); the alpha layer's bytes
// become the alpha.
TEST_F(Qv7TextureTest, BitmapsCopiedInAreDrawnAtEveryLevel)
{
  STexture texture(scene_, group_, "canvas", "", 64, 64);
  const Ogre::TexturePtr t = texture.getOgreTexturePointer();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->getNumMipmaps(), 6u);
  auto colourAt = [](int x, int y) {
    return std::array<uint8_t, 3>{uint8_t(x * 4), uint8_t(y * 4), uint8_t(255 - x - y)};
  };
  const Bitmap pattern(64, 64, 3, colourAt);
  texture.BlitTexture(&pattern.record);
  const std::vector<Rgba> pixels = drawn(t, 64);
  size_t wrong = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      const std::array<uint8_t, 3> c = colourAt(x, y);
      const Rgba want{c[0], c[1], c[2], 255};
      if (pixels[size_t(y * 64 + x)] != want && wrong++ < 3) ADD_FAILURE() << "pixel " << x << " " << y;
    }
  EXPECT_EQ(wrong, 0u);

  // 5 by 3: rows of 15 bytes padded to 16.
  const Bitmap padded = plain(5, 3, {30, 160, 90});
  ASSERT_EQ(padded.record.bytesPerLine, 16);
  texture.BlitTexture(&padded.record);
  qv7ExpectAll(drawn(t, 64), {30, 160, 90, 255});
  qv7ExpectAll(drawn(t, 1), {30, 160, 90, 255});

  const Bitmap plainBlue = plain(64, 64, {10, 20, 200});
  texture.BlitTexture(&plainBlue.record);
  qv7ExpectAll(drawn(t, 1), {10, 20, 200, 255});
  qv7ExpectAll(drawn(t, 8), {10, 20, 200, 255});

  const Bitmap colour = plain(16, 8, {200, 100, 50});
  const Bitmap alpha(16, 8, 1, [](int x, int) { return std::array<uint8_t, 3>{uint8_t(x < 8 ? 0 : 180), 0, 0}; });
  texture.BlitAlphaTexture(&colour.record, &alpha.record);
  const std::vector<Rgba> layered = drawn(t, 64);
  EXPECT_EQ(layered[size_t(10 * 64 + 5)], (Rgba{200, 100, 50, 0}));
  EXPECT_EQ(layered[size_t(10 * 64 + 60)], (Rgba{200, 100, 50, 180}));
}

// A reload by the renderer calls the wrapper, which writes its last bitmap
// back at every level; before any copy-in it leaves the texture as the
// renderer made it, loaded.
TEST_F(Qv7TextureTest, AReloadRestoresTheLastBitmapAtEveryLevel)
{
  STexture texture(scene_, group_, "reloaded", "", 64, 64);
  const Ogre::TexturePtr t = texture.getOgreTexturePointer();
  ASSERT_TRUE(t);
  t->reload();
  EXPECT_TRUE(t->isLoaded());
  EXPECT_EQ(t->getWidth(), 64u);

  const Bitmap first = plain(64, 64, {250, 0, 0});
  texture.BlitTexture(&first.record);
  const Bitmap last = plain(32, 32, {0, 120, 240});
  texture.BlitTexture(&last.record);
  t->unload();
  EXPECT_FALSE(t->isLoaded());
  t->load();
  ASSERT_TRUE(t->isLoaded());
  for (unsigned size : {64u, 8u, 1u}) {
    SCOPED_TRACE(size);
    qv7ExpectAll(drawn(t, size), {0, 120, 240, 255});
  }
}

// The end of an empty texture's wrapper unloads and removes its renderer
// texture, also when the scene removed it first; files and images stay.
TEST_F(Qv7TextureTest, DestructionRemovesOnlyTheEmptyTexturesItMade)
{
  auto* empty = new STexture(scene_, group_, "gone", "", 16, 16);
  ASSERT_TRUE(textures().resourceExists("gone", group_));
  const Ogre::TexturePtr kept = empty->getOgreTexturePointer();
  delete empty;
  EXPECT_FALSE(textures().resourceExists("gone", group_));
  EXPECT_FALSE(kept->isLoaded());

  auto* removed = new STexture(scene_, group_, "removed", "", 16, 16);
  textures().remove(removed->getOgreTexturePointer());
  delete removed;
  EXPECT_FALSE(textures().resourceExists("removed", group_));

  writeImage("green.png", "-size 4x4 xc:'#00ff00'");
  delete new STexture(scene_, group_, "file", "green.png", 0, 0);
  ASSERT_TRUE(textures().resourceExists("green.png", group_));
  EXPECT_TRUE(textures().getByName("green.png", group_)->isLoaded());
  Ogre::Image image(Ogre::PF_BYTE_RGBA, 2, 2);
  delete new STexture(scene_, group_, "image", image);
  EXPECT_TRUE(textures().resourceExists("image", group_));
  const Ogre::TexturePtr painted = textures().createManual("painted", group_, Ogre::TEX_TYPE_2D, 4, 4, 0,
                                                           Ogre::PF_A8B8G8R8);
  delete new STexture(scene_, group_, "painted", "", 4, 4);
  EXPECT_TRUE(textures().resourceExists("painted", group_));
}

// A material that showed a texture destroyed since draws without it, be
// it empty or a file: its unit no longer names the texture, which a draw
// would load again through a loader or a manager that is gone.
TEST_F(Qv7TextureTest, AMaterialShowingADestroyedTextureDrawsWithoutIt)
{
  writeImage("red.png", "-size 8x8 xc:'#ff0000'");
  const Bitmap red = plain(8, 8, {255, 0, 0});
  Ogre::SceneManager* manager = scene_->GetOgreScenePointer();
  for (const char* file : {"", "red.png"}) {
    SCOPED_TRACE(*file ? file : "empty");
    STexture* texture = scene_->CreateTexture(group_, "shown", file, 8, 8);
    ASSERT_TRUE(texture && texture->getOgreTexturePointer());
    if (!*file) texture->BlitTexture(&red.record);
    Ogre::MaterialPtr material = qv7ShowingMaterial("QV7/Test/showing", group_, texture->getOgreTexturePointer());
    qv7ExpectAll(qv7DrawMaterial(manager, group_, material, 8), {255, 0, 0, 255});
    scene_->DeleteTexture(texture);
    Ogre::TextureUnitState* unit = material->getTechnique(0)->getPass(0)->getTextureUnitState(0);
    EXPECT_FALSE(unit->_getTexturePtr());
    const std::vector<Rgba> after = qv7DrawMaterial(manager, group_, material, 8);
    EXPECT_NE(after[0], (Rgba{255, 0, 0, 255}));
    root().RemoveGeneratedMaterial(material.get());
    Ogre::MaterialManager::getSingleton().remove(material);
  }
}

}  // namespace
