// What the GPIO plug-in's tests reach besides its entries: the board the
// next load uses instead of the product's, and the real user id it reads.
#pragma once
#include <sys/types.h>

#include "plugins/rpigpio/rpi_board.h"

// A board of the test's own for the loads that follow (null: the product's).
void GPIOTestUseBoard(RpiBoard* board);
// The source of the process's real user id for the loads that follow
// (null: getuid).
void GPIOTestUseRealUserId(uid_t (*source)());
