// The "spdf" plug-in: PDF documents composed by scripts. A document is the
// object ObjPdfDoc (an SPdfDoc); its pages are ObjPdfPage objects, children
// of the document object, so deleting the document deletes them first.
//
// Argument rules of every native: a nil float takes the native's default,
// a position or size [F F] that is nil counts as (0, 0) unless a default is
// named, a nil integer counts as 0, nil flags as PDF_ALIGN_TOP. A nil
// required argument, a destroyed document or page, or a libharu failure
// (after its line) gives nil; no exception leaves a native.
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "kernel/machine.h"
#include "plugins/bitmap_record.h"
#include "plugins/plugin.h"
#include "plugins/plugin_table.h"
#include "plugins/spdf/spdf_document.h"

namespace spdf {

// Exposes SPdfDoc to scripts as natives that reach the kernel through the table ww, which the load
// entry binds first. A drawing or setting native finds its arguments by their distance from the
// top of the machine's stack, resolves the document and page with docAt and pageAt, and does its
// work inside guarded, which turns exceptions into nil. give and giveTop then replace the
// arguments with one result. Documents and pages are kernel objects whose pointers are cleared on
// destruction, so a script that still holds one gets nil from the drawing calls. The four tables
// near the end describe the package and are matched by index.
PluginKernel ww;
Mmachine* machine = nullptr;
// Both type numbers stay -1 until LoadPdfDoc registers the types; the natives that create, find or
// delete objects pass them to the kernel.
int OBJ_PDFDOC_KIVO = -1;
int OBJ_PDFPAGE_KIVO = -1;

constexpr int kObjChannel = 1;      // word of an object record holding its channel

// The line goes through "%s" so that a percent sign in libharu's text or in a path is printed, not
// taken as a format.
static void report(const char* line) { ww.MMechostr(2, "%s", line); }

// Drops n arguments and leaves `result` in their place.
static int give(Mmachine* m, int n, int32_t result)
{
  // Pulls n - 1 words and overwrites the last one: with n = 3 two words go and the third becomes
  // the result. With n = 1 nothing is pulled.
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, result);
  return 0;
}
static int giveNil(Mmachine* m, int n) { return give(m, n, NIL); }
static int giveTop(Mmachine* m, int n)
{
  // The result was built on top of the arguments, so n counts the arguments without it: doc, path,
  // name with n = 2 leaves name alone.
  const int32_t v = ww.MMpull(m);
  return give(m, n, v);
}

// ---- arguments (i counts from the top) --------------------------------------

static std::string textAt(Mmachine* m, int i)
{
  // The word must not be nil; the callers test that first. The text is copied out by its stored
  // length, so the C++ string no longer depends on the kernel's memory.
  const int32_t w = ww.MMget(m, i);
  return std::string(ww.MMstartstr(m, OTOP(w)), static_cast<size_t>(ww.MMsizestr(m, OTOP(w))));
}
static double floatOf(int32_t w, double byDefault)
{
  if (w == NIL) return byDefault;
  const double f = OTOF(w);
  // NaN becomes 0 even when the default is something else; infinities pass through unchanged.
  return std::isnan(f) ? 0 : f;
}
static double floatAt(Mmachine* m, int i, double byDefault) { return floatOf(ww.MMget(m, i), byDefault); }
static int32_t intAt(Mmachine* m, int i, int32_t byDefault = 0)
{
  const int32_t w = ww.MMget(m, i);
  return w == NIL ? byDefault : OTOI(w);
}
// Nil and 0 differ here: nil gives PDF_ALIGN_TOP, while 0 is PDF_ALIGN_LEFT, no flag at all, which
// keeps the origin at the bottom-left.
static int flagsAt(Mmachine* m, int i) { return intAt(m, i, PDF_ALIGN_TOP); }
// A [F F] tuple; false when it is nil (the pair is left as given).
static bool pairAt(Mmachine* m, int i, double& a, double& b)
{
  const int32_t w = ww.MMget(m, i);
  if (!ISREF(w)) return false;
  // A nil component counts as 0, not as the caller's default: [nil 5.] gives (0, 5), and a
  // caller's preset survives only when the whole tuple is nil.
  a = floatOf(ww.MMfetch(m, OTOP(w), 0), 0);
  b = floatOf(ww.MMfetch(m, OTOP(w), 1), 0);
  return true;
}

