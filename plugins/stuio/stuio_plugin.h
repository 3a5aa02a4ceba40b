// What the TUIO plug-in's tests reach besides its entries: a seam that
// posts a change for a client under any number, and the live clients.
#pragma once
#include <cstdint>
#include <map>

#include "plugins/stuio/tuio_reader.h"

class STuioClient;
enum class TuioChange { CursorAdd, CursorRemove, CursorUpdate, ObjectAdd, ObjectRemove, ObjectUpdate };
// The client is posted as its object's handle.
void TuioTestPost(void* handle, uint64_t number, TuioChange change, const TuioObject& values);
std::map<void*, uint64_t> TuioTestLive();
