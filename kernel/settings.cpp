/*
 * Chooses the record sizes and package offsets from KIVO_DEVELOPER in one call; until then they
 * hold the non-developer values.
 */
#include "kernel/settings.h"

#include "support/config.h"

int SIZEVAR = 6;
int FRAMESIZE = 6;
int SIZEPROG = 5;
int SIZEPAK = 3;
int PKGNAM = -5;
int PKGNOD = -6;

int KIVOBaseSettings()
{
  const bool dev = KIVO_DEVELOPER != 0;
  SIZEVAR = dev ? 8 : 6;
  FRAMESIZE = dev ? 8 : 6;
  SIZEPROG = dev ? 8 : 5;
  SIZEPAK = dev ? 5 : 3;
  PKGNAM = dev ? -6 : -5;
  PKGNOD = dev ? -7 : -6;
  return 0;
}
