// A PDF document of a script over libharu, measured in millimetres.
//
// Each page's user space is scaled by 72 / resolution, and every length a
// script gives is drawn as DpiScale(MmtoDpi(L)), so it measures L
// millimetres on paper whatever the resolution. The origin is the page's
// bottom-left corner with y upwards unless alignment flags say otherwise.
//
// libharu reports errors through SPdfDoc::ErrorHandler, which logs the
// line and marks the operation failed; when libharu returns, the operation
// clears libharu's error state and throws SPdfError from C++ (never from
// inside libharu, whose C frames cannot be unwound), and the natives answer
// nil. The document stays usable after any failure.
#pragma once
#include <hpdf.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

struct SPdfError : std::runtime_error {
  SPdfError() : std::runtime_error("libharu error") {}
};

// Alignment flags of the package constants.
enum {
  PDF_ALIGN_LEFT = 0,
  PDF_ALIGN_RIGHT = 1,
  PDF_ALIGN_CENTER = 2,
  PDF_ALIGN_TOP = 4,
  PDF_ALIGN_BOTTOM = 8,
  PDF_ALIGN_MIDDLE = 16
};

// A bitmap record as read in place: rows top-down, pixels blue, green, red
// (24 bits) or one gray byte (8 bits).
struct SPdfBitmap {
  int32_t width, height;
  int32_t bitsPerPixel, bytesPerPixel, bytesPerLine;
  const uint8_t* pixels;
  // The record describes rows that can be read as it says.
  bool valid() const;
};

class SPdfDoc {
 public:
  // Where the error lines go; set by the plug-in at load.
  static void (*Report)(const char* line);

  static double MmtoDpi(double mm) { return mm * 2.8346457; }
  static double DpiToMm(double pt) { return pt * 0.35277778; }
  double DpiScale(double pt) const { return pt * (resolution_ * 0.013888889); }
  // A script length in page units.
  double Units(double mm) const { return DpiScale(MmtoDpi(mm)); }
  // The script integer colour: red in the low byte, then green, then blue.
  static void ConvertColor(int32_t c, float& r, float& g, float& b);

  SPdfDoc(const char* title, const char* creator, const char* author, uint32_t resolution);
  ~SPdfDoc();
  SPdfDoc(const SPdfDoc&) = delete;
  SPdfDoc& operator=(const SPdfDoc&) = delete;

  bool owns(HPDF_Page page) const { return pages_.count(page) != 0; }

  HPDF_Page AddPage(int size, int direction);
  double GetPageWidth(HPDF_Page page);
  double GetPageHeight(HPDF_Page page);
  void SetCharset(const char* name) { encoding_ = name; }
  void SetPageMode(int mode);
  void SetPageLayout(int layout);
  void SaveToFile(const char* path);
  std::string LoadFontTTF(const char* path);
  double GetTextWidth(HPDF_Page page, const char* text, const char* font, double size);
  void AddPageText(HPDF_Page page, const char* text, double x, double y, int32_t colour, const char* font, double size,
                   int flags);
  void AddPageImage(HPDF_Page page, const char* path, double x, double y, double w, double h, int flags);
  void AddPageBitmap(HPDF_Page page, const SPdfBitmap& bitmap, double x, double y, double w, double h, int flags);
  void AddPageRectangle(HPDF_Page page, double x, double y, double w, double h, double lineWidth, int32_t lineColour,
                        int32_t fillColour, bool fill, int flags);
  void AddPageEllipse(HPDF_Page page, double x, double y, double rx, double ry, double lineWidth, int32_t lineColour,
                      int32_t fillColour, bool fill, int flags);
  void AddPageLine(HPDF_Page page, double x1, double y1, double x2, double y2, double lineWidth, int32_t colour);

  // Moves (x, y) as the flags say, for an element of w by h on a page of
  // W by H, all in millimetres.
  static void AlignCoords(int flags, double& x, double& y, double W, double H, double w, double h);

 private:
  static void ErrorHandler(HPDF_STATUS error, HPDF_STATUS detail, void* data);
  // Clears libharu's error state; true when there was a failure.
  bool recover();
  // Throws when libharu reported an error since the last check.
  void check();
  HPDF_Font font(const char* name);
  // Converts a packed buffer for libharu: blue, green, red become red,
  // green, blue; gray is copied.
  static std::string ConvertBitmap(const SPdfBitmap& bitmap);
  void shape(HPDF_Page page, bool ellipse, double x, double y, double w, double h, double lineWidth,
             int32_t lineColour, int32_t fillColour, bool fill, int flags);

  HPDF_Doc pdf_ = nullptr;
  std::string encoding_ = "StandardEncoding";
  uint32_t resolution_;
  bool failed_ = false;
  std::set<HPDF_Page> pages_;
};
