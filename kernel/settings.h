// Record sizes fixed once at start by the developer mode (KIVOBaseSettings).
#pragma once

extern int SIZEVAR;    // words of a declaration record
extern int FRAMESIZE;  // words of a call frame
extern int SIZEPROG;   // words of a function record
extern int SIZEPAK;    // words of a package record
extern int PKGNAM;     // offset of a package's name
extern int PKGNOD;     // offset of a package's declarations

// Fixes the sizes above from KIVO_DEVELOPER (the developer records carry
// more words). 0.
int KIVOBaseSettings();
