// What the speech plug-in's tests reach besides its entries: a seam that
// posts an event's record as an object's thread would, under any serial,
// and the serial of a live native object.
#pragma once
#include <cstdint>
#include <map>

int KivoSpeechLoadPlugin(struct Mmachine* m, struct CBmachine* table);
int KivoSpeechUnloadPlugin();

// The record is given up as speechPost's forms give it up.
int SpeechTestPost(int event, void* object, uint64_t serial, void* record);
// 0 for an address that holds no live object of the plug-in.
uint64_t SpeechTestSerialOf(const void* object);
// The live native objects and their serials.
std::map<const void*, uint64_t> SpeechTestLive();
