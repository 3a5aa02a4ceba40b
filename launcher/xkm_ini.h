// The readers of xkm.ini beside the executable, run before the VM thread
// starts: the stand-alone flag, the main keys and the user keys.
#pragma once

int GetStandAlone();
int LoadXkmIni();
int LoadXkmUserIni();
