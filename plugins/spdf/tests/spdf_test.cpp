// The PDF plug-in through scripts: registration, documents and pages,
// geometry read from rendered pages, text, fonts, images, bitmaps, and the
// failures. qpdf, pdfinfo, pdftotext, pdffonts, pdfimages and pdftoppm are
// the checkers. Tables run also with a collection at every allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <hpdf.h>

#include "plugins/plugin.h"
#include "plugins/tests/document_harness.h"

// Runs the PDF plug-in's natives from Kivo scripts, saves the documents and judges the files with
// outside tools, so that what is tested is the finished PDF and not the calls alone. onPage wraps
// a drawing expression in a script that makes a document and page, saves and checks it; render
// turns the first page into a Picture whose pixels are tenths of a millimetre. messages() gives
// the log lines since it was last asked, which lets a test pin the exact lines of a failure.
// Bitmaps come from two natives added by the fixture, with pixel memory kept alive by pixelBuffers
// until the machine is gone.
extern const PluginEntry kivoPlugin_spdf;

namespace {

// ---- bitmaps of the 2-D plug-in's layout, made by the test -----------------

// Pixel buffers live until the test ends.
std::vector<std::unique_ptr<std::vector<uint8_t>>>& pixelBuffers()
{
  // The records hold bare addresses into these buffers. Each buffer sits behind its own pointer,
  // so growing the outer vector does not move the pixels.
  static std::vector<std::unique_ptr<std::vector<uint8_t>>> buffers;
  return buffers;
}

// _bitmap w h bitsPerPixel bytesPerPixel bytesPerLine colour: every pixel
// the script colour (red low byte) stored blue, green, red, or its low byte
// as gray; the padding of each line is green, which must never show.
int testBitmap(Mmachine* m)
{
  // The last argument is on top of the stack, so the arguments come off in the reverse of the
  // order the script writes them.
  const int32_t colour = OTOI(MMpull(m));
  const int32_t pitch = OTOI(MMpull(m));
  const int32_t bytes = OTOI(MMpull(m));
  const int32_t bits = OTOI(MMpull(m));
  const int32_t h = OTOI(MMpull(m));
  const int32_t w = OTOI(MMpull(m));
  // Records that claim too much get a small buffer that is never read.
  const bool real = w > 0 && h > 0 && pitch > 0 && int64_t{pitch} * h < (1 << 26);
  // The product is taken in 64 bits: 70000 x 70000 is 4,900,000,000, which does not fit in 32. It
  // is over the limit of 2^26, so that record gets the 16-byte buffer.
  const int64_t size = real ? int64_t{pitch} * h : 16;
  auto buffer = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(size));
  for (int64_t i = 0; i + 2 < size; i += 3) {
    (*buffer)[i] = 0;
    (*buffer)[i + 1] = 255;
    (*buffer)[i + 2] = 0;
  }
  if (real)
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w && int64_t{x} * bytes + bytes <= pitch; x++) {
        // Bytes per pixel and per line are the record's own claims, so the loop also stops where a
        // pixel would run past its line.
        uint8_t* p = buffer->data() + int64_t{y} * pitch + int64_t{x} * bytes;
        if (bytes == 3) {
          // The script colour has red in its low byte, so blue is at bits 16 to 23 and goes first:
          // 16711680 is stored as 255, 0, 0. Pixels of 2 or 4 bytes keep the fill, since such
          // records are meant to be refused.
          p[0] = static_cast<uint8_t>(colour >> 16);
          p[1] = static_cast<uint8_t>(colour >> 8);
          p[2] = static_cast<uint8_t>(colour);
        } else if (bytes == 1) {
          p[0] = static_cast<uint8_t>(colour);
        }
      }
  // The address is taken before the move, which empties the local pointer but leaves the vector
  // and its pixels where they are.
  const uint8_t* pixels = buffer->data();
  pixelBuffers().push_back(std::move(buffer));
  const int32_t record = MMmallocCLR(m, 18, MM_RAW);  // the 2-D plug-in's bitmap record
  if (record < 0) return -1;
  auto* r = reinterpret_cast<uint8_t*>(MMstart(m, record));
  // The sizes go in at bytes 8 to 24 and the pixel address at byte 48, where the plug-in's record
  // reader looks for them. The block was cleared, so the other fields are zero.
  memcpy(r + 8, &w, 4);
  memcpy(r + 12, &h, 4);
  memcpy(r + 16, &bits, 4);
  memcpy(r + 20, &bytes, 4);
  memcpy(r + 24, &pitch, 4);
  memcpy(r + 48, &pixels, sizeof pixels);
  // The tuple must match what bitmapAt expects: the marker 11 in word 0 and the record in word 2.
  // The last push is the word count for MBdeftab.
  MMpush(m, ITOO(11));
  MMpush(m, NIL);
  MMpush(m, PTOO(record));
  MMpush(m, NIL);
  MMpush(m, ITOO(4));
  return MBdeftab(m);
}
// _notBitmap: a tuple whose first word is not 11.
int testNotBitmap(Mmachine* m)
{
  // Four words are long enough to pass the plug-in's length test, so it is the first word, 3, that
  // gets the value refused.
  for (int i = 0; i < 4; i++) MMpush(m, ITOO(3));
  MMpush(m, ITOO(4));
  return MBdeftab(m);
}

// note adds one character to acc per call, "X" for an answer and "." for nil, so a result such as
// "X.X" reads as the calls in order. pair prints a [F F] tuple as two numbers with a space.
const char* const kPrelude = R"(
fun mark(x) = if x == nil then "." else "X";;
var acc = "";;
fun note(x) = set acc = strcat acc mark x;;
fun pair(t) = let t -> [a b] in strcat (ftoa a) (strcat " " ftoa b);;
)";

// ---- checkers ----------------------------------------------------------------