// Null once the document has been destroyed, since destroyPdfObj clears the pointer held by the
// value.
static SPdfDoc* docAt(Mmachine* m, int i) { return static_cast<SPdfDoc*>(ww.MMreadPointer(m, ww.MMget(m, i))); }
// A page of that document, still alive.
static HPDF_Page pageAt(Mmachine* m, int i, SPdfDoc* doc)
{
  // The ownership test also refuses a page of another document. A null document gives a null page,
  // which is why the page natives test the page alone.
  auto page = static_cast<HPDF_Page>(ww.MMreadPointer(m, ww.MMget(m, i)));
  return page && doc && doc->owns(page) ? page : nullptr;
}

// Runs body, which leaves the native's result; nil for any exception.
// libharu's own failures are already logged; anything else is logged here.
template <class Body>
static int guarded(Mmachine* m, int args, const char* native, Body body)
{
  // The body must throw before it changes the stack, because giveNil counts on all args words
  // still being there; that is why the natives call SPdfDoc before they push or pull. SPdfError
  // and bad_alloc both derive from std::exception, so their handlers have to stand before the
  // general one.
  try {
    return body();
  } catch (const SPdfError&) {
  } catch (const std::bad_alloc&) {
    ww.MMechostr(2, "%s : out of memory\n", native);
  } catch (const std::exception& e) {
    ww.MMechostr(2, "%s : %s\n", native, e.what());
  } catch (...) {
    ww.MMechostr(2, "%s : failed\n", native);
  }
  return giveNil(m, args);
}

// ---- natives ----------------------------------------------------------------

static int _CRpdfDocument(Mmachine* m)
{
  const int32_t channel = ww.MMget(m, 4);
  if (channel == NIL) {
    ww.MMechostr(16, "_CRpdfDocument : Channel NIL\n");
    return giveNil(m, 5);
  }
  return guarded(m, 5, "_CRpdfDocument", [&] {
    const std::string title = ww.MMget(m, 3) == NIL ? "" : textAt(m, 3);
    const std::string creator = ww.MMget(m, 2) == NIL ? "" : textAt(m, 2);
    const std::string author = ww.MMget(m, 1) == NIL ? "" : textAt(m, 1);
    // Nil and 0 mean 72 and a negative resolution loses its sign: -300 gives 300.
    int32_t res = intAt(m, 0, 72);
    if (res < 0) res = -res;
    if (res == 0) res = 72;
    // The constructor may throw, and at this point the five arguments are still in place for
    // guarded. Until OBJcreate succeeds no object owns the document, so each failure path below
    // deletes it.
    auto* doc = new SPdfDoc(title.c_str(), creator.c_str(), author.c_str(), static_cast<uint32_t>(res));
    // The arguments make way for the two words OBJcreate works on: the channel, and above it the
    // value holding the pointer.
    for (int i = 0; i < 5; i++) ww.MMpull(m);
    ww.MMpush(m, channel);
    if (ww.MMpushPointer(m, doc) != 0) {
      delete doc;
      ww.MMset(m, 0, NIL);
      return -1;
    }
    // Parent type -1 and handle 0: a document stands under no other object, unlike a page.
    if (int rc = ww.OBJcreate(m, OBJ_PDFDOC_KIVO, reinterpret_cast<intptr_t>(doc), -1, 0)) {
      // The pointer is cleared before the document goes, so no value is left pointing at freed
      // memory. Then the value is pulled and the channel's word becomes the nil result.
      ww.MMclearPointer(m, ww.MMget(m, 0));
      delete doc;
      ww.MMpull(m);
      ww.MMset(m, 0, NIL);
      return rc;
    }
    return 0;
  });
}

static int _DSpdfDocument(Mmachine* m)
{
  const int32_t value = ww.MMget(m, 0);
  if (value == NIL) return giveNil(m, 1);
  // The kernel runs destroyPdfPageObj for the pages and then destroyPdfObj. The answer is 0 for a
  // document already destroyed too; only a nil argument gives nil.
  ww.OBJdelTM(m, OBJ_PDFDOC_KIVO, value);
  return give(m, 1, ITOO(0));
}

