// Script threads and system commands of the base package: the natives, the
// event hooks and the destroy callbacks that KIVOloadBase registers.
#pragma once
#include <cstdint>

struct Mmachine;

// Registers "ObjThread" and "ObjSysCommand" with their events.
void KLregisterWorkerTypes();
int KIVOstartThread(Mmachine* m);
int KIVOstopThread(Mmachine* m);
int KIVOcallSysCommand(Mmachine* m);
int KIVOkillSysCommand(Mmachine* m);

int getThreadCb(Mmachine* m, int64_t a, int64_t b);
int getSysCommandCb(Mmachine* m, int64_t a, int64_t b);
int getSysCommandErrorCb(Mmachine* m, int64_t a, int64_t b);
int getSysCommandDestroyCb(Mmachine* m, int64_t a, int64_t b);

int destroyKIVOthread(Mmachine* m, int64_t handle, int32_t scriptValue);
int destroyKIVOsysCommand(Mmachine* m, int64_t handle, int32_t scriptValue);