bool qpdfCheck(const std::string& file)
{
  // The status starts as a failure, so a check that sets no status does not count as passed.
  int status = -1;
  runTool("qpdf --check '" + file + "' 2>&1", &status);
  return status == 0;
}
// The error output is joined to the text, so a tool that fails shows its reason in the assertion
// message.
std::string tool(const std::string& command) { return runTool(command + " 2>&1"); }

// A page rendered by pdftoppm at 254 dpi: 10 pixels per millimetre, in
// colour (PPM) or in gray (PGM, a third of the bytes, for boxes).
struct Picture {
  int width = 0, height = 0, channels = 3;
  std::string data;
  size_t start = 0;
  bool load(const std::string& file)
  {
    data = readFile(file);
    int maxval = 0, used = 0;
    char kind = 0;
    // The %n count is not part of sscanf's result, hence 4. A header "P6", "2100 2970", "255" on
    // three lines gives used = 16.
    if (sscanf(data.c_str(), "P%c %d %d %d%n", &kind, &width, &height, &maxval, &used) != 4 || maxval != 255)
      return false;
    channels = kind == '5' ? 1 : 3;
    // Exactly one whitespace byte separates the header from the pixels; skipping more could
    // swallow pixel bytes that look like blanks.
    start = static_cast<size_t>(used) + 1;
    // A file cut short or with extra bytes is refused here, and that is what lets at() index
    // without checks of its own.
    return data.size() - start == static_cast<size_t>(width) * height * channels;
  }
  // Rows run from the top down, so y grows downwards as in the expected boxes. The caller keeps x
  // and y inside the picture.
  const unsigned char* at(int x, int y) const
  {
    return reinterpret_cast<const unsigned char*>(data.data()) + start +
           (static_cast<size_t>(y) * width + x) * channels;
  }
  // Pixels near (r, g, b).
  bool is(int x, int y, int r, int g, int b) const
  {
    const unsigned char* p = at(x, y);
    // A gray picture has one value per pixel, compared with the mean of the three given: (255,
    // 255, 255) accepts values above 215.
    if (channels == 1) return std::abs(p[0] - (r + g + b) / 3) < 40;
    return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
  }
  bool white(int x, int y) const { return is(x, y, 255, 255, 255); }
  std::string rgbAt(int x, int y) const
  {
    const unsigned char* p = at(x, y);
    std::string out;
    for (int c = 0; c < channels; c++) out += (c ? "," : "") + std::to_string(p[c]);
    return out;
  }
  // The box of every pixel that is not white: "x0 x1 y0 y1" in pixels
  // (x1, y1 past the end), or "blank".
  std::string box() const
  {
    // The limits start inverted, so the first inked pixel sets all four and an untouched x1 of -1
    // means a blank page.
    int x0 = width, x1 = -1, y0 = height, y1 = -1;
    for (int y = 0; y < height; y++) {
      const unsigned char* row = at(0, y);
      for (int x = 0; x < width; x++) {
        const unsigned char* p = row + static_cast<size_t>(x) * channels;
        // One channel at 200 or below makes a pixel count as ink, so pure red, green and blue are
        // all found while faint edge pixels are not.
        bool ink = p[0] <= 200;
        for (int c = 1; c < channels; c++) ink = ink || p[c] <= 200;
        if (!ink) continue;
        // The end limits lie one past the pixel, so ink from 100 to 399 gives "100 400" and the
        // width is their difference.
        x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
      }
    }
    if (x1 < 0) return "blank";
    return std::to_string(x0) + " " + std::to_string(x1) + " " + std::to_string(y0) + " " + std::to_string(y1);
  }
};

// Boxes "x0 x1 y0 y1" agree within a few pixels (anti-aliased edges).
bool near(const std::string& box, const std::string& expected)
{
  // A blank page matches only an expected blank; a box with a few pixels of ink must not pass for
  // one.
  if (box == "blank" || expected == "blank") return box == expected;
  int a[4], b[4];
  if (sscanf(box.c_str(), "%d %d %d %d", &a[0], &a[1], &a[2], &a[3]) != 4) return false;
  if (sscanf(expected.c_str(), "%d %d %d %d", &b[0], &b[1], &b[2], &b[3]) != 4) return false;
  // Three pixels are 0.3 mm, well under the 0.5 mm by which a 1 mm outline widens a box on each
  // side.
  for (int i = 0; i < 4; i++)
    if (std::abs(a[i] - b[i]) > 3) return false;
  return true;
}

// The parameter is handed to DocumentScriptTest: true runs the scripts with a collection at every
// allocation, false with collections as needed.
class SpdfTest : public DocumentScriptTest, public ::testing::WithParamInterface<bool> {
 protected:
  SpdfTest() : DocumentScriptTest(kivoPlugin_spdf.load, GetParam()) {}
  std::string prelude() override { return kPrelude; }
  void SetUp() override
  {
    // The base sets up the machine, which addBitmapNatives then registers its rows on.
    DocumentScriptTest::SetUp();
    addBitmapNatives(this);
  }
  void TearDown() override
  {
    // The machine goes first, because its records may still point into the pixel buffers that are
    // cleared next.
    DocumentScriptTest::TearDown();
    pixelBuffers().clear();
  }

 public:
  static void addBitmapNatives(DocumentScriptTest* t);
  // Renders page 1 of a file.
  Picture render(const std::string& pdf, bool gray = false)
  {
    Picture p;
    const std::string base = pdf + ".page";
    // With -singlefile pdftoppm writes the base name plus .ppm or .pgm and no page number, which
    // gives the name loaded below.
    tool("pdftoppm -r 254 -f 1 -l 1 -singlefile " + std::string(gray ? "-gray " : "") + "'" + pdf + "' '" + base + "'");
    EXPECT_TRUE(p.load(base + (gray ? ".pgm" : ".ppm"))) << pdf;
    return p;
  }
  // Runs `body` on a fresh document d with an A4 page p, saves it, checks it
  // with qpdf; the script's result.
  std::string onPage(const std::string& body, const std::string& pdf, const std::string& resolution = "nil")
  {
    // The body's value is bound to res before the save, so the script answers with it even though
    // saving comes last. nil for size and direction gives A4 portrait.
    const std::string r = script("fun main() = let _CRpdfDocument _channel \"T\" \"C\" \"A\" " + resolution +
                                 " -> d in let _AddPdfPage d nil nil -> p in let (" + body + ")" +
                                 " -> res in (_SavePdfDocument d _W " + kv(pdf) + "; res);;");
    // Saving and checking happen for bodies that answer nil too, so a failed call must still leave
    // a document that qpdf accepts.
    EXPECT_TRUE(qpdfCheck(pdf)) << tool("qpdf --check " + pdf);
    return r;
  }
};

