// Host natives: the host's name and local addresses, name resolution, the
// operating system and the user, and the executable's directory.
#pragma once

struct Mmachine;

// The host natives' state, one record; the machine start chooses address 0.
struct SChostState {
  int SClocalIPnumber = 0;  // the local address `_hostIP` reports
};
extern SChostState SChostinfo;
inline int& SClocalIPnumber = SChostinfo.SClocalIPnumber;

int SChostname(Mmachine* m);          // fun [] S
int SChostIP(Mmachine* m);            // fun [] S
int SChostIPall(Mmachine* m);         // fun [] [S r1]
int SCsetLocalIPnumber(Mmachine* m);  // fun [I] I
int SCgethostbyname(Mmachine* m);     // fun [S] S
int SCgetnamebyIP(Mmachine* m);       // fun [S] S
int KIVOosInfos(Mmachine* m);         // fun [] [S S S S]
int KIVOgetUserName(Mmachine* m);     // fun [] S
int KIVOgetUserRealName(Mmachine* m); // fun [] S
int KIVOgetKivoPath(Mmachine* m);     // fun [] S