static int _SetPdfDocumentCharset(Mmachine* m)
{
  SPdfDoc* doc = docAt(m, 1);
  if (!doc || ww.MMget(m, 0) == NIL) return giveNil(m, 2);
  return guarded(m, 2, "_SetPdfDocumentCharset", [&] {
    // SetCharset just stores the name, so an unknown encoding is accepted here and fails later,
    // when a text asks for a font.
    doc->SetCharset(textAt(m, 0).c_str());
    return give(m, 2, ITOO(0));
  });
}

static int _SavePdfDocument(Mmachine* m)
{
  SPdfDoc* doc = docAt(m, 1);
  if (!doc || ww.MMget(m, 0) == NIL) return giveNil(m, 2);
  return guarded(m, 2, "_SavePdfDocument", [&] {
    doc->SaveToFile(textAt(m, 0).c_str());
    return give(m, 2, ITOO(0));
  });
}

static int _SetPdfPageMode(Mmachine* m)
{
  SPdfDoc* doc = docAt(m, 1);
  if (!doc) return giveNil(m, 2);
  return guarded(m, 2, "_SetPdfPageMode", [&] {
    // The range is left to libharu: PDF_PAGE_MODE_EOF (4) comes back as an SPdfError and so as
    // nil. A nil mode counts as 0, PDF_PAGE_MODE_NONE.
    doc->SetPageMode(intAt(m, 0));
    return give(m, 2, ITOO(0));
  });
}

static int _SetPdfLayoutMode(Mmachine* m)
{
  SPdfDoc* doc = docAt(m, 1);
  if (!doc) return giveNil(m, 2);
  return guarded(m, 2, "_SetPdfLayoutMode", [&] {
    doc->SetPageLayout(intAt(m, 0));
    return give(m, 2, ITOO(0));
  });
}

static int _LoadPdfTrueTypeFont(Mmachine* m)
{
  SPdfDoc* doc = docAt(m, 1);
  if (!doc || ww.MMget(m, 0) == NIL) return giveNil(m, 2);
  return guarded(m, 2, "_LoadPdfTrueTypeFont", [&] {
    // The name returned is what a script passes as the font of later texts, for example
    // "DejaVuSans,Book"; it is not the file's name.
    const std::string name = doc->LoadFontTTF(textAt(m, 0).c_str());
    if (int rc = ww.Mpushstrbloc(m, name.c_str())) return rc;
    return giveTop(m, 2);
  });
}

static int _GetPdfPageSize(Mmachine* m)
{
  SPdfDoc* doc = docAt(m, 1);
  HPDF_Page page = pageAt(m, 0, doc);
  if (!page) return giveNil(m, 2);
  return guarded(m, 2, "_GetPdfPageSize", [&] {
    // Both sizes are read before the first push, since an exception after a push would make
    // guarded's count of words wrong.
    const double w = doc->GetPageWidth(page), h = doc->GetPageHeight(page);
    if (int rc = ww.MMpush(m, FTOO(static_cast<float>(w)))) return rc;
    if (int rc = ww.MMpush(m, FTOO(static_cast<float>(h)))) return rc;
    // MBdeftab takes the count 2 and the two floats below it and leaves one tuple, which giveTop
    // moves over the document and page.
    if (int rc = ww.MMpush(m, ITOO(2))) return rc;
    if (int rc = ww.MBdeftab(m)) return rc;
    return giveTop(m, 2);
  });
}

static int _GetPdfPageTextWidth(Mmachine* m)
{
  SPdfDoc* doc = docAt(m, 4);
  HPDF_Page page = pageAt(m, 3, doc);
  if (!page || ww.MMget(m, 2) == NIL) return giveNil(m, 5);
  return guarded(m, 5, "_GetPdfPageTextWidth", [&] {
    const std::string text = textAt(m, 2);
    const std::string font = ww.MMget(m, 1) == NIL ? "Helvetica" : textAt(m, 1);
    const double w = doc->GetTextWidth(page, text.c_str(), font.c_str(), floatAt(m, 0, 10));
    return give(m, 5, FTOO(static_cast<float>(w)));
  });
}

