// The entity package in a real kivo on Xvfb: a master with a 320 by 240
// buffer (its picking buffer off), a sphere of radius 1 at the origin and
// the camera "cam" at (0, 0, 5) looking at it with a vertical field of view
// of 45 degrees, shown by one viewport over the whole buffer. It reads and
// sets the sphere's sub-entities, materials, flags, levels and groups,
// paints it with a red material of a zip that Info-ZIP's zip made, hides it
// by visibility flags and by its minimum pixel size, and writes the buffer
// after each step; the test measures the pictures with ImageMagick against
// discs ImageMagick draws.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace fs = std::filesystem;

namespace {

// Emissive red alone: every lit pixel of the sphere is pure red.
const char* const kRed =
    "material QV7Red\n{\n  technique\n  {\n    pass\n    {\n      ambient 0 0 0\n      diffuse 0 0 0\n"
    "      emissive 1 0 0\n    }\n  }\n}\n";

// The viewport's background, as an engine colour and as ImageMagick's.
constexpr int kBackground = (51 << 23) | (102 << 15) | (153 << 7) | 0x7E;
const char* const kBackgroundRgb = "rgb(51,102,153)";

// "name = x" lines carry integers, texts or "nil"; "name: x" a float.
std::string master()
{
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof ball = QV7_OBJECT;;\n"
             "typeof prop = QV7_OBJECT;; typeof n = QV7_OBJECT;; typeof v = QV7_VIEWPORT;; typeof red = QV7_MATERIAL;;\n"
             "var frames = 0;;\n"
             "fun i(label, x) = _fooS strcat label strcat \" = \" if x == nil then \"nil\" else itoa x;;\n"
             "fun t(label, x) = _fooS strcat label strcat \" = \" if x == nil then \"nil\" else x;;\n"
             "fun f(label, x) = _fooS strcat label strcat \": \" if x == nil then \"nil\" else ftoa x;;\n"
             "fun yes(c, label) = _fooS if c then label else strcat \"not \" label;;\n"
             "fun shot(name) = _fooS strcat name\n"
             "  if (QV7BufferWriteContent b _getmodifypack strcat name \".png\") == nil then \" not written\"\n"
             "  else \" written\";;\n"
             "fun count(l) = if l == nil then 0 else let l -> [h r] in 1 + count r;;\n"
             "fun entities(z) =\n"
             "  i \"subs\" QV7EntityNumOfSubEntities ball;\n"
             "  i \"camsubs\" QV7EntityNumOfSubEntities cam;\n"
             "  i \"nilsubs\" QV7EntityNumOfSubEntities nil;\n"
             "  let QV7EntityGetMaterialByIndex ball 0 -> m0 in\n"
             "    yes m0 != nil && m0 == QV7SceneGetMaterial s nil \"BaseWhite\" \"material 0 is the scene's\";\n"
             "  yes (QV7EntityGetMaterialByIndex ball 1) == nil \"no material 1\";\n"
             "  yes (QV7EntityGetMaterialByIndex ball (-1)) == nil \"no material -1\";\n"
             "  let QV7EntityMaterialList ball -> l in (\n"
             "    i \"materials\" count l;\n"
             "    let l -> [h r] in yes h == QV7EntityGetMaterialByIndex ball 0 \"the list's material\");\n"
             "  i \"allflags\" QV7EntitySetVisibilityFlags ball nil;\n"
             "  i \"flags\" QV7EntityGetVisibilityFlags ball;\n"
             "  i \"clear3\" QV7EntitySetVisibilityFlagIndexEnable ball 3 2;\n"
             "  i \"bit3\" QV7EntityGetVisibilityFlagIndexEnable ball 3;\n"
             "  i \"flags3\" QV7EntityGetVisibilityFlags ball;\n"
             "  i \"clear33\" QV7EntitySetVisibilityFlagIndexEnable ball 33 0;\n"
             "  i \"bit1\" QV7EntityGetVisibilityFlagIndexEnable ball 1;\n"
             "  i \"flags33\" QV7EntityGetVisibilityFlags ball;\n"
             "  i \"again\" QV7EntitySetVisibilityFlags ball nil;\n"
             "  i \"lod\" QV7EntityGenerateLOD ball (-3);\n"
             "  i \"unlod\" QV7EntityGenerateLOD ball 0;\n"
             "  t \"group\" QV7EntityGetResourceGroup ball;\n"
             "  t \"propgroup\" QV7EntityGetResourceGroup prop;\n"
             "  yes (QV7EntityGetSkeleton ball) == nil \"no skeleton\";\n"
             "  i \"nodeflags\" QV7EntitySetVisibilityFlags n 1;\n"
             "  i \"setred\" QV7EntitySetMaterial ball red nil;;\n"
             "fun onPost(buf, u) =\n"
             "  set frames = frames + 1;\n"
             "  if frames == 3 then (\n"
             "    shot \"red\";\n"
             "    i \"flags2\" QV7EntitySetVisibilityFlags ball 2;\n"
             "    i \"mask1\" QV7ViewportSetVisibilityMask v 1; 0)\n"
             "  else if frames == 5 then (\n"
             "    shot \"masked\";\n"
             "    i \"unmask\" QV7ViewportSetVisibilityMask v nil;\n"
             "    i \"shown\" QV7EntitySetVisibilityFlags ball nil;\n"
             "    i \"minpixel\" QV7EntitySetMinPixelSize ball 1000.0;\n"
             "    f \"minsize\" QV7EntityGetMinPixelSize ball; 0)\n"
             "  else if frames == 7 then (\n"
             "    shot \"tiny\";\n"
             "    i \"nopixel\" QV7EntitySetMinPixelSize ball nil;\n"
             "    f \"nosize\" QV7EntityGetMinPixelSize ball; 0)\n"
             "  else if frames == 9 then (shot \"back\"; _closemachine; 0)\n"
             "  else 0;;\n"
             "fun main(port) =\n"
             "  let _CRwindow _channel nil 0 0 320 240 nil \"entities\" -> w in (\n"
             "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
             "    QV7BufferEnableAdvancedRayCast b 0;\n"
             "    set s = QV7SceneCreate _channel \"main\";\n"
             "    set ball = QV7SphereCreate s nil \"ball\" 1.0 64 64;\n"
             "    set n = QV7SceneNodeCreate s \"n\";\n"
             "    i \"props\" QV7GroupCreate s \"Props\";\n"
             "    i \"zip\" QV7AddResourceLocationZIP \"mainProps\" _checkpack \"props.zip\";\n"
             "    i \"load\" QV7SceneLoadResource s \"Props\" (tupleGet [\"red.material\"] 0 nil) QV7_RESOURCE_MATERIAL;\n"
             "    set red = QV7SceneGetMaterial s \"Props\" \"QV7Red\";\n"
             "    yes red != nil \"red\";\n"
             "    set prop = QV7SphereCreate s \"Props\" \"prop\" 0.5 8 8;\n"
             "    QV7ObjectSetPosition prop [0.0 0.0 50.0];\n"
             "    set cam = QV7CameraCreate s \"cam\";\n"
             "    i \"place\" QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
             "    i \"aim\" QV7CameraLookAt cam [0.0 0.0 0.0];\n"
             "    i \"fov\" QV7CameraSetFOVy cam 0.7853982;\n"
             "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
             "    i \"background\" QV7ViewportSetBackgroundColor v ") +
         std::to_string(kBackground) +
         ";\n"
         "    entities 0;\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// The number of the line "label: x" of the log; NaN when absent or nil.
double number(const std::string& log, const std::string& label)
{
  const std::string key = "\n" + label + ": ";
  const size_t at = log.find(key);
  if (at == std::string::npos) return NAN;
  const std::string word = log.substr(at + key.size(), log.find('\n', at + key.size()) - at - key.size());
  return word == "nil" ? NAN : std::stod(word);
}

int count(const std::string& text) { return static_cast<int>(std::lround(std::atof(text.c_str()))); }

// ImageMagick's pixel centres sit on integers: the renderer's centre of a
// W by H picture is at (W / 2 - 0.5, H / 2 - 0.5). A sphere of radius 1
// seen from 5 away under half an angle of pi / 8, over half a height of
// 120 pixels.
constexpr double kCx = 159.5, kCy = 119.5;
const double kRadius = 120 * std::tan(std::asin(0.2)) / std::tan(M_PI / 8);

// Pictures of the test compared with ImageMagick's drawings, in a
// directory of their own.
class Pictures {
 public:
  explicit Pictures(std::string dir) : dir_(std::move(dir)) { fs::create_directories(dir_); }
  // The background with a disc of that colour on the centre, or alone.
  std::string drawn(const std::string& disc)
  {
    const std::string out = next("drawn");
    std::ostringstream circle;
    circle << kCx << "," << kCy << " " << kCx + kRadius << "," << kCy;
    qv7Tool("convert -size 320x240 xc:'" + std::string(kBackgroundRgb) + "'" +
         (disc.empty() ? "" : " +antialias -fill '" + disc + "' -draw 'circle " + circle.str() + "'") + " '" + out +
         "'");
    return out;
  }
  // The pixels where the picture and the drawing differ by more than 2 %,
  // and those of them farther than 1.5 pixels from the disc's edge.
  std::pair<int, int> against(const std::string& picture, const std::string& drawing)
  {
    const std::string diff = next("diff"), ring = next("ring"), both = next("both");
    const int differ = count(qv7Tool("compare -metric AE -fuzz 2% '" + picture + "' '" + drawing + "' null:"));
    qv7Tool("compare -fuzz 2% '" + picture + "' '" + drawing +
         "' -compose src -highlight-color white -lowlight-color black '" + diff + "'");
    std::ostringstream outer, inner;
    outer << kCx << "," << kCy << " " << kCx + kRadius + 1.5 << "," << kCy;
    inner << kCx << "," << kCy << " " << kCx + kRadius - 1.5 << "," << kCy;
    qv7Tool("convert -size 320x240 xc:white +antialias -fill black -draw 'circle " + outer.str() +
         "' -fill white -draw 'circle " + inner.str() + "' '" + ring + "'");
    const int off = count(qv7Tool("convert '" + diff + "' '" + ring +
                               "' -compose multiply -composite -format '%[fx:mean*w*h]' info:"));
    return {differ, off};
  }

