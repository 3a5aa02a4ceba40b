// Channels: the links of the machine to other machines, each with its own
// environment, and the server records. A channel without a socket (an
// unplugged channel) carries the machine's own application.
//
// Channel value (Chn): a 4-word tuple [connection block or nil, environment,
// debug name, channel number]. Connection block (ChannelFifo): a 12-word
// tuple, fields below. Server value (Srv): [command text, listening socket
// identifier, environment, port, start time].
//
// Globals: 0 the current channel, 1 the channel list (newest first), 4 the
// server list, 6 the initial environment, 9 the channel index by socket
// identifier. Everything here runs on the VM thread.
#pragma once
#include <cstdint>

class SSocket;
struct Mmachine;

enum { CHN_FIFO = 0, CHN_ENV = 1, CHN_NAME = 2, CHN_NUMBER = 3, CHN_SIZE = 4 };
enum {
  FIFO_SOCKET = 0,    // identifier; -1 once destroyed
  FIFO_SOCKNAME = 1,  // "%s:%d" of the peer, "unplugged", or the last datagram's sender
  FIFO_QUEUE = 2,     // outgoing message blocks, oldest first
  FIFO_SENT = 3,      // bytes of the oldest block already sent
  FIFO_STATE = 4,     // raw word: 0 new, 2 write blocked, 4 connected, 8 datagram
  FIFO_BUFFER = 5,
  FIFO_WRITEPOS = 6,
  FIFO_END = 7,
  FIFO_READER = 8,
  FIFO_TIME = 9,      // creation, seconds since 1970
  FIFO_LIMIT = 10,    // queue limit in words, nil for none
  FIFO_CAPACITY = 11,
  FIFO_SIZE = 12
};
// The connection state, stored as these raw words.
enum { FIFO_NEW = 0, FIFO_BLOCKED = 2, FIFO_CONNECTED = 4, FIFO_DATAGRAM = 8 };
enum { SRV_COMMAND = 0, SRV_SOCKET = 1, SRV_ENV = 2, SRV_PORT = 3, SRV_TIME = 4, SRV_SIZE = 5 };

constexpr int32_t SC_INDEX_BUCKETS = 307;
constexpr int32_t SC_FIRST_UNPLUGGED = -16384;

// Channel numbers handed out so far; next unplugged socket identifier.
extern int chnID;
extern int unplugged_sock;
// This machine runs the master package (set by the boot).
extern int KivoSuper;

// Pushes a new connection block; 0 or -1.
int SCmakefifo(Mmachine* m);
// Socket identifier of a channel (-1 without connection block); of a server.
int SCgetsocket(Mmachine* m, int32_t chn);
void SCsetsocket(Mmachine* m, int32_t chn, int id);
int SCgetsrvsocket(Mmachine* m, int32_t srv);

// Thomas Wang's 32-bit integer hash; 0 for 0.
uint32_t socketHashCode(int32_t id);
int channelIndexInsert(Mmachine* m, int32_t chn);
int channelIndexRemove(Mmachine* m, int32_t chn);
// The channel value of an identifier, or nil (logged, except for -1).
int32_t channelIndexFind(Mmachine* m, int32_t id);
// The same without the log line.
int32_t channelIndexLookup(Mmachine* m, int32_t id);

// Prepends the current channel to the channel list and the index; 0 or -1.
int SCaddcanal(Mmachine* m);
// Unlinks a channel from the list and the index; one not listed is ignored.
int SCdelcanal(Mmachine* m, int32_t chn);
// Makes the channel of socket id current; 0, or -1 with nil current.
int SCselectcanal(Mmachine* m, int32_t id);
// Unlinks a server from the server list.
int SCdelserver(Mmachine* m, int32_t srv);

