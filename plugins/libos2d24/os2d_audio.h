// "AudioCmp.pkg": transforms of raw sample strings and GSM 06.10 coding.
#pragma once
#include "plugins/plugin_table.h"

int D2registerAudioPackage(Mmachine* m);
// Frees the codec states scripts still hold.
void D2unloadAudio();
