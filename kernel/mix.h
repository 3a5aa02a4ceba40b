// Mixing sample buffers held in strings: a list of [volume buffer] pairs and
// a master volume, 256 meaning unchanged; nil and negative volumes count 0.
// 8-bit samples are unsigned (128 is silence), 16-bit ones signed little-endian.
//
// The arithmetic is exact: a term (volume x sample) >> 8 reaches 2^37 at the
// largest script volume, so terms are summed in 64 bits, and the sum is
// bounded to +-2^32 before the master product, which then cannot overflow
// (such sums clip at any master but 0, and 0 gives 0 either way).
#pragma once

struct Mmachine;

int SCmix8(Mmachine* m);   // `_mix8`, fun [[[I S] r1] I] [S I]
int SCmix16(Mmachine* m);  // `_mix16`, fun [[[I S] r1] I] [S I]
