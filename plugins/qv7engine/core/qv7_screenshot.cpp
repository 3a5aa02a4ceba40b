#include "plugins/qv7engine/core/qv7_screenshot.h"
