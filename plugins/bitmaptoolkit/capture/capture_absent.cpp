// CAM: a target without OpenCV's videoio registers no capture package.
#include "plugins/bitmaptoolkit/bt_kernel.h"

int LoadCaptureToolkit(Mmachine*) { return 0; }
void BTpauseCameras(bool) {}
