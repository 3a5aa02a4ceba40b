// JPEG files written in memory by libjpeg, for the image tests and the
// bitmap benchmark.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

// A w by h JPEG of `components` samples a pixel in colour space `space`;
// row(y) gives the samples of row y, top row first.
template <class Row>
std::string jpegOfRows(int w, int h, int components, J_COLOR_SPACE space, int quality, bool progressive, Row row)
{
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < h; y++) {
    JSAMPROW r = const_cast<JSAMPROW>(row(y));
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string s(reinterpret_cast<char*>(out), size);
  free(out);
  return s;
}
