// The stereo natives in process on Xvfb: what each hands to the buffer's
// stereo manager and reads back from it, the guard of those that may not
// run inside a render callback, and nil or dead buffers.
#include <cmath>

#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"

namespace {

using QV7::StereoManager;
using QV7::SWindow;

// Each test starts with one new buffer, its window and the window's stereo manager. Natives are
// driven through call() or a script, and the effect is mostly read straight from stereo_, so a
// setter is checked without relying on the matching getter native.
class Qv7StereoTest : public Qv7BufferTest {
 protected:
  // The base class is set up before create() is used. A failed ASSERT here makes gtest skip the
  // test body, so no test runs with the null window_ and stereo_ below.
  void SetUp() override
  {
    Qv7BufferTest::SetUp();
    buffer_ = create();
    ASSERT_NE(buffer_, NIL);
    window_ = windowOf(buffer_);
    stereo_ = window_->GetStereoManager();
  }
  // Runs main's body over `_buf`; what it kept with _keepI.
  std::vector<int32_t> kept(const std::string& body)
  {
    // Emptied first, so the returned list holds just this body's values, in the order of its
    // _keepI calls. The program itself ends in 0, which tells a script that failed from a native
    // that answered nil.
    keptI().clear();
    EXPECT_EQ(run("fun main() = " + body + "; 0;;"), "0") << body;
    return keptI();
  }
  // Joins four row texts into the script text of a matrix. A row is pasted in as it stands, so
  // "nil" may be passed for one to build a matrix with a missing row.
  static std::string m4(const std::string& r0, const std::string& r1, const std::string& r2, const std::string& r3)
  {
    return "[" + r0 + " " + r1 + " " + r2 + " " + r3 + "]";
  }
  // The script's value for the buffer, passed as the first argument of each native. The two
  // pointers after it are borrowed from the buffer and are not deleted here.
  int32_t buffer_ = NIL;
  SWindow* window_ = nullptr;
  StereoManager* stereo_ = nullptr;
};

// Sixteen different values in reading order, so a swapped row, a transposed matrix or a shifted
// element shows up in a comparison.
const std::string kRow1 = "[1.0 2.0 3.0 4.0]", kRow2 = "[5.0 6.0 7.0 8.0]", kRow3 = "[9.0 10.0 11.0 12.0]",
                  kRow4 = "[13.0 14.0 15.0 16.0]";
// The same matrix as m4(kRow1, kRow2, kRow3, kRow4), as Ogre's constructor takes its elements row
// by row.
const Ogre::Matrix4 kCounting(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);

TEST_F(Qv7StereoTest, ModesFloatsAndFlagsReadBackWithTheirDefaults)
{
  // A mode above 15 and nil read as 0.
  EXPECT_EQ(call("QV7BufferSetStereoMode", {buffer_, ITOO(16)}), ITOO(1));
  EXPECT_EQ(call("QV7BufferGetStereoMode", {buffer_}), ITOO(0));
  EXPECT_EQ(call("QV7BufferSetStereoMode", {buffer_, ITOO(6)}), ITOO(1));
  EXPECT_EQ(call("QV7BufferGetStereoMode", {buffer_}), ITOO(6));
  EXPECT_EQ(stereo_->GetStereoMode(), 6);
  // Sent while the mode is 6, so the 0 read back next has to come from the nil and can't be a
  // leftover.
  EXPECT_EQ(call("QV7BufferSetStereoMode", {buffer_, NIL}), ITOO(1));
  EXPECT_EQ(call("QV7BufferGetStereoMode", {buffer_}), ITOO(0));

  // The field of view: nil is 1.0, 0.0 stays 0 and turns the override off.
  EXPECT_EQ(call("QV7BufferSetStereoFOVy", {buffer_, NIL}), ITOO(1));
  EXPECT_FLOAT_EQ(stereo_->GetStereoFOVy().valueRadians(), 1.0f);
  // Here nil switches the override on with 1.0, unlike the three float natives below, where nil
  // stores 0.
  EXPECT_TRUE(stereo_->GetStereoFOVyOn());
  EXPECT_EQ(call("QV7BufferSetStereoFOVy", {buffer_, FTOO(0.0f)}), ITOO(1));
  EXPECT_FLOAT_EQ(stereo_->GetStereoFOVy().valueRadians(), 0.0f);
  EXPECT_FALSE(stereo_->GetStereoFOVyOn());
  EXPECT_EQ(call("QV7BufferSetStereoFOVy", {buffer_, FTOO(NAN)}), ITOO(1));
  // A NaN compares unequal to everything, so this also fails if the NaN itself had been stored.
  EXPECT_FLOAT_EQ(stereo_->GetStereoFOVy().valueRadians(), 0.0f);

  // Eye spacing, centre offset and aspect ratio: nil or NaN store 0.
  struct FloatCase {
    const char* native;
    // A pointer to the manager's const getter, called as (stereo_->*c.get)(), so one loop can
    // serve three natives.
    float (StereoManager::*get)() const;
  };
  // Each native goes through 0.25, nil, 0.5 and NaN. A usable value comes before each unusable
  // one, so a 0 read afterwards is a stored 0 and not the previous state.
  for (const FloatCase& c :
       {FloatCase{"QV7BufferSetStereoEyeSpacing", &StereoManager::GetEyesSpacing},
        FloatCase{"QV7BufferSetStereoProjectionCenterOffset", &StereoManager::GetStereoProjectionOffset},
        FloatCase{"QV7BufferSetStereoAspectRatio", &StereoManager::GetStereoAspectRatio}}) {
    EXPECT_EQ(call(c.native, {buffer_, FTOO(0.25f)}), ITOO(1)) << c.native;
    EXPECT_FLOAT_EQ((stereo_->*c.get)(), 0.25f) << c.native;
    EXPECT_EQ(call(c.native, {buffer_, NIL}), ITOO(1)) << c.native;
    EXPECT_FLOAT_EQ((stereo_->*c.get)(), 0.0f) << c.native;
    // Without this step the value would still be 0 from the nil call, and the NaN check would pass
    // even if the NaN were ignored.
    EXPECT_EQ(call(c.native, {buffer_, FTOO(0.5f)}), ITOO(1));
    EXPECT_EQ(call(c.native, {buffer_, FTOO(NAN)}), ITOO(1)) << c.native;
    EXPECT_FLOAT_EQ((stereo_->*c.get)(), 0.0f) << c.native;
  }
  EXPECT_EQ(call("QV7BufferSetStereoEyeSpacing", {buffer_, FTOO(0.065f)}), ITOO(1));
  // The only one of these floats also read through its getter native. The answer is a tagged word,
  // which OTOF turns back into a float.
  EXPECT_FLOAT_EQ(OTOF(call("QV7BufferGetStereoEyeSpacing", {buffer_})), 0.065f);

  // Rotate view: a boolean, read back as 1 or 0.
  EXPECT_EQ(call("QV7BufferSetStereoRotateView", {buffer_, ITOO(1)}), ITOO(1));
  EXPECT_EQ(call("QV7BufferGetStereoRotateView", {buffer_}), ITOO(1));
  EXPECT_EQ(call("QV7BufferSetStereoRotateView", {buffer_, ITOO(0)}), ITOO(1));
  EXPECT_EQ(call("QV7BufferGetStereoRotateView", {buffer_}), ITOO(0));
  // Any non-zero integer is tried here by way of 3: it must count as true and not be compared with
  // 1.
  EXPECT_EQ(call("QV7BufferSetStereoRotateView", {buffer_, ITOO(3)}), ITOO(1));
  EXPECT_TRUE(stereo_->GetRotateView());
}

TEST_F(Qv7StereoTest, CorrectionsAreOffForNilAndOnWithTheirFourFloats)
{
  // The getter does two things: it returns whether the correction is on, and it writes the four
  // floats to its reference argument.
  struct Case {
    const char* native;
    bool (StereoManager::*get)(Ogre::Vector4&) const;
  };
  for (const Case& c : {Case{"QV7BufferSetStereoDistortion", &StereoManager::GetStereoDistortion},
                        Case{"QV7BufferSetStereoChromAbCorrection", &StereoManager::GetStereoChromaticAbCorrection}}) {
    Ogre::Vector4 v;
    // call() takes ready machine words, so a tuple argument is written as script text and goes
    // through kept() instead.
    EXPECT_EQ(kept(std::string("_keepI ") + c.native + " _buf [1.5 2.5 3.5 4.5]"), std::vector<int32_t>{ITOO(1)});
    EXPECT_TRUE((stereo_->*c.get)(v)) << c.native;
    // The four values are exact in binary floating point, so plain equality is enough.
    EXPECT_EQ(v, Ogre::Vector4(1.5f, 2.5f, 3.5f, 4.5f)) << c.native;
    EXPECT_EQ(call(c.native, {buffer_, NIL}), ITOO(1));
    EXPECT_FALSE((stereo_->*c.get)(v)) << c.native;
    // v still holds 1.5 to 4.5 from the check above, so the getter has to overwrite it with zeros
    // even when it returns false.
    EXPECT_EQ(v, Ogre::Vector4::ZERO) << c.native;
  }
}

TEST_F(Qv7StereoTest, TheCustomProjectionTimeWarpAndUvParameters)
{
  // The two texts are easy to tell apart element by element, which lets the checks below see which
  // argument ended up where.
  const std::string counting = m4(kRow1, kRow2, kRow3, kRow4);
  const std::string identity =
      m4("[1.0 0.0 0.0 0.0]", "[0.0 1.0 0.0 0.0]", "[0.0 0.0 1.0 0.0]", "[0.0 0.0 0.0 1.0]");
  // Both set: read back row by row.
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoProjectionMatrix _buf " + counting + " " + identity + " 1"),
            std::vector<int32_t>{ITOO(1)});
  EXPECT_EQ(call("QV7BufferGetStereoCustomProjection", {buffer_}), ITOO(1));
  bool on = false;
  Ogre::Matrix4 left, right;
  // Fills all three arguments: the switch, then the first and the second matrix given to the
  // native.
  stereo_->GetCustomProjectonMatrices(on, left, right);
  EXPECT_TRUE(on);
  EXPECT_EQ(left, kCounting);
  EXPECT_EQ(right, Ogre::Matrix4::IDENTITY);
  // Takes the second row of the first matrix. Rows give [5 6 7 8]; a matrix handed back by columns
  // would give [2 6 10 14]. ftoi makes the result print as integers.
  EXPECT_EQ(run("fun main() = let QV7BufferGetStereoProjectionMatrix _buf -> [a b] in let a -> [r0 r1 r2 r3] in\n"
                "  let r1 -> [x y z w] in [ftoi x ftoi y ftoi z ftoi w];;"),
            "[5 6 7 8]");
  // A nil row in the second matrix: nil, the pair kept.
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoProjectionMatrix _buf " + identity + " " +
                 m4(kRow1, kRow2, "nil", kRow4) + " 1"),
            std::vector<int32_t>{NIL});
  stereo_->GetCustomProjectonMatrices(on, left, right);
  EXPECT_TRUE(on);
  // The refused call had the identity as its first matrix. If it were stored before the nil row of
  // the second was found, left would be the identity here.
  EXPECT_EQ(left, kCounting);
  // Enable 0 with two valid matrices: off, two identities.
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoProjectionMatrix _buf " + counting + " " + counting + " 0"),
            std::vector<int32_t>{ITOO(1)});
  EXPECT_EQ(call("QV7BufferGetStereoCustomProjection", {buffer_}), ITOO(0));
  // Reads three elements of the first matrix's top row and two of the second's bottom row.
  // Identities give 1 0 0 and 0 1; the counting matrices that were passed would give 1 2 4 and 15
  // 16.
  EXPECT_EQ(run("fun main() = let QV7BufferGetStereoProjectionMatrix _buf -> [a b] in\n"
                "  let a -> [r0 r1 r2 r3] in let b -> [s0 s1 s2 s3] in let r0 -> [x0 y0 z0 w0] in\n"
                "  let s3 -> [x3 y3 z3 w3] in [ftoi x0 ftoi y0 ftoi w0 ftoi z3 ftoi w3];;"),
            "[1 0 0 0 1]");
  stereo_->GetCustomProjectonMatrices(on, left, right);
  EXPECT_EQ(left, Ogre::Matrix4::IDENTITY);
  EXPECT_EQ(right, Ogre::Matrix4::IDENTITY);
  // A nil matrix switches off too.
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoProjectionMatrix _buf " + counting + " " + counting + " 1"),
            std::vector<int32_t>{ITOO(1)});
  // The call before switched the projection on, so there is something to switch off. A whole nil
  // matrix is accepted and answers 1, while a nil row inside a matrix answers nil and changes
  // nothing.
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoProjectionMatrix _buf nil " + counting + " 1"),
            std::vector<int32_t>{ITOO(1)});
  EXPECT_EQ(call("QV7BufferGetStereoCustomProjection", {buffer_}), ITOO(0));

  // Time-warp: a nil matrix or row sets nothing (four identities).
  const std::vector<Ogre::Matrix4> identities(4, Ogre::Matrix4::IDENTITY);
  // In the second call the nil is the very last of sixteen rows. The fifteen valid ones before it
  // must not leave any trace in the manager.
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoTimeWarpMatrix _buf " + counting + " nil " + counting + " " + counting +
                 "; _keepI QV7BufferSetStereoTimeWarpMatrix _buf " + counting + " " + counting + " " + counting +
                 " " + m4(kRow1, kRow2, kRow3, "nil")),
            (std::vector<int32_t>{NIL, NIL}));
  EXPECT_EQ(stereo_->GetTimeWarpMatrix(), identities);
  // Identity and counting alternate, so matrices stored in the wrong order are noticed.
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoTimeWarpMatrix _buf " + identity + " " + counting + " " + identity + " " +
                 counting),
            std::vector<int32_t>{ITOO(1)});
  EXPECT_EQ(stereo_->GetTimeWarpMatrix(),
            (std::vector<Ogre::Matrix4>{Ogre::Matrix4::IDENTITY, kCounting, Ogre::Matrix4::IDENTITY, kCounting}));

  // UV parameters: a nil pair sets nothing; else the four in order.
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoMeshUvParams _buf [1.0 2.0] [3.0 4.0] nil [7.0 8.0]"),
            std::vector<int32_t>{NIL});
  // These are the values from before the call: the valid pairs [1.0 2.0] and [3.0 4.0] in front of
  // the nil were not stored either.
  EXPECT_EQ(stereo_->GetStereoMeshUVConfig(), (std::vector<Ogre::Vector2>{{1, 1}, {0, 0}, {1, 1}, {0, 0}}));
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoMeshUvParams _buf [1.0 2.0] [3.0 4.0] [5.0 6.0] [7.0 8.0]"),
            std::vector<int32_t>{ITOO(1)});
  EXPECT_EQ(stereo_->GetStereoMeshUVConfig(),
            (std::vector<Ogre::Vector2>{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
}

TEST_F(Qv7StereoTest, TextureSizesTheStereoWindowAndTheReadOnlyAnswers)
{
  // Rendering a frame clears the window's size mark, which the checks below need as their starting
  // point.
  EXPECT_EQ(frame(), 1);
  EXPECT_FALSE(window_->GetSizeDirty());
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoMeshTextureSize _buf nil [3 4]; "
                 "_keepI QV7BufferSetStereoMeshTextureSize _buf [1 2] nil"),
            (std::vector<int32_t>{NIL, NIL}));
  // A nil pair is turned down before the window is marked, in contrast to the too small sizes
  // further down.
  EXPECT_FALSE(window_->GetSizeDirty());
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoMeshTextureSize _buf [640 480] [800 600]"), std::vector<int32_t>{ITOO(1)});
  // The first script pair comes back as the first pair, each as width and height in the order
  // given.
  EXPECT_EQ(stereo_->GetStereoMeshRttSize(), std::make_pair(std::make_pair(640, 480), std::make_pair(800, 600)));
  EXPECT_TRUE(window_->GetSizeDirty());
  // A component below 1 keeps the sizes; the window is marked all the same.
  for (const char* sizes : {"[0 1] [2 2]", "[1 1] [2 (0 - 2)]"}) {
    // Clears the mark left by the previous size call; otherwise the check at the end of the loop
    // would hold whatever this call did.
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(kept(std::string("_keepI QV7BufferSetStereoMeshTextureSize _buf ") + sizes),
              std::vector<int32_t>{ITOO(1)});
    // Both pairs are kept or replaced together: in the second case [1 1] is valid, yet it isn't
    // stored because of the -2 in the other pair.
    EXPECT_EQ(stereo_->GetStereoMeshRttSize(), std::make_pair(std::make_pair(640, 480), std::make_pair(800, 600)));
    EXPECT_TRUE(window_->GetSizeDirty()) << sizes;
  }

  // The stereo window: nil position and size are (0, 0) and 1280 by 1024.
  std::pair<int, int> position, size;
  // Starts at a value the native isn't given, so the 2 below must have been written by the getter.
  int monitor = -1;
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoWindow _buf nil nil 2 1"), std::vector<int32_t>{ITOO(1)});
  EXPECT_TRUE(stereo_->GetStereoWindow(position, size, monitor));
  // Fatal on null, as the next two lines dereference the window.
  ASSERT_NE(stereo_->GetStereoRenderWindow(), nullptr);
  EXPECT_EQ(stereo_->GetStereoRenderWindow()->getWidth(), 1280u);
  EXPECT_EQ(stereo_->GetStereoRenderWindow()->getHeight(), 1024u);
  EXPECT_EQ(position, std::make_pair(0, 0));
  EXPECT_EQ(size, std::make_pair(1280, 1024));
  EXPECT_EQ(monitor, 2);
  // A nil as the last argument counts as off. The position and size are still stored, though the
  // render window is gone afterwards.
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoWindow _buf [10 20] [300 200] 0 nil"), std::vector<int32_t>{ITOO(1)});
  EXPECT_FALSE(stereo_->GetStereoWindow(position, size, monitor));
  EXPECT_EQ(stereo_->GetStereoRenderWindow(), nullptr);
  EXPECT_EQ(position, std::make_pair(10, 20));
  EXPECT_EQ(size, std::make_pair(300, 200));

  // No eye textures: two ObjPtr holding 0, and 0 on OpenGL ES.
  const int32_t textures = call("QV7BufferGetStereoTextures", {buffer_});
  // The word must be a reference before OTOP may turn it into a heap pointer, hence the fatal
  // checks here and in the loop.
  ASSERT_TRUE(ISREF(textures));
  ASSERT_EQ(MMsize(&m, OTOP(textures)), 3);
  for (int i = 0; i < 2; i++) {
    // Each ObjPtr is a block of one value, which in turn refers to a raw block holding the 64-bit
    // id.
    const int32_t objPtr = MMfetch(&m, OTOP(textures), i);
    ASSERT_TRUE(ISREF(objPtr));
    EXPECT_EQ(MMtype(&m, OTOP(objPtr)), MM_VALUES);
    EXPECT_EQ(MMsize(&m, OTOP(objPtr)), 1);
    const int32_t raw = MMfetch(&m, OTOP(objPtr), 0);
    ASSERT_TRUE(ISREF(raw));
    EXPECT_EQ(MMtype(&m, OTOP(raw)), MM_RAW);
    // Set to 1 so that the 0 expected below can only come from the copied bytes.
    uint64_t id = 1;
    memcpy(&id, MMstart(&m, OTOP(raw)), sizeof id);
    EXPECT_EQ(id, 0u);
  }
  EXPECT_EQ(MMfetch(&m, OTOP(textures), 2), ITOO(0));
  EXPECT_EQ(run("fun main() = QV7BufferGetStereoViewportSize _buf;;"), "[[0 0] [0 0]]");
  // Both vision natives answer nil even for a live buffer and usable arguments.
  EXPECT_EQ(call("QV7BufferSetStereoVision", {buffer_, ITOO(1), FTOO(1.0f), FTOO(2.0f)}), NIL);
  EXPECT_EQ(call("QV7BufferGetStereoVisionProperties", {buffer_}), NIL);
}