 private:
  std::string next(const std::string& kind) { return dir_ + "/" + kind + std::to_string(serial_++) + ".png"; }
  std::string dir_;
  int serial_ = 0;
};

TEST(Qv7EntityProcess, AScriptReadsAndSetsItsSpheresEntityAndSeesItRedAndHidden)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  fx.writeAppFile("src/red.material", kRed);
  int status = -1;
  TSrunCommand("cd '" + fx.appDir() + "' && zip -q -j props.zip src/red.material", &status);
  ASSERT_EQ(status, 0) << "zip";
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;

  // Flags: all 32 bits read back as -1, bit 3 cleared by an enable of 2,
  // index 33 naming bit 1. A plain node is no entity.
  EXPECT_TRUE(inOrder(log, {"props = 1\n", "zip = 1\n", "load = 1\n", "red\n", "place = 1\n", "subs = 1\n",
                            "camsubs = 0\n", "nilsubs = nil\n", "material 0 is the scene's\n", "no material 1\n",
                            "no material -1\n", "materials = 1\n", "the list's material\n", "allflags = 1\n",
                            "flags = -1\n", "clear3 = 1\n", "bit3 = 0\n", "flags3 = -9\n", "clear33 = 1\n",
                            "bit1 = 0\n", "flags33 = -11\n", "again = 1\n", "lod = 1\n", "unlod = 1\n",
                            "group = General\n", "propgroup = Props\n", "no skeleton\n", "Not an Entity type",
                            "nodeflags = nil\n", "setred = 1\n", "red written\n", "flags2 = 1\n", "mask1 = 1\n",
                            "masked written\n", "unmask = 1\n", "shown = 1\n", "minpixel = 1\n", "tiny written\n",
                            "nopixel = 1\n", "back written\n", "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("not available in this build"), std::string::npos) << log;
  EXPECT_EQ(number(log, "minsize"), 1000.0) << log;
  EXPECT_EQ(number(log, "nosize"), 0.0) << log;

#if !defined(__arm__)
  // Red: a red disc, wrong only along its edge. Flags 2 under a mask of 1,
  // and a minimum size of 1000 pixels for a sphere about 118 across: the
  // background alone. Without the minimum the red disc again.
  const std::string documents = fx.root() + "/home/Documents";
  Pictures pictures(fx.root() + "/measures");
  for (const char* name : {"red", "back"}) {
    SCOPED_TRACE(name);
    const std::string file = qv7FoundFile(documents, std::string(name) + ".png");
    ASSERT_NE(file, "");
    const auto [differ, off] = pictures.against(file, pictures.drawn("rgb(255,0,0)"));
    EXPECT_EQ(off, 0) << differ;
    EXPECT_LT(differ, 2 * M_PI * kRadius);
  }
  for (const char* name : {"masked", "tiny"}) {
    SCOPED_TRACE(name);
    const std::string file = qv7FoundFile(documents, std::string(name) + ".png");
    ASSERT_NE(file, "");
    EXPECT_EQ(qv7Tool("compare -metric AE -fuzz 2% '" + file + "' '" + pictures.drawn("") + "' null:"), "0");
  }
#endif
}

}  // namespace
