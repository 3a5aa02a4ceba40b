#include "kernel/net/sockets.h"

#include "support/log.h"

int maxsock = 0;
int MAXSOCKSE = 0;

int SCKinit()
{
  maxsock = 1000001;
  MAXSOCKSE = 1000;
  MMechostr(8, " Kivo Server allows for a maximum of %d sockets.\n", maxsock);
  return 0;
}