// A separate name lets its test be instantiated without the run that collects at every allocation.
class SpdfPlainTest : public SpdfTest {};

void SpdfTest::addBitmapNatives(DocumentScriptTest* t)
{
  static const NativeDefinition rows[] = {
      {"ObjBitmap", -3, nullptr, nullptr},
      {"_bitmap", 6, "fun [I I I I I I] ObjBitmap", testBitmap},
      {"_notBitmap", 0, "fun [] ObjBitmap", testNotBitmap},
  };
  // The cast gives access to the fixture's protected members and relies on the caller passing an
  // SpdfTest, as SetUp does.
  SpdfTest* self = static_cast<SpdfTest*>(t);
  self->m.pp = self->envSlot_;
  // The type row stands first because the signatures of the two natives after it name ObjBitmap.
  ASSERT_EQ(PKhardpak2(&self->m, "bitmaptest", 3, rows), 0);
  self->m.tapeEnd[self->baseEnvSlot_] = self->env();
}

// ---- registration ------------------------------------------------------------

TEST_P(SpdfTest, RegistersTwoTypesAndFiftyOneRowsInOrder)
{
  EXPECT_EQ(pluginRecord().package, "mPDFDOC.pkg-1.0");
  struct Row {
    const char* name;
    int argc;
    const char* signature;
    int value;
  };
  // The numbers are written out instead of taken from libharu's header, so a change in either the
  // order of the rows or a constant's value shows up here.
  const Row expected[] = {
      {"ObjPdfDoc", -3, "", 0},
      {"ObjPdfPage", -3, "", 0},
      {"PDF_PAGE_A3", -1, "I", 2},
      {"PDF_PAGE_A4", -1, "I", 3},
      {"PDF_PAGE_A5", -1, "I", 4},
      {"PDF_PAGE_B4", -1, "I", 5},
      {"PDF_PAGE_B5", -1, "I", 6},
      {"PDF_PAGE_COMM1", -1, "I", 11},
      {"PDF_PAGE_EOF", -1, "I", 12},
      {"PDF_PAGE_EXECUTIVE", -1, "I", 7},
      {"PDF_PAGE_LEGAL", -1, "I", 1},
      {"PDF_PAGE_LETTER", -1, "I", 0},
      {"PDF_PAGE_US4X6", -1, "I", 8},
      {"PDF_PAGE_US4X8", -1, "I", 9},
      {"PDF_PAGE_US5X7", -1, "I", 10},
      {"PDF_PAGE_PORTRAIT", -1, "I", 0},
      {"PDF_PAGE_LANDSCAPE", -1, "I", 1},
      {"PDF_PAGE_MODE_EOF", -1, "I", 4},
      {"PDF_PAGE_MODE_FULLSCREEN", -1, "I", 3},
      {"PDF_PAGE_MODE_NONE", -1, "I", 0},
      {"PDF_PAGE_MODE_OUTLINE", -1, "I", 1},
      {"PDF_PAGE_MODE_THUMBS", -1, "I", 2},
      {"PDF_PAGE_LAYOUT_EOF", -1, "I", 6},
      {"PDF_PAGE_LAYOUT_ONE_COLUMN", -1, "I", 1},
      {"PDF_PAGE_LAYOUT_SINGLE", -1, "I", 0},
      {"PDF_PAGE_LAYOUT_TWO_COLUMN_LEFT", -1, "I", 2},
      {"PDF_PAGE_LAYOUT_TWO_COLUMN_RIGHT", -1, "I", 3},
      {"PDF_PAGE_LAYOUT_TWO_PAGE_LEFT", -1, "I", 4},
      {"PDF_PAGE_LAYOUT_TWO_PAGE_RIGHT", -1, "I", 5},
      {"PDF_ALIGN_LEFT", -1, "I", 0},
      {"PDF_ALIGN_RIGHT", -1, "I", 1},
      {"PDF_ALIGN_CENTER", -1, "I", 2},
      {"PDF_ALIGN_TOP", -1, "I", 4},
      {"PDF_ALIGN_BOTTOM", -1, "I", 8},
      {"PDF_ALIGN_MIDDLE", -1, "I", 16},
      {"_CRpdfDocument", 5, "fun [Chn S S S I] ObjPdfDoc", 0},
      {"_DSpdfDocument", 1, "fun [ObjPdfDoc] I", 0},
      {"_SetPdfDocumentCharset", 2, "fun [ObjPdfDoc S] I", 0},
      {"_SavePdfDocument", 2, "fun [ObjPdfDoc W] I", 0},
      {"_SetPdfPageMode", 2, "fun [ObjPdfDoc I] I", 0},
      {"_SetPdfLayoutMode", 2, "fun [ObjPdfDoc I] I", 0},
      {"_LoadPdfTrueTypeFont", 2, "fun [ObjPdfDoc P] S", 0},
      {"_GetPdfPageSize", 2, "fun [ObjPdfDoc ObjPdfPage] [F F]", 0},
      {"_GetPdfPageTextWidth", 5, "fun [ObjPdfDoc ObjPdfPage S S F] F", 0},
      {"_AddPdfPage", 3, "fun [ObjPdfDoc I I] ObjPdfPage", 0},
      {"_AddPdfPageText", 8, "fun [ObjPdfDoc ObjPdfPage S [F F] I S F I] I", 0},
      {"_AddPdfPageBitmap", 6, "fun [ObjPdfDoc ObjPdfPage ObjBitmap [F F] [F F] I] I", 0},
      {"_AddPdfPageImage", 6, "fun [ObjPdfDoc ObjPdfPage P [F F] [F F] I] I", 0},
      {"_AddPdfPageRectangle", 9, "fun [ObjPdfDoc ObjPdfPage [F F] [F F] F I I I I] I", 0},
      {"_AddPdfPageEllipse", 9, "fun [ObjPdfDoc ObjPdfPage [F F] [F F] F I I I I] I", 0},
      {"_AddPdfPageLine", 6, "fun [ObjPdfDoc ObjPdfPage [F F] [F F] F I] I", 0},
  };
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  // A fatal check, because the loop below indexes expected by the number of rows registered.
  ASSERT_EQ(rows.size(), 51u);
  for (size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE(expected[i].name);
    // Only constants carry a value to compare; for types and natives both sides are expected to
    // hold 0.
    EXPECT_EQ(rows[i], (RegisteredRow{expected[i].name, expected[i].argc, expected[i].signature,
                                      expected[i].argc == -1 ? ITOO(expected[i].value) : 0}));
  }
  // The constants equal libharu's enumerations.
  EXPECT_EQ(HPDF_PAGE_SIZE_COMM10, 11);
  // Ties the written numbers to the header the plug-in is compiled with: the end markers would
  // move if libharu added a size, mode or layout.
  EXPECT_EQ(HPDF_PAGE_SIZE_EOF, 12);
  EXPECT_EQ(HPDF_PAGE_MODE_EOF, 4);
  EXPECT_EQ(HPDF_PAGE_LAYOUT_EOF, 6);
  EXPECT_EQ(HPDF_PAGE_LANDSCAPE, 1);
  const int objType = OBJtypebyname("OBJ_PDFDOC_KIVO"), pageType = OBJtypebyname("OBJ_PDFPAGE_KIVO");
  ASSERT_GE(objType, 0);
  // The page type must directly follow the document type; the checks below mirror the first two
  // arguments of the two OBJregister calls, (0, 0) and (0, 1).
  EXPECT_EQ(pageType, objType + 1);
  EXPECT_EQ(recreflex[objType], 0);
  EXPECT_EQ(recreflex[pageType], 1);
  EXPECT_EQ(nbreflex[objType], 0);
  EXPECT_EQ(nbreflex[pageType], 0);
}