static int _AddPdfPage(Mmachine* m)
{
  SPdfDoc* doc = docAt(m, 2);
  if (!doc) return giveNil(m, 3);
  // Nil gives an A4 portrait page, because the constants are passed as defaults here; a plain nil
  // integer would be 0, which is the Letter size.
  const int32_t size = intAt(m, 1, HPDF_PAGE_SIZE_A4);
  const int32_t direction = intAt(m, 0, HPDF_PAGE_PORTRAIT);
  // libharu takes its end marker as a size and reads past its table.
  if (size < 0 || size >= HPDF_PAGE_SIZE_EOF) {
    ww.MMechostr(16, "_AddPdfPage : bad page size.\n");
    return giveNil(m, 3);
  }
  return guarded(m, 3, "_AddPdfPage", [&] {
    // The page object must live on the document's channel, and the script does not pass that
    // channel, so it is read from the document's own object record.
    const int32_t rec = ww.OBJfindTH(m, OBJ_PDFDOC_KIVO, reinterpret_cast<intptr_t>(doc));
    if (rec < 0) return giveNil(m, 3);
    const int32_t channel = ww.MMfetch(m, rec, kObjChannel);
    // The page is made while the three arguments are still on the stack, so a libharu failure can
    // be answered by guarded.
    HPDF_Page page = doc->AddPage(size, direction);
    for (int i = 0; i < 3; i++) ww.MMpull(m);
    ww.MMpush(m, channel);
    // Nothing is freed on this path or the next: a libharu page belongs to its document and goes
    // with it.
    if (int rc = ww.MMpushPointer(m, page)) {
      ww.MMset(m, 0, NIL);
      return rc;
    }
    // Naming the document as parent is what makes the kernel delete the page objects before it.
    if (int rc = ww.OBJcreate(m, OBJ_PDFPAGE_KIVO, reinterpret_cast<intptr_t>(page), OBJ_PDFDOC_KIVO,
                              reinterpret_cast<intptr_t>(doc))) {
      ww.MMpull(m);
      ww.MMset(m, 0, NIL);
      return rc;
    }
    return 0;
  });
}

static int _AddPdfPageText(Mmachine* m)
{
  SPdfDoc* doc = docAt(m, 7);
  HPDF_Page page = pageAt(m, 6, doc);
  if (!page || ww.MMget(m, 5) == NIL) return giveNil(m, 8);
  return guarded(m, 8, "_AddPdfPageText", [&] {
    const std::string text = textAt(m, 5);
    double x = 0, y = 0;
    pairAt(m, 4, x, y);
    const std::string font = ww.MMget(m, 2) == NIL ? "Helvetica" : textAt(m, 2);
    doc->AddPageText(page, text.c_str(), x, y, intAt(m, 3), font.c_str(), floatAt(m, 1, 10), flagsAt(m, 0));
    return give(m, 8, ITOO(0));
  });
}

// The bitmap record of an ObjBitmap value, read in place.
static bool bitmapAt(Mmachine* m, int i, SPdfBitmap& b, bool& tagged)
{
  tagged = false;
  const int32_t w = ww.MMget(m, i);
  // Three words are the least that hold the marker at 0 and the record at 2. Until the marker
  // matches, tagged stays false and the caller answers nil without a line.
  if (!ISREF(w) || ww.MMtype(m, OTOP(w)) != MM_VALUES || ww.MMsize(m, OTOP(w)) < 3) return false;
  if (ww.MMfetch(m, OTOP(w), 0) != ITOO(BITMAP_MARKER)) return false;
  tagged = true;
  const int32_t record = ww.MMfetch(m, OTOP(w), 2);
  // The record's type and length are checked before it is read, so a short or foreign block is not
  // interpreted. From here a failure is logged as a bad bitmap.
  if (!ISREF(record) || ww.MMtype(m, OTOP(record)) != MM_RAW || ww.MMsize(m, OTOP(record)) < BITMAP_RECORD_WORDS)
    return false;
  const ObjBitmapRecord r = bitmapRecordRead(ww.MMstart(m, OTOP(record)));
  b.width = r.width;
  b.height = r.height;
  b.bitsPerPixel = r.bitsPerPixel;
  b.bytesPerPixel = r.bytesPerPixel;
  b.bytesPerLine = r.bytesPerLine;
  b.pixels = r.pixelBytes();
  return true;
}

