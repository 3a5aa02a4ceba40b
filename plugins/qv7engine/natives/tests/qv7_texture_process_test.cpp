// Textures in a real kivo on Xvfb: a master with a 64 by 64 buffer shows an
// unlit plane that fills it, facing the camera, and gives its material
// textures made from 2-D bitmaps and from a PNG file the test writes into
// the user's partition. The test reads the written pictures' pixels with
// ImageMagick and compares them with the colours the bitmaps and the file
// hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

using Rgb = Qv7Rgb;

const Rgb kBackground = {51, 102, 153};
// The quarters of the first bitmap and of the second, in the order top
// left, top right, bottom left, bottom right of the bitmap.
const Rgb kFirst[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
const Rgb kSecond[4] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {128, 64, 0}};
// The file's quarters, in the same order.
const Rgb kFile[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}};

// A 2-D fill colour: red in the low byte.
int64_t fillColour(const Rgb& c) { return c[0] | (c[1] << 8) | (int64_t{c[2]} << 16); }

// A script expression of a 64 by 64 bitmap painted in the four quarters.
std::string quarters(const Rgb (&c)[4])
{
  std::string s = "(paint";
  for (const Rgb& q : c) s += " " + std::to_string(fillColour(q));
  return s + ")";
}

std::string master()
{
  return "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof plane = QV7_OBJECT;;\n"
         "typeof v = QV7_VIEWPORT;; typeof mat = QV7_MATERIAL;; typeof tex = QV7_TEXTURE;;\n"
         "var frames = 0;;\n"
         QV7_MASTER_HELPERS
         // A 32 by 32 square of one colour copied into a 64 by 64 bitmap at
         // (x, y): the 2-D plug-in fills whole bitmaps.
         "fun square(dst, x, y, colour) =\n"
         "  let _FILLbitmap _CRbitmap _channel 32 32 colour -> q in\n"
         "  (_CPbitmap24 dst x y q 0 0 32 32 nil; _DSbitmap q; 0);;\n"
         "fun paint(a, b2, c, d) =\n"
         "  let _CRbitmap _channel 64 64 -> bmp in (\n"
         "    square bmp 0 0 a; square bmp 32 0 b2; square bmp 0 32 c; square bmp 32 32 d;\n"
         "    bmp);;\n"
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then (\n"
         "    shot \"first\";\n"
         "    i \"second blit\" QV7TextureBlit tex " +
         quarters(kSecond) +
         "; 0)\n"
         "  else if frames == 5 then (\n"
         "    shot \"second\";\n"
         "    let QV7TextureCreate s \"file\" _checkpack \"pic.png\" nil 0 0 -> f in (\n"
         "      yes f != nil \"file texture made\";\n"
         "      t \"file name\" QV7TextureGetName f;\n"
         "      yes (QV7TextureCreate s \"lost\" _WtoP _getmodifypack \"lost.png\" nil 0 0) == nil \"missing file refused\";\n"
         "      yes (QV7TextureCreate s \"empty\" nil nil 0 64) == nil \"no size refused\";\n"
         "      i \"file set\" QV7MaterialSetTexture mat f 0 0 nil); 0)\n"
         "  else if frames == 7 then (\n"
         "    shot \"file\";\n"
         "    yes (QV7TextureCreate s \"t\" nil nil 32 32) == nil \"taken name refused\";\n"
         "    i \"back\" QV7MaterialSetTexture mat tex 0 0 nil;\n"
         "    i \"blended\" QV7MaterialSetPassSceneBlending mat 0 0 QV7_SCENE_BLEND_FACTOR_SOURCE_ALPHA\n"
         "      QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_ALPHA nil nil;\n"
         // A 16 by 8 red layer whose alpha is 0 on its left half and 255 on
         // its right, blitted into the 64 by 64 texture.
         "    let _FILLbitmap8 _CRbitmap8 _channel 16 8 255 -> alpha in (\n"
         "      _CPbitmap8 alpha 0 0 (_FILLbitmap8 _CRbitmap8 _channel 8 8 0) 0 0 8 8 nil;\n"
         "      i \"alpha blit\" QV7TextureBlitAlpha tex _CRalphaBitmap _channel\n"
         "        (_FILLbitmap _CRbitmap _channel 16 8 255) alpha nil nil); 0)\n"
         "  else if frames == 9 then (\n"
         "    shot \"alpha\";\n"
         "    yes tex == QV7GetSceneTexture s nil \"t\" \"found\";\n"
         "    yes (QV7GetSceneTexture s nil \"t\") == (QV7GetSceneTexture s nil \"t\") \"found once\";\n"
         "    yes tex == QV7MaterialGetTexture mat 0 0 0 \"the material's\";\n"
         "    i \"destroyed\" QV7TextureDestroy tex;\n"
         "    yes (QV7TextureGetName tex) == nil \"no name\";\n"
         "    yes (QV7TextureBlit tex _CRbitmap _channel 4 4) == nil \"no blit\";\n"
         "    _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 64 64 nil \"textures\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 64 64;\n"
         "    QV7BufferEnableAdvancedRayCast b 0;\n"
         "    set s = QV7SceneCreate _channel \"s\";\n"
         "    set plane = QV7PlaneCreate s nil \"plane\" [20.0 20.0] nil nil;\n"
         "    QV7ObjectSetOrientation plane [0.70710677 0.0 0.0 0.70710677];\n"
         "    set mat = QV7MaterialCreate s \"m\" nil;\n"
         "    i \"unlit\" QV7MaterialIsLighting mat 0;\n"
         "    set tex = QV7TextureCreate s \"t\" nil nil 64 64;\n"
         "    yes tex != nil \"made\";\n"
         "    t \"name\" QV7TextureGetName tex;\n"
         "    i \"blit\" QV7TextureBlit tex " +
         quarters(kFirst) +
         ";\n"
         "    i \"set\" QV7MaterialSetTexture mat tex 0 0 nil;\n"
         "    i \"shown\" QV7EntitySetMaterial plane mat nil;\n"
         "    set cam = QV7CameraCreate s \"cam\";\n"
         "    QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
         "    QV7CameraLookAt cam [0.0 0.0 0.0];\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    QV7ViewportSetBackgroundColor v (" +
         std::to_string(qv7EngineColour(kBackground)) +
         ");\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

void expectNear(const Rgb& got, const Rgb& want, const std::string& what) { qv7ExpectNear(got, want, 4, what); }

// The centre squares of the picture's quarters, as the bitmap's quarters
// show on the plane: the plane faces the camera turned by half a turn about
// its normal, so the bitmap's top left lands at the picture's bottom right.
[[maybe_unused]] void expectQuarters(const std::string& picture, const Rgb (&c)[4], const std::string& what)
{
  const int at[4][2] = {{40, 40}, {8, 40}, {40, 8}, {8, 8}};
  for (int q = 0; q < 4; q++)
    expectNear(qv7MeanColour(picture, at[q][0], at[q][1], 16), c[q], what + " quarter " + std::to_string(q));
}

TEST(Qv7TextureProcess, PicturesShowTheBitmapsTheFileAndTheAlphaLayer)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  const std::string documents = fx.root() + "/home/Documents";
  std::filesystem::create_directories(documents);
  // The file's quarters, drawn by ImageMagick in the bitmap's order.
  auto rgb = [](const Rgb& c) {
    return "'rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")'";
  };
  const std::string made = qv7Tool("convert -size 32x32 xc:" + rgb(kFile[0]) + " xc:" + rgb(kFile[1]) +
                                   " +append \\( -size 32x32 xc:" + rgb(kFile[2]) + " xc:" + rgb(kFile[3]) +
                                   " +append \\) -append '" + documents + "/pic.png'");
  ASSERT_TRUE(std::filesystem::exists(documents + "/pic.png")) << made;

  // OGRE 1.12's STBI codec frees the images stb decoded with malloc with
  // delete[]: the sanitizer would stop at the file's load.
  const char* asan = std::getenv("ASAN_OPTIONS");
  fx.setEnvironment("ASAN_OPTIONS", std::string(asan ? asan : "") + ":alloc_dealloc_mismatch=0");
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"unlit = 1\n", "made\n", "name = t\n", "blit = 1\n", "set = 1\n", "shown = 1\n",
                            "first written\n", "second blit = 1\n", "second written\n", "file texture made\n",
                            "file name = file\n", "QV7TextureCreate : Texture creation failed ! > lost",
                            "missing file refused\n", "QV7TextureCreate : Texture creation failed ! bad texture size\n",
                            "no size refused\n", "file set = 1\n", "file written\n",
                            "QV7TextureCreate : Texture creation failed ! > t", "taken name refused\n", "back = 1\n",
                            "blended = 1\n", "alpha blit = 1\n", "alpha written\n", "found\n", "found once\n",
                            "the material's\n", "destroyed = 1\n", "no name\n", "texture==NULL\n", "no blit\n",
                            "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("not available in this build"), std::string::npos) << log;
  // The renderer loads the partition's file under its path there.
  EXPECT_NE(log.find("Texture 'pic.png': Loading"), std::string::npos) << log;

#if !defined(__arm__)
  struct Shot {
    const char* name;
    const Rgb (&colours)[4];
  } shots[] = {{"first", kFirst}, {"second", kSecond}, {"file", kFile}};
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    const std::string file = qv7FoundFile(documents, std::string(shot.name) + ".png");
    ASSERT_NE(file, "");
    expectQuarters(file, shot.colours, shot.name);
  }
  // The red layer covers the whole texture; where its alpha is 0 (the
  // bitmap's left half, the picture's right half) the background shows.
  // Scaled up from 16 texels, the alpha's edge is soft across the middle.
  const std::string alpha = qv7FoundFile(documents, "alpha.png");
  ASSERT_NE(alpha, "");
  expectNear(qv7MeanColour(alpha, 50, 24, 12), kBackground, "transparent half");
  expectNear(qv7MeanColour(alpha, 2, 24, 12), Rgb{255, 0, 0}, "opaque half");
#endif
}

}  // namespace