TEST_P(SpdfTest, LoadAndUnloadLines)
{
  // Loads the plug-in a second time, on top of the fixture's own load, to get its lines alone. The
  // number in angle brackets is the level passed to MMechostr.
  ASSERT_EQ(loadPlugin(kivoPlugin_spdf.load), 0);
  EXPECT_EQ(messages(), "<2>\n<2> > Loading PDF document Support\n<2> > Successfully Loaded\n\n");
  EXPECT_EQ(kivoPlugin_spdf.unload(), 0);
  EXPECT_EQ(messages(), "<2>\n<2> > Unloading PDF document Support\n<2> > Successfully unloaded\n\n");
}

// ---- documents and pages -----------------------------------------------------

TEST_P(SpdfTest, DocumentsShowTheirInformationAndPageSizes)
{
  const std::string pdf = file("info.pdf");
  // Page a has nil for size and direction and must come out as A4 portrait. Letter is 8.5 by 11
  // inches, and times 25.4 that is 215.9 by 279.4 mm.
  EXPECT_EQ(script("fun main() = let _CRpdfDocument _channel \"The title\" \"The creator\" \"The author\" nil -> d in "
                   "let _AddPdfPage d nil nil -> a in let _AddPdfPage d PDF_PAGE_A4 PDF_PAGE_LANDSCAPE -> b in "
                   "let _AddPdfPage d PDF_PAGE_LETTER nil -> c in "
                   "(_SavePdfDocument d _W " + kv(pdf) + "; strcat (strcat (pair _GetPdfPageSize d a) \" / \") "
                   "(strcat (strcat (pair _GetPdfPageSize d b) \" / \") (pair _GetPdfPageSize d c)));;"),
            "\"210 297 / 297 210 / 215.9 279.4\"");
  ASSERT_TRUE(qpdfCheck(pdf));
  const std::string info = tool("pdfinfo " + pdf);
  EXPECT_NE(info.find("Title:           The title\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         The creator\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          The author\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
  // pdfinfo counts in points: 210 mm times 72 / 25.4 is 595.276, and 297 mm is 841.89. Page 2 must
  // show the same two numbers swapped.
  EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts (A4)\n"), std::string::npos) << info;
  const std::string pages = tool("pdfinfo -f 2 -l 3 " + pdf);
  EXPECT_TRUE(std::regex_search(pages, std::regex("Page +2 size: +841.89 x 595.276 pts"))) << pages;
  EXPECT_EQ(messages(), "");
}

TEST_P(SpdfTest, ModesLayoutsAndPageSizesThatLibharuRefuses)
{
  const std::string pdf = file("modes.pdf");
  // One mark per call: the valid mode and layout pass and their end markers fail, the three page
  // sizes 12, 13 and -1 fail, then COMM1 and the save pass. Resolution 0 counts as 72.
  EXPECT_EQ(script("fun main() = let _CRpdfDocument _channel nil nil nil 0 -> d in ("
                   "note _SetPdfPageMode d PDF_PAGE_MODE_OUTLINE; note _SetPdfPageMode d PDF_PAGE_MODE_EOF;"
                   "note _SetPdfLayoutMode d PDF_PAGE_LAYOUT_TWO_PAGE_LEFT; note _SetPdfLayoutMode d PDF_PAGE_LAYOUT_EOF;"
                   "note _AddPdfPage d PDF_PAGE_EOF nil; note _AddPdfPage d 13 nil; note _AddPdfPage d (-1) nil;"
                   "note _AddPdfPage d PDF_PAGE_COMM1 nil; note _SavePdfDocument d _W " + kv(pdf) + "; acc);;"),
            "\"X.X....XX\"");
  // The detail number is the refused value, 4 for the mode and 6 for the layout. The page sizes
  // are stopped by the native itself, hence its own line at level 16 and none from libharu.
  EXPECT_EQ(messages(),
            "<2>SPdfDoc ERROR: error_no=1070, detail_no=4\n<2>SPdfDoc ERROR: error_no=1069, detail_no=6\n"
            "<16>_AddPdfPage : bad page size.\n<16>_AddPdfPage : bad page size.\n<16>_AddPdfPage : bad page size.\n");
  ASSERT_TRUE(qpdfCheck(pdf));
  // One page, since the three refused sizes must add nothing to the document.
  const std::string info = tool("pdfinfo " + pdf);
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:"), std::string::npos) << "nil texts count as empty";
}

TEST_P(SpdfTest, DeletingADocumentDeletesItsPagesFirst)
{
  // After the first delete both values still exist in the script: the page size and the new page
  // answer nil, while deleting again answers 0, which gives "X..X".
  EXPECT_EQ(script("fun main() = let _CRpdfDocument _channel \"t\" \"c\" \"a\" nil -> d in let _AddPdfPage d nil nil -> p "
                   "in (_AddPdfPage d nil nil; note _DSpdfDocument d; note _GetPdfPageSize d p; note _AddPdfPage d nil "
                   "nil; note _DSpdfDocument d; acc);;"),
            "\"X..X\"");
  // Two page lines before the document's line prove the order, and the second delete adds no line
  // of its own.
  EXPECT_EQ(messages(), "<16>ObjPdfPage destroyed.\n<16>ObjPdfPage destroyed.\n<16>ObjPdfDoc destroyed.\n");
  // The end of a channel does the same.
  EXPECT_EQ(script("fun main() = let _CRpdfDocument _channel \"t\" \"c\" \"a\" nil -> d in mark _AddPdfPage d nil nil;;"),
            "\"X\"");
  // No script deletes this document; ending the channel that owns it must destroy the page and
  // then the document.
  endChannel();
  EXPECT_EQ(messages(), "<16>ObjPdfPage destroyed.\n<16>ObjPdfDoc destroyed.\n");
  EXPECT_EQ(script("fun main() = mark _CRpdfDocument nil \"t\" \"c\" \"a\" nil;;"), "\".\"");
  EXPECT_EQ(messages(), "<16>_CRpdfDocument : Channel NIL\n");
}

// ---- geometry ------------------------------------------------------------------

TEST_P(SpdfTest, ShapesLandWhereTheFlagsPutThem)
{
  struct Case {
    const char* name;
    std::string draw;  // on d and p
    const char* box;   // pixels (tenths of millimetres) from the top-left: x0 x1 y0 y1
  };
  // The page is 2100 by 2970 pixels. RIGHT puts the left edge x from the right side: 210 - 50 =
  // 160 mm. CENTER adds x to (210 - 30) / 2 = 90 mm, MIDDLE adds y to (297 - 40) / 2 = 128.5 mm,
  // giving 138.5. BOTTOM puts the lower edge y above the page's foot: 297 - 20 - 40 = 237 mm from
  // the top. An outline straddles the edge, so 2 mm widens the box by 1 mm on each side.
  const std::vector<Case> cases = {
      {"rectangle, default flags", "_AddPdfPageRectangle d p [10. 20.] [30. 40.] 0. 0 255 1 nil", "100 400 200 600"},
      {"rectangle, right",
       "_AddPdfPageRectangle d p [50. 20.] [30. 40.] 0. 0 255 1 (PDF_ALIGN_RIGHT | PDF_ALIGN_TOP)",
       "1600 1900 200 600"},
      {"rectangle, centre",
       "_AddPdfPageRectangle d p [0. 20.] [30. 40.] 0. 0 255 1 (PDF_ALIGN_CENTER | PDF_ALIGN_TOP)",
       "900 1200 200 600"},
      {"rectangle, middle", "_AddPdfPageRectangle d p [10. 10.] [30. 40.] 0. 0 255 1 PDF_ALIGN_MIDDLE",
       "100 400 1385 1785"},
      {"rectangle, bottom", "_AddPdfPageRectangle d p [10. 20.] [30. 40.] 0. 0 255 1 PDF_ALIGN_BOTTOM",
       "100 400 2370 2770"},
      {"rectangle outline 2 mm", "_AddPdfPageRectangle d p [10. 20.] [30. 40.] 2. 255 0 0 nil", "90 410 190 610"},
      {"rectangle outline, nil width is 1 mm", "_AddPdfPageRectangle d p [10. 20.] [30. 40.] nil 255 0 0 nil",
       "95 405 195 605"},
      {"ellipse centred",
       "_AddPdfPageEllipse d p [0. 100.] [20. 10.] 0. 0 16711680 1 (PDF_ALIGN_CENTER | PDF_ALIGN_TOP)",
       "850 1250 900 1100"},
      {"ellipse, default flags", "_AddPdfPageEllipse d p [50. 50.] [10. 10.] 0. 0 16711680 1 nil",
       "400 600 400 600"},
      {"line from the top", "_AddPdfPageLine d p [10. 50.] [110. 50.] 2. 65280", "100 1100 490 510"},
      {"line, nil width is 1 mm", "_AddPdfPageLine d p [10. 50.] [10. 150.] nil 65280", "95 105 500 1500"},
      {"line, negative width", "_AddPdfPageLine d p [20. 30.] [120. 30.] (-. 4.) 65280", "200 1200 280 320"},
      {"unfilled rectangle of width 0", "_AddPdfPageRectangle d p [10. 20.] [30. 40.] 0. 255 255 0 nil", "blank"},
      {"unfilled ellipse of width 0", "_AddPdfPageEllipse d p [10. 20.] [30. 40.] 0. 255 255 0 nil", "blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first;
    // Every resolution once; the collecting run checks one, which is
    // enough for what collections could break, the arguments.
    const std::vector<const char*> resolutions =
        GetParam() ? std::vector<const char*>{"300"} : std::vector<const char*>{"nil", "72", "300", "0"};
    // The resolution must not show on paper: at 300 a length of 10 mm is 28.35 points times 300 /
    // 72, about 118.1 units, and the page's scale of 72 / 300 brings it back to 28.35 points.
    for (const char* res : resolutions) {
      const std::string pdf = file(std::string("shape-") + res + ".pdf");
      EXPECT_EQ(onPage(c.draw, pdf, res), "0");
      const Picture pic = render(pdf, true);
      const std::string box = pic.box();
      // Each box is compared with that of the first resolution as well as with the expected one,
      // so a drift between resolutions is reported as such.
      if (first.empty()) first = box;
      EXPECT_TRUE(near(box, first)) << box << " against " << first << " at resolution " << res;
      EXPECT_TRUE(near(box, c.box)) << box << " at resolution " << res;
    }
    EXPECT_EQ(messages(), "");
  }
}

TEST_P(SpdfTest, ColoursAreRedGreenBlueFromTheLowByte)
{
  const std::string pdf = file("colours.pdf");
  // The colours are 0x0000FF, 0x00FF00, 0xFF0000 and 0x808080 in decimal. The fourth square has a
  // red outline 4 mm wide around a green fill.
  EXPECT_EQ(onPage("(_AddPdfPageRectangle d p [10. 10.] [10. 10.] 0. 0 255 1 nil;"
                   "_AddPdfPageRectangle d p [30. 10.] [10. 10.] 0. 0 65280 1 nil;"
                   "_AddPdfPageRectangle d p [50. 10.] [10. 10.] 0. 0 16711680 1 nil;"
                   "_AddPdfPageRectangle d p [70. 10.] [10. 10.] 4. 255 65280 1 nil;"
                   "_AddPdfPageRectangle d p [90. 10.] [10. 10.] 0. 0 8421504 1 nil)",
                   pdf),
            "0");
  const Picture pic = render(pdf);
  EXPECT_TRUE(pic.is(150, 150, 255, 0, 0));
  EXPECT_TRUE(pic.is(350, 150, 0, 255, 0));
  EXPECT_TRUE(pic.is(550, 150, 0, 0, 255));
  EXPECT_TRUE(pic.is(750, 150, 0, 255, 0)) << "the fill inside";
  // The square's left edge is at 70 mm and the outline covers 68 to 72 mm, so pixel 700 lies in
  // the middle of the stroke and pixel 750 well inside the fill.
  EXPECT_TRUE(pic.is(700, 150, 255, 0, 0)) << "the outline on the edge";
  EXPECT_TRUE(pic.is(950, 150, 128, 128, 128));
}

// ---- text and fonts ------------------------------------------------------------

TEST_P(SpdfTest, TextStandsOnItsBaseline)
{
  const std::string pdf = file("text.pdf"), html = file("text.html");
  // The expected width follows from Helvetica's glyph widths: the letters and space of "Hello PDF"
  // add up to 4556 thousandths of the size, and at the default size of 10 mm that is 45.56 mm.
  EXPECT_EQ(onPage("(_AddPdfPageText d p \"Hello\" [10. 10.] nil nil nil nil; _AddPdfPageText d p \"Right\" "
                   "[50. 30.] 255 \"Helvetica\" 5. (PDF_ALIGN_RIGHT | PDF_ALIGN_TOP); ftoa _GetPdfPageTextWidth d p "
                   "\"Hello PDF\" nil nil)",
                   pdf),
            "\"45.56\"");
  tool("pdftotext -bbox '" + pdf + "' '" + html + "'");
  const std::string text = readFile(html);
  const std::regex word(R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">Hello<)re");
  std::smatch w;
  ASSERT_TRUE(std::regex_search(text, w, word)) << text;
  // The left edge is at 10 mm, which is 28.35 points.
  EXPECT_NEAR(std::stod(w[1]), 28.35, 0.05);
  const double em = 10 * 72 / 25.4;
  // With the default flags y = 10 is the top of a text 10 mm high, so the baseline is at 20 mm.
  // pdftotext's yMax includes the descent below the baseline, which is taken off first.
  EXPECT_NEAR(std::stod(w[4]) - 0.207 * em, 20 * 72 / 25.4, 0.3) << "the baseline 20 mm below the top";
  const std::regex right(R"re(xMin="([\d.]+)" yMin="[\d.]+" xMax="[\d.]+" yMax="([\d.]+)">Right<)re");
  std::smatch r;
  ASSERT_TRUE(std::regex_search(text, r, right)) << text;
  // RIGHT places the start of the text, not its end, 50 mm from the right side, as it does for the
  // rectangle's left edge.
  EXPECT_NEAR(std::stod(r[1]), (210 - 50) * 72 / 25.4, 0.05) << "its left edge 50 mm from the right";
  // Here y is 30 mm and the size 5 mm, so the baseline is expected at 35 mm.
  EXPECT_NEAR(std::stod(r[2]) - 0.207 * 5 * 72 / 25.4, 35 * 72 / 25.4, 0.3);
  EXPECT_EQ(messages(), "");
}

TEST_P(SpdfTest, UnknownFontsFallBackToHelvetica)
{
  const std::string pdf = file("fallback.pdf");
  // The unknown font logs its libharu error, yet the call answers 0 and the text is drawn, because
  // the failure is cleared before Helvetica is tried.
  EXPECT_EQ(onPage("_AddPdfPageText d p \"Fallback\" [10. 10.] nil \"NoSuchFont\" nil nil", pdf), "0");
  EXPECT_EQ(messages(), "<2>SPdfDoc ERROR: error_no=102F, detail_no=0\n");
  const std::string fonts = tool("pdffonts " + pdf);
  EXPECT_NE(fonts.find("Helvetica"), std::string::npos) << fonts;
  EXPECT_NE(tool("pdftotext '" + pdf + "' -").find("Fallback"), std::string::npos);
}

TEST_P(SpdfTest, TrueTypeFontsAreEmbedded)
{
  const std::string pdf = file("ttf.pdf"), notFont = file("not-a-font.ttf");
  writeFile(notFont, "this is no font at all\n");
  // The name returned by the load is used directly as the font of the text. The result joins that
  // name to the mark of the second load, whose "." shows that the text file was refused.
  EXPECT_EQ(onPage("let _LoadPdfTrueTypeFont d _P \"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\" -> f in ("
                   "_AddPdfPageText d p \"Embedded words\" [10. 10.] nil f 8. nil;"
                   "strcat f mark _LoadPdfTrueTypeFont d _P " + kv(notFont) + ")",
                   pdf),
            "\"DejaVuSans,Book.\"");
  const std::string lines = messages();
  // Both lines come from the file that is not a font; the good font adds none.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  EXPECT_EQ(lines.find("<2>SPdfDoc ERROR: error_no="), 0u) << lines;
  const std::string fonts = tool("pdffonts " + pdf);
  EXPECT_TRUE(std::regex_search(fonts, std::regex("DejaVuSans,Book +TrueType +\\S+ +yes"))) << fonts;
  EXPECT_NE(tool("pdftotext '" + pdf + "' -").find("Embedded words"), std::string::npos);
}

// ---- images and bitmaps ------------------------------------------------------------

TEST_P(SpdfTest, ImageFilesLandAtTheirSizes)
{
  const std::string png = file("red.png"), jpg = file("blue.jpg"), pdf = file("images.pdf");
  // PNG24 keeps ImageMagick from writing a single-colour picture with a palette, so the image in
  // the PDF is plain RGB.
  tool("convert -size 40x30 xc:red 'PNG24:" + png + "'");
  tool("convert -size 50x20 xc:blue '" + jpg + "'");
  EXPECT_EQ(onPage("(note _AddPdfPageImage d p _P " + kv(png) + " [10. 20.] nil nil;"
                   "note _AddPdfPageImage d p _P " + kv(jpg) + " [100. 20.] [25. 10.] nil; acc)",
                   pdf),
            "\"XX\"");
  // libharu 2.3 refuses a PNG as JPEG without an error: no line.
  EXPECT_EQ(messages(), "");
  const std::string list = tool("pdfimages -list " + pdf);
  EXPECT_TRUE(std::regex_search(list, std::regex("image +40 +30 +rgb"))) << list;
  EXPECT_TRUE(std::regex_search(list, std::regex("image +50 +20 +(rgb|icc)"))) << list;
  const Picture pic = render(pdf);
  // The PNG covers 10 to 50 mm across and 20 to 50 mm down, one millimetre per pixel. The samples
  // lie half a millimetre inside and outside its corners.
  EXPECT_TRUE(pic.is(105, 205, 255, 0, 0));
  EXPECT_TRUE(pic.is(495, 495, 255, 0, 0));
  EXPECT_TRUE(pic.white(505, 205));
  EXPECT_TRUE(pic.white(105, 505));
  // The JPEG has 50 x 20 pixels but a given size of 25 x 10 mm, so it must end at 1250 across and
  // 300 down.
  EXPECT_TRUE(pic.is(1005, 205, 0, 0, 255));
  EXPECT_TRUE(pic.is(1245, 295, 0, 0, 255));
  EXPECT_TRUE(pic.white(1255, 205));
  EXPECT_TRUE(pic.white(1005, 305));
}

TEST_P(SpdfTest, BitmapsKeepTheirColours)
{
  const std::string pdf = file("bitmaps.pdf");
  // 5 x 4 blue pixels in lines of 16 bytes (one green padding byte each),
  // drawn pixels as millimetres; 3 x 2 gray pixels stretched to 30 x 20 mm.
  EXPECT_EQ(onPage("(note _AddPdfPageBitmap d p _bitmap 5 4 24 3 16 16711680 [10. 20.] nil nil;"
                   "note _AddPdfPageBitmap d p _bitmap 3 2 8 1 4 128 [50. 20.] [30. 20.] nil;"
                   "note _AddPdfPageBitmap d p _bitmap 2 2 24 3 8 255 [0. 100.] [20. 20.] (PDF_ALIGN_CENTER | PDF_ALIGN_TOP);"
                   "note _AddPdfPageBitmap d p _notBitmap [0. 0.] nil nil; acc)",
                   pdf),
            "\"XXX.\"");
  // The value that is not a bitmap answers nil silently; the "bad bitmap" line is kept for tuples
  // that carry the marker.
  EXPECT_EQ(messages(), "");
  const std::string list = tool("pdfimages -list " + pdf);
  EXPECT_TRUE(std::regex_search(list, std::regex("image +5 +4 +rgb +3 +8"))) << list;
  EXPECT_TRUE(std::regex_search(list, std::regex("image +3 +2 +gray +1 +8"))) << list;
  const Picture pic = render(pdf);
  // The box runs from the first bitmap's corner to the end of the centred one: (210 - 20) / 2 = 95
  // mm, plus 20 mm, is 115 mm across and 100 + 20 = 120 mm down.
  EXPECT_TRUE(near(pic.box(), "100 1150 200 1200")) << pic.box();
  // Each bitmap pixel is 10 picture pixels wide, so a step of 5 samples all 20 of them. A padding
  // byte read as colour would shift the later rows and spoil the blue.
  for (int x = 102; x < 150; x += 5)
    for (int y = 202; y < 240; y += 5) EXPECT_TRUE(pic.is(x, y, 0, 0, 255)) << x << "," << y;
  EXPECT_TRUE(pic.white(152, 205));
  EXPECT_TRUE(pic.white(105, 242));
  EXPECT_TRUE(pic.is(505, 205, 128, 128, 128));
  EXPECT_TRUE(pic.is(795, 395, 128, 128, 128));
  EXPECT_TRUE(pic.white(805, 205));
  EXPECT_TRUE(pic.is(955, 1005, 255, 0, 0)) << pic.rgbAt(955, 1005) << " box " << pic.box();
  EXPECT_TRUE(pic.is(1145, 1195, 255, 0, 0)) << pic.rgbAt(1145, 1195);
}

TEST_P(SpdfTest, BadBitmapsAreRefusedBeforeTheyAreRead)
{
  // In turn: no width, a negative height, 32 bits, 24 bits in one byte, 8 bits in three bytes, 6
  // pixels needing 18 bytes in lines of 16, 5 gray pixels in lines of 4, and 16 bits.
  const std::vector<std::string> bad = {
      "_bitmap 0 4 24 3 16 0",   "_bitmap 4 (-1) 24 3 16 0", "_bitmap 4 4 32 4 16 0",
      "_bitmap 4 4 24 1 16 0",   "_bitmap 4 4 8 3 16 0",   "_bitmap 6 4 24 3 16 0",
      "_bitmap 5 4 8 1 4 0",     "_bitmap 4 4 16 2 8 0",
  };
  const std::string pdf = file("bad.pdf");
  for (const std::string& b : bad) {
    SCOPED_TRACE(b);
    EXPECT_EQ(onPage("mark _AddPdfPageBitmap d p " + b + " [10. 10.] nil nil", pdf), "\".\"");
    EXPECT_EQ(messages(), "<16>_AddPdfPageBitmap : bad bitmap.\n");
  }
  // A bitmap libharu could not take (more than 2^32 bytes) never reaches
  // its pixels: the buffer is refused as memory that cannot be had.
  EXPECT_EQ(onPage("mark _AddPdfPageBitmap d p _bitmap 70000 70000 8 1 70000 0 [10. 10.] nil nil", pdf), "\".\"");
  EXPECT_EQ(messages(), "<2>_AddPdfPageBitmap : out of memory\n");
}

// ---- failures ---------------------------------------------------------------------

TEST_P(SpdfTest, FailuresGiveNilAndTheDocumentStillSaves)
{
  const std::string pdf = file("failures.pdf"), broken = file("broken.png"), notFont = file("x.ttf");
  // The file starts with a real PNG signature, so it is taken for a PNG and fails in its contents,
  // unlike the missing file above it in the table.
  writeFile(broken, "\x89PNG\r\n\x1a\nnot really");
  writeFile(notFont, "not a font, only some text");
  const std::string shortFile = file("short.ttf");
  writeFile(shortFile, "no font");
  struct Case {
    std::string call;
    int errorLines;
  };
  // The second number is how many lines the failure logs. Cases with 0 have a nil required
  // argument and are answered before libharu is called. The encoding case puts StandardEncoding
  // back, because SetCharset's name stays in force and would make the text drawn afterwards fail
  // as well.
  const std::vector<Case> cases = {
      {"_LoadPdfTrueTypeFont d _P " + kv(notFont), 2},
      {"_LoadPdfTrueTypeFont d _P " + kv(shortFile), 1},
      {"_AddPdfPageImage d p _P " + kv(file("missing.png")) + " [0. 0.] nil nil", 2},
      {"_AddPdfPageImage d p _P " + kv(broken) + " [0. 0.] nil nil", 1},
      {"_SetPdfPageMode d 9", 1},
      {"_SetPdfLayoutMode d (-1)", 1},
      {"_SavePdfDocument d _W " + kv(dir_), 1},
      {"let (_SetPdfDocumentCharset d \"NoSuchEncoding\"; _AddPdfPageText d p \"x\" nil nil nil nil nil) -> r in "
       "(_SetPdfDocumentCharset d \"StandardEncoding\"; r)",
       2},
      {"_AddPdfPageText d p nil nil nil nil nil nil", 0},
      {"_AddPdfPageRectangle d p nil nil nil nil nil nil nil", 0},
      {"_AddPdfPageLine d p [0. 0.] nil nil nil", 0},
      {"_GetPdfPageTextWidth d p nil nil nil", 0},
      {"_GetPdfPageSize d nil", 0},
      {"_AddPdfPage nil nil nil", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // After the failing call the same document must still take a text, save and pass qpdf, which
    // shows that libharu's error state was cleared.
    EXPECT_EQ(onPage("let (" + c.call + ") -> r in (_AddPdfPageText d p \"still here\" [10. 10.] nil nil nil nil; "
                     "mark r)",
                     pdf),
              "\".\"");
    const std::string lines = messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), c.errorLines) << lines;
    if (c.errorLines) {
      EXPECT_EQ(lines.find("<2>SPdfDoc"), 0u) << lines;
    }
    EXPECT_NE(tool("pdftotext '" + pdf + "' -").find("still here"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Collect, SpdfTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Names the two runs in the test output, so a failure seen only under
                           // AtEveryAllocation points to a value lost or moved by a collection.
                           return info.param ? "AtEveryAllocation" : "AsNeeded";
                         });
INSTANTIATE_TEST_SUITE_P(Once, SpdfPlainTest, ::testing::Values(false));

TEST_P(SpdfPlainTest, FailedImageLoadsLeaveNoDescriptorOpen)
{
  const std::string broken = file("broken.png");
  writeFile(broken, "\x89PNG\r\n\x1a\nnot really");
  // Counted before the script runs. Each failing load finds an existing file, so one descriptor
  // lost per call would show as a difference of up to a thousand.
  const int before = openDescriptors();
  EXPECT_EQ(script("fun main() = let _CRpdfDocument _channel \"t\" \"c\" \"a\" nil -> d in let _AddPdfPage d nil nil "
                   "-> p in let 0 -> i in let 0 -> failed in (while i < 1000 do ("
                   "if (_AddPdfPageImage d p _P " + kv(broken) + " nil nil nil) == nil then set failed = failed + 1 "
                   "else nil; set i = i + 1); failed);;"),
            "1000");
  EXPECT_EQ(openDescriptors(), before);
  // Drops the lines that the failed loads have logged, which this test does not compare.
  lines().clear();
}

}  // namespace