static int _AddPdfPageBitmap(Mmachine* m)
{
  SPdfDoc* doc = docAt(m, 5);
  HPDF_Page page = pageAt(m, 4, doc);
  if (!page) return giveNil(m, 6);
  SPdfBitmap bitmap{};
  bool tagged = false;
  const bool read = bitmapAt(m, 3, bitmap, tagged);
  if (!tagged) return giveNil(m, 6);
  // valid() runs before libharu or the converter sees the record; the pixel pointer and sizes come
  // straight from the script's value.
  if (!read || !bitmap.valid()) {
    ww.MMechostr(16, "_AddPdfPageBitmap : bad bitmap.\n");
    return giveNil(m, 6);
  }
  return guarded(m, 6, "_AddPdfPageBitmap", [&] {
    // Without a size one pixel measures one millimetre: a 5 x 4 bitmap is drawn 5 mm by 4 mm.
    double x = 0, y = 0, w = bitmap.width, h = bitmap.height;
    pairAt(m, 2, x, y);
    pairAt(m, 1, w, h);
    doc->AddPageBitmap(page, bitmap, x, y, w, h, flagsAt(m, 0));
    return give(m, 6, ITOO(0));
  });
}

static int _AddPdfPageImage(Mmachine* m)
{
  SPdfDoc* doc = docAt(m, 5);
  HPDF_Page page = pageAt(m, 4, doc);
  if (!page || ww.MMget(m, 3) == NIL) return giveNil(m, 6);
  return guarded(m, 6, "_AddPdfPageImage", [&] {
    const std::string path = textAt(m, 3);
    // A nil size reaches AddPageImage as 0 by 0, and the image then takes its pixel count as
    // millimetres: a 40 x 30 PNG covers 40 mm by 30 mm.
    double x = 0, y = 0, w = 0, h = 0;
    pairAt(m, 2, x, y);
    pairAt(m, 1, w, h);
    doc->AddPageImage(page, path.c_str(), x, y, w, h, flagsAt(m, 0));
    return give(m, 6, ITOO(0));
  });
}

// Rectangle and ellipse: position, size (required), line width, line
// colour, fill colour, fill switch, flags.
template <bool Ellipse>
static int shapeNative(Mmachine* m, const char* native)
{
  SPdfDoc* doc = docAt(m, 8);
  HPDF_Page page = pageAt(m, 7, doc);
  double x = 0, y = 0, w = 0, h = 0;
  // For an ellipse the pair holds the two radii, so [20. 10.] is drawn 40 mm wide and 20 mm high.
  if (!page || !pairAt(m, 5, w, h)) return giveNil(m, 9);
  return guarded(m, 9, native, [&] {
    pairAt(m, 6, x, y);
    const double lineWidth = std::fabs(floatAt(m, 4, 1));
    // A negative width counts as its absolute value; nil is 1 mm, while 0 is passed on and draws
    // no outline.
    const bool fill = intAt(m, 1) >= 1;
    if (Ellipse)
      doc->AddPageEllipse(page, x, y, w, h, lineWidth, intAt(m, 3), intAt(m, 2), fill, flagsAt(m, 0));
    else
      doc->AddPageRectangle(page, x, y, w, h, lineWidth, intAt(m, 3), intAt(m, 2), fill, flagsAt(m, 0));
    return give(m, 9, ITOO(0));
  });
}
static int _AddPdfPageRectangle(Mmachine* m) { return shapeNative<false>(m, "_AddPdfPageRectangle"); }
static int _AddPdfPageEllipse(Mmachine* m) { return shapeNative<true>(m, "_AddPdfPageEllipse"); }

static int _AddPdfPageLine(Mmachine* m)
{
  SPdfDoc* doc = docAt(m, 5);
  HPDF_Page page = pageAt(m, 4, doc);
  double x1, y1, x2, y2;
  // Both ends are required, so the four coordinates may start unset: they are read only after both
  // pairAt calls have filled them.
  if (!page || !pairAt(m, 3, x1, y1) || !pairAt(m, 2, x2, y2)) return giveNil(m, 6);
  return guarded(m, 6, "_AddPdfPageLine", [&] {
    doc->AddPageLine(page, x1, y1, x2, y2, std::fabs(floatAt(m, 1, 1)), intAt(m, 0));
    return give(m, 6, ITOO(0));
  });
}

static int destroyPdfObj(Mmachine* m, int64_t handle, int32_t value)
{
  // The page objects, being children, are gone by now. Clearing the value afterwards makes docAt
  // return null for scripts that still hold it.
  delete reinterpret_cast<SPdfDoc*>(static_cast<intptr_t>(handle));
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "ObjPdfDoc destroyed.\n");
  return 0;
}

