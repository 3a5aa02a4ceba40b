// The coders behind the packing natives, over plain bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Appends the LZW code stream of in (clear and end codes included) to out;
// false when the dictionary cannot be allocated.
bool KLlzwEncode(const unsigned char* in, size_t n, std::vector<unsigned char>& out);
// Appends the bytes of an LZW code stream to out; false for a damaged
// stream or when the dictionary cannot be allocated. *clears (when given)
// counts the clear codes met.
bool KLlzwDecode(const unsigned char* in, size_t n, std::vector<unsigned char>& out, int* clears = nullptr);
// The room unzip gives a stream of streamBytes zlib bytes that announces
// `stored` bytes: never more than deflate can expand those bytes to.
uint64_t KLunzipRoom(uint64_t stored, uint64_t streamBytes);
