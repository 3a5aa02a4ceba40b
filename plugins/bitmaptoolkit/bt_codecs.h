// The readers of image files and encoded bytes that the codec natives run,
// apart from the machine (the fuzz targets call them too).
#pragma once
#include <opencv2/core.hpp>

#include <string>
#include <vector>

// An image file of any format OpenCV's codecs read, as 3-byte pixels
// (alpha dropped, grey expanded); empty when it could not be read or is no
// regular file (logged "%s : not a regular file", never waited on). Throws
// what OpenCV throws.
cv::Mat BTreadImageFile(const std::string& path);

// Decodes the bytes into the view when they hold an image of its size and
// pixel size, and answers true; leaves the view and answers false
// otherwise. *heldImage, when given, tells whether the bytes held an image
// of any size. Throws what OpenCV throws.
bool BTdecodeInto(const std::vector<uchar>& bytes, cv::Mat& view, bool* heldImage = nullptr);
