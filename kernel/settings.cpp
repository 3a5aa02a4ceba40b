#include "kernel/settings.h"

int SIZEVAR = 6;
int FRAMESIZE = 6;
int SIZEPROG = 5;
int SIZEPAK = 3;
int PKGNAM = -5;
int PKGNOD = -6;
