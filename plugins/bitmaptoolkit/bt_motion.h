// The motion natives' limit, which tests check against its formula.
#pragma once

// The share of changed pixels, in percent, at which a sensitivity counts
// as motion: 8 + 0.35 (20 - s) up to 20, 15 x 0.965^s below 80, and 0.55
// of that from 80. Single precision throughout. The limit underflows to 0
// from a sensitivity of about 2900; a share of 0 counts at none.
float BTmotionLimit(float sensitivity);