static int destroyPdfPageObj(Mmachine* m, int64_t, int32_t value)
{
  // Only the value is cleared; the page itself is freed with its document, so the handle is not
  // used.
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "ObjPdfPage destroyed.\n");
  return 0;
}

// ---- the package --------------------------------------------------------------

constexpr int kRows = 51;

// Row i of names, functions, argcs and types describes one entry: 2 types, 33 constants and 16
// natives make 51. A new row goes to the same position in all four and raises kRows; a table left
// short would be padded with null or 0 without a compile error.
static const char* const names[kRows] = {
    "ObjPdfDoc", "ObjPdfPage",
    "PDF_PAGE_A3", "PDF_PAGE_A4", "PDF_PAGE_A5", "PDF_PAGE_B4", "PDF_PAGE_B5", "PDF_PAGE_COMM1", "PDF_PAGE_EOF",
    "PDF_PAGE_EXECUTIVE", "PDF_PAGE_LEGAL", "PDF_PAGE_LETTER", "PDF_PAGE_US4X6", "PDF_PAGE_US4X8",
    "PDF_PAGE_US5X7", "PDF_PAGE_PORTRAIT", "PDF_PAGE_LANDSCAPE", "PDF_PAGE_MODE_EOF", "PDF_PAGE_MODE_FULLSCREEN",
    "PDF_PAGE_MODE_NONE", "PDF_PAGE_MODE_OUTLINE", "PDF_PAGE_MODE_THUMBS", "PDF_PAGE_LAYOUT_EOF",
    "PDF_PAGE_LAYOUT_ONE_COLUMN", "PDF_PAGE_LAYOUT_SINGLE", "PDF_PAGE_LAYOUT_TWO_COLUMN_LEFT",
    "PDF_PAGE_LAYOUT_TWO_COLUMN_RIGHT", "PDF_PAGE_LAYOUT_TWO_PAGE_LEFT", "PDF_PAGE_LAYOUT_TWO_PAGE_RIGHT",
    "PDF_ALIGN_LEFT", "PDF_ALIGN_RIGHT", "PDF_ALIGN_CENTER", "PDF_ALIGN_TOP", "PDF_ALIGN_BOTTOM",
    "PDF_ALIGN_MIDDLE",
    "_CRpdfDocument", "_DSpdfDocument", "_SetPdfDocumentCharset", "_SavePdfDocument", "_SetPdfPageMode",
    "_SetPdfLayoutMode", "_LoadPdfTrueTypeFont", "_GetPdfPageSize", "_GetPdfPageTextWidth", "_AddPdfPage",
    "_AddPdfPageText", "_AddPdfPageBitmap", "_AddPdfPageImage", "_AddPdfPageRectangle", "_AddPdfPageEllipse",
    "_AddPdfPageLine",
};

// A constant has no code: its tagged integer travels in the function slot, and argc -1 marks the
// row as such.
static NativeFunction constant(int v) { return reinterpret_cast<NativeFunction>(static_cast<intptr_t>(ITOO(v))); }

static const NativeFunction functions[kRows] = {
    nullptr, nullptr,
    constant(HPDF_PAGE_SIZE_A3), constant(HPDF_PAGE_SIZE_A4), constant(HPDF_PAGE_SIZE_A5),
    constant(HPDF_PAGE_SIZE_B4), constant(HPDF_PAGE_SIZE_B5), constant(HPDF_PAGE_SIZE_COMM10),
    constant(HPDF_PAGE_SIZE_EOF), constant(HPDF_PAGE_SIZE_EXECUTIVE), constant(HPDF_PAGE_SIZE_LEGAL),
    constant(HPDF_PAGE_SIZE_LETTER), constant(HPDF_PAGE_SIZE_US4x6), constant(HPDF_PAGE_SIZE_US4x8),
    constant(HPDF_PAGE_SIZE_US5x7), constant(HPDF_PAGE_PORTRAIT), constant(HPDF_PAGE_LANDSCAPE),
    constant(HPDF_PAGE_MODE_EOF), constant(HPDF_PAGE_MODE_FULL_SCREEN), constant(HPDF_PAGE_MODE_USE_NONE),
    constant(HPDF_PAGE_MODE_USE_OUTLINE), constant(HPDF_PAGE_MODE_USE_THUMBS), constant(HPDF_PAGE_LAYOUT_EOF),
    constant(HPDF_PAGE_LAYOUT_ONE_COLUMN), constant(HPDF_PAGE_LAYOUT_SINGLE),
    constant(HPDF_PAGE_LAYOUT_TWO_COLUMN_LEFT), constant(HPDF_PAGE_LAYOUT_TWO_COLUMN_RIGHT),
    constant(HPDF_PAGE_LAYOUT_TWO_PAGE_LEFT), constant(HPDF_PAGE_LAYOUT_TWO_PAGE_RIGHT),
    constant(PDF_ALIGN_LEFT), constant(PDF_ALIGN_RIGHT), constant(PDF_ALIGN_CENTER), constant(PDF_ALIGN_TOP),
    constant(PDF_ALIGN_BOTTOM), constant(PDF_ALIGN_MIDDLE),
    _CRpdfDocument, _DSpdfDocument, _SetPdfDocumentCharset, _SavePdfDocument, _SetPdfPageMode,
    _SetPdfLayoutMode, _LoadPdfTrueTypeFont, _GetPdfPageSize, _GetPdfPageTextWidth, _AddPdfPage,
    _AddPdfPageText, _AddPdfPageBitmap, _AddPdfPageImage, _AddPdfPageRectangle, _AddPdfPageEllipse,
    _AddPdfPageLine,
};

