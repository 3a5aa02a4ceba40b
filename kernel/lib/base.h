// The base package "Kivo": its table of natives in registration order, the
// four object types and their events, and the loader that registers them at
// machine start.
#pragma once
#include <cstdint>

#include "kernel/native.h"

struct Mmachine;

constexpr int KIVO_BASE_ROWS = 134;
extern const NativeDefinition base[KIVO_BASE_ROWS];

// Object type numbers and event numbers taken by KIVOloadBase; -1 before.
struct KIVObaseState {
  int threadType, sysCommandType, fileType, zipArchiveType;
  int threadCb;                                     // ObjThread: the thread ended
  int sysCommandCb, sysCommandErrorCb, sysCommandDestroyCb;  // output line, error line, end
  int zipArchiveCb, unzipArchiveCb;
};
extern KIVObaseState kivoBase;
void KIVOresetBaseState();

// The names the rest of the system knows these numbers by.
extern int& OBJ_THREAD_KIVO;
extern int& OBJ_SYSCOMMAND_KIVO;
extern int& OBJ_TYPFILE_KIVO;
extern int& OBJ_ZIPARCHIVE_KIVO;
extern int& OBJ_THREAD_KIVO_CB;
extern int& OBJ_SYSCOMMAND_KIVO_CB;
extern int& OBJ_SYSCOMMAND_KIVO_ERROR_CB;
extern int& OBJ_SYSCOMMAND_KIVO_DESTROY_CB;
extern int& OBJ_ZIPARCHIVE_KIVO_CB;
extern int& OBJ_UNZIPARCHIVE_KIVO_CB;

// Registers the object types, their events and the package; 0 or the
// registration's error.
int KIVOloadBase(Mmachine* m);
