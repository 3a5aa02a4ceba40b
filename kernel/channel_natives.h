// The natives through which scripts open and close channels and servers,
// send messages and datagrams, run commands in other channels, inspect
// queues and addresses, name the life socket and ask for new machines.
// Each pops its arguments (the last on top) and leaves one result; a
// refusal leaves nil with the code 0. VM thread only.
#pragma once
#include <cstdint>

struct Mmachine;

// The channel whose socket identifier `KIVOsend` runs external commands in.
extern int activeChannel;
// Converts the string on top of the stack to the web encoding in place, as
// a native of one argument; 0 or its code. Installed by the base package;
// null leaves the text as it is.
extern int (*SCwebEncode)(Mmachine* m);
// The channel-natives' process-wide values as at start.
void SCresetChannelNatives();

// Rights as letters C S D M R W K for the bits present, in that order
// (out holds at least 8 bytes).
void SCendcodeRights(int rights, char* out);
// Such letters (any order, other characters ignored) become the rights set.
void SCdefineRights(const char* text);

// Runs an externally delivered command text in the channel of
// activeChannel; the current channel is kept. 0 or the command's code.
int KIVOsend(Mmachine* m, const char* text);

int SCon(Mmachine* m);               // fun [Chn Comm] I
int SConX(Mmachine* m);              // fun [Comm] Comm
int SCsetX(Mmachine* m);             // fun [Chn] Chn
int SCopenchannel(Mmachine* m);      // fun [S S Env] Chn
int SCsetUDP(Mmachine* m);           // fun [Env I S] Chn
int SCsetserver(Mmachine* m);        // fun [Env I S] Srv
int SCcloseserver(Mmachine* m);      // fun [Srv] I
int SCclosechannel(Mmachine* m);     // fun [] I
int SCkillchannel(Mmachine* m);      // fun [Chn] I
int SCsendUDP(Mmachine* m);          // fun [S Comm] I
int SCsendUDPchn(Mmachine* m);       // fun [Chn S Comm] I
int SCscript(Mmachine* m);           // fun [S] I
int SCscriptc(Mmachine* m);          // fun [Chn S] I
int SCscriptc2(Mmachine* m);         // fun [Chn S u0] u0
int SCexecch(Mmachine* m);           // fun [Chn fun u0 u1 u0] u1
int SCsetchannel(Mmachine* m);       // fun [Chn] Chn
int SCenvchannel(Mmachine* m);       // fun [Chn] Env
int SCsetenv(Mmachine* m);           // fun [Chn Env] I
int SCremovepkg(Mmachine* m);        // fun [Env] Env
int SCchgchn(Mmachine* m);           // fun [Chn Chn] Chn
int SCwaitingfifo(Mmachine* m);      // fun [Chn] I
int SCsizewaitingfifo(Mmachine* m);  // fun [Chn] I
int SCsetsizefifo(Mmachine* m);      // fun [Chn I] Chn
int SCchanneltime(Mmachine* m);      // fun [Chn] I
int SCservertime(Mmachine* m);       // fun [Srv] I
int SCchannelname(Mmachine* m);      // fun [Chn] S
int SCchannelIP(Mmachine* m);        // fun [Chn] S
int SCchannelport(Mmachine* m);      // fun [Chn] I
int SCsetsocklife(Mmachine* m);      // fun [Chn] Chn
int SCreduceCapacity(Mmachine* m);   // fun [I] I
int SCtest_exist(Mmachine* m);       // fun [S] I
int SCnewmachine(Mmachine* m);       // fun [S S I I] I
int SCnewmachineS(Mmachine* m);      // fun [P I I] I
