#include "kernel/hostservices.h"

SChostServices SChost = {};