// The vertices' first attribute source: positions and colours.
std::vector<float> positionsOf(const Ogre::MeshPtr& mesh, std::vector<uint32_t>& colours)
{
  const Ogre::VertexData* data = mesh->sharedVertexData;
  // Each vertex takes 16 bytes: three floats of 4 bytes for the position, then 4 bytes of colour.
  // Changing the layout of buffer 0 means changing this stride and the offsets below.
  std::vector<unsigned char> bytes(16 * data->vertexCount);
  data->vertexBufferBinding->getBuffer(0)->readData(0, bytes.size(), bytes.data());
  std::vector<float> out;
  colours.clear();
  for (size_t i = 0; i < data->vertexCount; i++) {
    float p[3];
    uint32_t c;
    // Vertex 1, for example, has its position at bytes 16 to 27 and its colour at 28 to 31. memcpy
    // avoids reading floats through a byte pointer.
    memcpy(p, &bytes[16 * i], 12);
    memcpy(&c, &bytes[16 * i + 12], 4);
    out.insert(out.end(), p, p + 3);
    colours.push_back(c);
  }
  return out;
}

TEST_F(Qv7StereoTest, MeshesSkipNilElementsAndRefuseIndicesOutsideTheirVertices)
{
  // Left: a nil vertex, a vertex without position, and the indices nil
  // and -1 are left out; a nil texture coordinate too. Two vertices are
  // left: the index 2 is outside them.
  const std::string vertices =
      "([[1.0 2.0 3.0] ([0.5 0.5] :: nil :: [0.25 0.75] :: nil) 0.25 0.5] :: nil :: "
      "[nil ([1.0 1.0] :: nil) 0.3 0.4] :: [[4.0 5.0 6.0] nil 0.5 0.75] :: nil)";
  // Indices count the vertices that are left, not the list's elements. The list has four elements,
  // so 2 would be inside it, but just vertices 0 and 1 remain.
  const std::string outside = "[" + vertices + " (0 :: nil :: 1 :: (0 - 1) :: 2 :: nil)]";
  // Without nil and -1 the index list becomes 0, 1, 1, where 1 is the vertex at (4, 5, 6), the
  // fourth element of the list.
  const std::string left = "[" + vertices + " (0 :: nil :: 1 :: (0 - 1) :: 1 :: nil)]";
  const std::string right = "[([[7.0 8.0 9.0] nil 1.0 2.0] :: nil) (0 :: 0 :: 0 :: nil)]";
  // Both meshes are needed: with either one nil the native answers nil.
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoMeshes _buf " + left + " nil; _keepI QV7BufferSetStereoMeshes _buf nil " +
                 right),
            (std::vector<int32_t>{NIL, NIL}));
  EXPECT_FALSE(stereo_->GetStereoMeshLeft());
  // Drops the lines logged so far, so the next seen() returns what the refused mesh logs.
  seen();
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoMeshes _buf " + outside + " " + right), std::vector<int32_t>{NIL});
  EXPECT_TRUE(saw(seen(), {2, "QV7BufferSetStereoMeshes : Could not craete mesh > index 2 outside the 2 vertices"}));
  EXPECT_FALSE(stereo_->GetStereoMeshLeft());
  // The right mesh was valid, but it isn't stored once the left one has been refused.
  EXPECT_FALSE(stereo_->GetStereoMeshRight());

  EXPECT_EQ(kept("_keepI QV7BufferSetStereoMeshes _buf " + left + " " + right), std::vector<int32_t>{ITOO(1)});
  const Ogre::MeshPtr l = stereo_->GetStereoMeshLeft();
  ASSERT_TRUE(l);
  ASSERT_EQ(l->sharedVertexData->vertexCount, 2u);
  // Filled by positionsOf. Each factor is scaled to 255 and rounded, with red in the lowest byte:
  // 0.25 gives 0x40 and 0.5 gives 0x80, so the first vertex is 0xFFFF8040. For the second, 0.5 and
  // 0.75 give 0x80 and 0xBF.
  std::vector<uint32_t> colours;
  EXPECT_EQ(positionsOf(l, colours), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  // Red the vignette, green the time-warp factor, blue and alpha full.
  EXPECT_EQ(colours, (std::vector<uint32_t>{0xFFFF8040u, 0xFFFFBF80u}));
  // Two pairs for the first vertex: the second's missing pairs read (0, 0).
  ASSERT_EQ(l->sharedVertexData->vertexBufferBinding->getBuffer(1)->getVertexSize(), 16u);
  // Two vertices with two pairs of two floats each. The nil between the first vertex's pairs is
  // skipped and doesn't take up a pair.
  float uvs[8];
  l->sharedVertexData->vertexBufferBinding->getBuffer(1)->readData(0, sizeof uvs, uvs);
  EXPECT_EQ(std::vector<float>(uvs, uvs + 8), (std::vector<float>{0.5f, 0.5f, 0.25f, 0.75f, 0, 0, 0, 0}));
  ASSERT_EQ(l->getNumSubMeshes(), 1u);
  const Ogre::IndexData* indices = l->getSubMesh(0)->indexData;
  ASSERT_EQ(indices->indexCount, 3u);
  // The width matters for the read below, which copies the indices as uint32_t.
  EXPECT_EQ(indices->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_32BIT);
  uint32_t read[3];
  indices->indexBuffer->readData(0, sizeof read, read);
  EXPECT_EQ(std::vector<uint32_t>(read, read + 3), (std::vector<uint32_t>{0, 1, 1}));
  // Meshes given in mode 0 still name the mesh materials.
  EXPECT_EQ(l->getSubMesh(0)->getMaterialName(), "Stereo/Oculus/Left");
  // Ogre doesn't cull an object with infinite bounds, so the mesh is drawn wherever the camera
  // looks.
  EXPECT_TRUE(l->getBounds().isInfinite());
  EXPECT_FLOAT_EQ(l->getBoundingSphereRadius(), 100000.0f);
  const Ogre::MeshPtr r = stereo_->GetStereoMeshRight();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->getSubMesh(0)->getMaterialName(), "Stereo/Oculus/Right");
  // Its one vertex has no texture coordinates, so there is no second buffer as on the left, just
  // positions and colours.
  EXPECT_EQ(r->sharedVertexData->vertexBufferBinding->getBufferCount(), 1u);
  // The window's name is part of the mesh name, which keeps the meshes of different buffers apart.
  EXPECT_EQ(r->getName(), "QV7/Internal/STEREO/RIGHT/MESH/" + window_->GetName());

  // The right one refused: the same line, nil, the left kept; a mesh
  // without positions removes the one before.
  EXPECT_EQ(kept("_keepI QV7BufferSetStereoMeshes _buf [nil nil] " + outside), std::vector<int32_t>{NIL});
  EXPECT_TRUE(saw(seen(), {2, "QV7BufferSetStereoMeshes : Could not craete mesh > index 2 outside the 2 vertices"}));
  // [nil nil] is a mesh without positions, not a nil mesh: it is handled first and removes the
  // left one stored above, before the right one is refused. So nil as an answer doesn't mean that
  // nothing changed.
  EXPECT_FALSE(stereo_->GetStereoMeshLeft());
  EXPECT_FALSE(stereo_->GetStereoMeshRight());
}

