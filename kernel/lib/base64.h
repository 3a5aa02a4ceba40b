// Standard base64 (RFC 4648 alphabet, "=" padding) over byte buffers. Pure
// functions, usable from any layer.
#pragma once

// Characters base64_encode writes for n input bytes (n > 0).
inline int base64_encoded_size(int n) { return 4 * ((n + 2) / 3); }
// Writes the text of the n bytes of src into dst; its length.
int base64_encode(const unsigned char* src, int n, char* dst);

// Bytes base64_decode writes for a text of n characters (n a positive
// multiple of 4): three per group, less one per "=" among the last two.
int base64_decoded_size(const char* src, int n);
// Decodes the n characters of src into dst; the length written. No
// character is refused: one outside the alphabet counts as its own value
// modulo 64, and "=" as 0.
int base64_decode(const char* src, int n, unsigned char* dst);