static const int argcs[kRows] = {
    -3, -3,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1,
    5, 1, 2, 2, 2, 2, 2, 2, 5, 3, 8, 6, 6, 9, 9, 6,
};

static const char* const types[kRows] = {
    nullptr, nullptr,
    "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I",
    "I", "I", "I", "I", "I", "I", "I", "I", "I", "I", "I",
    "fun [Chn S S S I] ObjPdfDoc",
    "fun [ObjPdfDoc] I",
    "fun [ObjPdfDoc S] I",
    "fun [ObjPdfDoc W] I",
    "fun [ObjPdfDoc I] I",
    "fun [ObjPdfDoc I] I",
    "fun [ObjPdfDoc P] S",
    "fun [ObjPdfDoc ObjPdfPage] [F F]",
    "fun [ObjPdfDoc ObjPdfPage S S F] F",
    "fun [ObjPdfDoc I I] ObjPdfPage",
    "fun [ObjPdfDoc ObjPdfPage S [F F] I S F I] I",
    "fun [ObjPdfDoc ObjPdfPage ObjBitmap [F F] [F F] I] I",
    "fun [ObjPdfDoc ObjPdfPage P [F F] [F F] I] I",
    "fun [ObjPdfDoc ObjPdfPage [F F] [F F] F I I I I] I",
    "fun [ObjPdfDoc ObjPdfPage [F F] [F F] F I I I I] I",
    "fun [ObjPdfDoc ObjPdfPage [F F] [F F] F I] I",
};

static int LoadPdfDoc(Mmachine* m)
{
  ww.MMechostr(2, "\n");
  ww.MMechostr(2, " > Loading PDF document Support\n");
  // The types are registered before the package so that their numbers exist when its natives can
  // first be called.
  OBJ_PDFDOC_KIVO = ww.OBJregister(0, 0, destroyPdfObj, "OBJ_PDFDOC_KIVO");
  OBJ_PDFPAGE_KIVO = ww.OBJregister(0, 1, destroyPdfPageObj, "OBJ_PDFPAGE_KIVO");
  const int rc = ww.PKhardpak(m, "mPDFDOC.pkg-1.0", kRows, names, functions, argcs, types);
  ww.MMechostr(2, " > Successfully Loaded\n\n");
  return rc;
}

static int ClosePdfDoc()
{
  ww.MMechostr(2, "\n");
  ww.MMechostr(2, " > Unloading PDF document Support\n");
  ww.MMechostr(2, " > Successfully unloaded\n\n");
  return 0;
}

}  // namespace spdf

int KivoSPdfLoadPlugin(Mmachine* m, CBmachine* table)
{
  // bind comes first, as report and LoadPdfDoc already call through ww. Report is set before the
  // package is registered, so it is in place for the first document.
  spdf::ww.bind(table);
  spdf::machine = m;
  SPdfDoc::Report = spdf::report;
  return spdf::LoadPdfDoc(m);
}

int KivoSPdfUnloadPlugin() { return spdf::ClosePdfDoc(); }

KIVO_PLUGIN(spdf) = {.name = "spdf", .load = KivoSPdfLoadPlugin, .unload = KivoSPdfUnloadPlugin};