// Stack: address (nil for an unplugged channel), command text, environment
// (top). Opens the channel (connected through the network layer to an
// address "host:port"), makes it current, runs the command in it and
// pushes the new channel, or nil, above the three. A connection that fails
// gives nil; a command that fails destroys the channel without callback and
// gives nil with the command's code. The caller restores the current
// channel. 0, or the code (-2 for a nil environment).
int SCopenchannelbis(Mmachine* m);
// Opens the application's unplugged channel in the initial environment and
// runs the command text in it; the stack and the current channel are as on
// entry. 0, or the command's code.
int SCcreateappli(Mmachine* m, const char* name, const char* command);

// Destroys a channel: unlinked, socket closed and unregistered, with the
// callback "_closed" run in the current channel, then environment cleared
// and objects deleted, whatever the callback gave. 0, or the callback's
// code. Nil does nothing.
int SCdestroychannel(Mmachine* m, int32_t chn, int withCallback);
// The current channel, with the callback; -2 without one.
int SCchanneldown(Mmachine* m);

// Non-zero when the machine is dead: its error flag, or 1 when it has no
// channel and no server left. A machine whose globals are not laid out yet
// (no tape, or a start that did not finish) is not judged: 0.
int SCisdead(Mmachine* m);
// True once the machine start has laid out the ten global slots.
bool SChasGlobals(Mmachine* m);

// ---- sockets and the wire protocol -------------------------------------------
// A message is two little-endian length bytes L (1 to 32765 accepted) and L
// bytes: its text and a NUL. The receiver runs "__" and the text in the
// channel's environment; texts beginning "@" are control messages.

constexpr int SC_MESSAGE_MAX = 32765;
constexpr int SC_CHUNK = 16384;  // bytes of a datagram read, the rest cut off
// Bytes read per readable event of a stream: eight of the largest
// messages. A peer that keeps many in flight is read in few trips through
// the network queue, and few messages straddle two reads (such a message is
// gathered in a heap buffer, one copy more).
constexpr int SC_STREAM_CHUNK = 262144;

// The network layer's callback for every socket of channels and servers:
// 0 keeps watching the socket, -1 stops.
int KIVONetEvent(Mmachine* m, SSocket* socket, int kind, int error);
// Feeds n received bytes to the current channel; sender is the datagram's
// "%s:%d" (null for streams). The result is also the machine's error flag.
// The bytes lie outside the heap; a message whole among them runs where it
// lies, its length bytes overwritten.
int SCread(Mmachine* m, int id, char* bytes, int n, const char* sender);
// Sends the current channel's queue with synchronous or asynchronous sends;
// a result of 1 takes the channel down. The result is the error flag.
int SCwrite(Mmachine* m);
int SCwriteAsync(Mmachine* m);
// Queues the message block on top of the stack (popped) to the current
// channel and writes it when the channel is connected.
int SCsendpile(Mmachine* m);
// Logs "problemSock" and asks the network layer for the deferred close.
void SCproblemSock(int id);
// The deferred close: the channel of a plugged identifier goes down with
// "_closed"; the current channel is kept.
int SCclosedeferred(Mmachine* m, int id);
// One accepted connection; the current channel is the server value.
int SCaccept(Mmachine* m, SSocket* socket);
int SCacceptbis(Mmachine* m, SSocket* socket);
// Connected channels of TCP sockets, the life socket excepted.
int SCgetnbsocket(Mmachine* m);
// Sums the announced capacities; above maxsock asks the peer to close one.
int SCchecksum(Mmachine* m);
// Takes the newest other connected channel down.
int SCkilllast(Mmachine* m);
// Stack: environment, port, command text (top). Opens a datagram channel
// as SCopenchannelbis does.
int SCsetUDPserverbis(Mmachine* m);
// Makes the server of a listening identifier current; 0, or -1 with nil.
int SCgetserver(Mmachine* m, int id);
// Prepends the current value (a server) to the server list; 0 or -1.
int SCaddserver(Mmachine* m);

// Native `_channel`, fun [] Chn: the current channel; nil is logged.
int SCchannel(Mmachine* m);
// Native `_closemachine`, fun [] I.
int SCclosemachine(Mmachine* m);
// Destroys every channel (no callbacks), then every server with its
// listening socket, logging "delete servers" once and "close one server"
// per server. 0.
int SCcloseall(Mmachine* m);
