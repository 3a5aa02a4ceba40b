// Natives that report on the machine and its host: rights, memory, version,
// platform and the services this platform answers with fixed values.
#pragma once
#include <cstdint>

struct Mmachine;

constexpr int32_t SC_VERSION = 2040;
constexpr const char* SC_VERSION_NAME = "7.0.0 (64Bits)";
// The release time 1531122210 doubled into 32 bits: scripts read it as -616361438.
constexpr uint32_t SC_VERSION_DATE_WORD = 0xB6862444u;

int SCgetrights(Mmachine* m);              // fun [] I
int SCsetrights(Mmachine* m);              // fun [I] I
int SCsizememory(Mmachine* m);             // fun [] I
int SCfreememory(Mmachine* m);             // fun [] I
int SCtrimmemory(Mmachine* m);             // fun [] I
int SCgetcpuusage(Mmachine* m);            // fun [] I
int SCgetKivoProcesses(Mmachine* m);       // fun [] I
int KIVOmemoryInfos(Mmachine* m);          // fun [] [I I I I I I I I]
int KIVOpowerInfos(Mmachine* m);           // fun [] [I I I I I]
int KIVOmemoryMinMax(Mmachine* m);         // fun [] [I I]
int SCversion(Mmachine* m);                // fun [] I
int SCversionname(Mmachine* m);            // fun [] S
int SCversiondate(Mmachine* m);            // fun [] I
int KIVOcompilerBuilt(Mmachine* m);        // fun [] [S S]
int KIVOgetWebSite(Mmachine* m);           // fun [] S
int SCplatform(Mmachine* m);               // fun [] I
int SCscreendepth(Mmachine* m);            // fun [] I
int SCgetDeviceScreenDensity(Mmachine* m); // fun [] F
int KIVOisPrimary(Mmachine* m);            // fun [] I
int SCisFirstKivo(Mmachine* m);            // fun [] I
int SCisStartMode(Mmachine* m);            // fun [] I
int SCstarterScript(Mmachine* m);          // fun [] S
int SCshowconsole(Mmachine* m);            // fun [] I
int SChideconsole(Mmachine* m);            // fun [] I
int SCopenbrowserhttp(Mmachine* m);        // fun [S] S
int SCopenbrowserhttpP(Mmachine* m);       // fun [P] P
int SCopenbrowserhttpM(Mmachine* m);       // as SCopenbrowserhttp
int SCshareaction(Mmachine* m);            // fun [S [[S S] r1] P S] I
int SCcore(Mmachine* m);                   // writes the memory dump, pushes its result