// Inside a render callback the nine natives that rebuild stereo targets
// refuse, after their own nil tests; the eye spacing still takes effect.
TEST_F(Qv7StereoTest, InsideARenderCallbackTheNineGuardedNativesChangeNothing)
{
  // This run just defines the callback and registers it. Its eleven native calls happen later,
  // when frame() renders the buffer.
  EXPECT_EQ(run("fun post(b, u) =\n"
                "  _keepI QV7BufferSetStereoMode b 3;\n"
                "  _keepI QV7BufferSetStereoRotateView b 1;\n"
                "  _keepI QV7BufferSetStereoProjectionCenterOffset b 0.5;\n"
                "  _keepI QV7BufferSetStereoAspectRatio b 0.5;\n"
                "  _keepI QV7BufferSetStereoFOVy b 0.5;\n"
                "  _keepI QV7BufferSetStereoDistortion b [1.0 1.0 1.0 1.0];\n"
                "  _keepI QV7BufferSetStereoChromAbCorrection b [1.0 1.0 1.0 1.0];\n"
                "  _keepI QV7BufferSetStereoMeshTextureSize b [1 1] [1 1];\n"
                "  _keepI QV7BufferSetStereoWindow b nil nil 0 1;\n"
                "  _keepI QV7BufferSetStereoMeshTextureSize b nil [1 1];\n"
                "  _keepI QV7BufferSetStereoEyeSpacing b 0.5;\n"
                "  0;;\n"
                "fun main() = QV7CbBufferPostRender _buf @post 0; 0;;"),
            "0");
  // Leaves just the values and log lines that the frame itself produces.
  keptI().clear();
  seen();
  EXPECT_EQ(frame(), 1);
  // Nine refusals by the guard, then the texture size call with a nil pair, which also answers
  // nil. The eye spacing comes last with 1.
  std::vector<int32_t> expected(10, NIL);
  expected.push_back(ITOO(1));
  EXPECT_EQ(keptI(), expected);
  const std::vector<LoggedLine> lines = seen();
  // Exactly one line each. The texture size native is called twice, but the call with nil returns
  // at its nil test and never reaches the guard, so it adds no line.
  for (const char* name : {"QV7BufferSetStereoMode", "QV7BufferSetStereoRotateView",
                           "QV7BufferSetStereoProjectionCenterOffset", "QV7BufferSetStereoAspectRatio",
                           "QV7BufferSetStereoFOVy", "QV7BufferSetStereoDistortion",
                           "QV7BufferSetStereoChromAbCorrection", "QV7BufferSetStereoMeshTextureSize",
                           "QV7BufferSetStereoWindow"})
    EXPECT_EQ(count(lines, {2, std::string(name) + ": Can not be called in a render callback\n"}), 1) << name;
  Ogre::Vector4 v;
  std::pair<int, int> position, size;
  int monitor = 0;
  EXPECT_EQ(stereo_->GetStereoMode(), 0);
  // The window keeps a stereo mode of its own next to the manager's, and neither may move.
  EXPECT_EQ(window_->GetStereoMode(), 0);
  EXPECT_FALSE(stereo_->GetRotateView());
  EXPECT_EQ(stereo_->GetStereoProjectionOffset(), 0.0f);
  // An untouched aspect ratio is 1.0, so neither the 0.5 from the callback nor the 0 that nil
  // stores has got through.
  EXPECT_EQ(stereo_->GetStereoAspectRatio(), 1.0f);
  EXPECT_EQ(stereo_->GetStereoFOVy().valueRadians(), 0.0f);
  EXPECT_FALSE(stereo_->GetStereoDistortion(v));
  EXPECT_FALSE(stereo_->GetStereoChromaticAbCorrection(v));
  EXPECT_EQ(stereo_->GetStereoMeshRttSize(), std::make_pair(std::make_pair(1, 1), std::make_pair(1, 1)));
  EXPECT_FALSE(stereo_->GetStereoWindow(position, size, monitor));
  EXPECT_FLOAT_EQ(stereo_->GetEyesSpacing(), 0.5f);
  // Outside the frame the same calls work.
  EXPECT_EQ(call("QV7BufferSetStereoAspectRatio", {buffer_, FTOO(0.5f)}), ITOO(1));
  EXPECT_FLOAT_EQ(stereo_->GetStereoAspectRatio(), 0.5f);
}

