/*
 * Keeps two maps in step, identifier to socket and socket to identifier, so either lookup avoids a
 * scan; adding, removing and resetting change both together. Nothing here closes or frees a
 * socket. Identifiers count up from SC_FIRST_PLUGGED, and removing a socket does not give its
 * number back.
 */
#include "kernel/socketlist.h"

#include <unordered_map>

SCnetLayer SCnet = {};
std::map<int, SSocket*> socketList;
int plugged_sock = SC_FIRST_PLUGGED;
int socklife = 0;
int maxsock = 0;
int MAXSOCKS = 0;
int MAXSOCKSE = 0;
// The reverse of socketList: every event looks its socket up.
static std::unordered_map<const SSocket*, int> idOfSocket;

SSocket* SKGetById(int id)
{
  auto it = socketList.find(id);
  return it == socketList.end() ? nullptr : it->second;
}

int SKGetByHandle(const SSocket* s)
{
  auto it = s ? idOfSocket.find(s) : idOfSocket.end();
  return it == idOfSocket.end() ? 0 : it->second;
}

void SKRemoveSocket(int id)
{
  auto it = socketList.find(id);
  if (it == socketList.end()) return;
  idOfSocket.erase(it->second);
  socketList.erase(it);
}

int SKAddSocket(SSocket* s)
{
  const int id = plugged_sock++;
  socketList[id] = s;
  idOfSocket[s] = id;
  return id;
}

void SKreset()
{
  socketList.clear();
  idOfSocket.clear();
  plugged_sock = SC_FIRST_PLUGGED;
}