// A nil or destroyed buffer gives nil to all 23, and no line.
TEST_F(Qv7StereoTest, ANilOrDestroyedBufferGivesNilToEveryStereoNative)
{
  // The natives are picked from the plugin's registration by prefix, so a new stereo native is
  // covered without being listed here. rfind with position 0 tests just the start of the name.
  std::vector<RegisteredRow> stereo;
  for (const RegisteredRow& row : pluginRecord().rows)
    if (row.name.rfind("QV7BufferSetStereo", 0) == 0 || row.name.rfind("QV7BufferGetStereo", 0) == 0)
      stereo.push_back(row);
  // Has to be raised or lowered when a stereo native is added or removed; it also stops the loop
  // below from passing on an empty list.
  ASSERT_EQ(stereo.size(), 23u);
  EXPECT_GE(MMpush(&m, buffer_), 0);  // the dead value, kept for after
  EXPECT_EQ(call("QV7DestroyBuffer", {buffer_}), ITOO(1));
  // Read back from the top of the machine's stack, where it was pushed before the buffer was
  // destroyed.
  const int32_t dead = MMget(&m, 0);
  seen();
  // The cast gives both list elements the same type, which the braced list in a range-for needs.
  for (const int32_t buffer : {static_cast<int32_t>(NIL), dead})
    for (const RegisteredRow& row : stereo) {
      std::vector<int32_t> args{buffer};
      // argc counts the buffer too, so filling starts at 1: a native with four arguments gets the
      // buffer and three ones. As 1 is neither nil nor a tuple, the buffer must be tested before
      // any tuple argument is opened.
      for (int i = 1; i < row.argc; i++) args.push_back(ITOO(1));
      EXPECT_EQ(call(row.name, args), NIL) << row.name;
    }
  EXPECT_TRUE(seen().empty());
  // Takes the pushed value off again, so the stack is left as it was found.
  MMpull(&m);
}

}  // namespace
