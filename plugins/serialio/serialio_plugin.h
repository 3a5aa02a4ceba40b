// What the serial-port plug-in's tests reach besides its entries: the
// settings of _openSIO as the port takes them, and seams that post a chunk
// and read a port's number.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugins/serialio/async_serial.h"

// The settings tuple [baud rate, parity code, character size, stop code].
struct SerialSettings {
  int baudRate = 9600;
  int parityCode = 0;  // 1 odd, 2 even, others none
  int characterSize = 8;
  int stopCode = 0;  // 2 two, 3 one and a half, others one

  // False, with the line to log, for a setting no port could take.
  bool check(std::string* refusal) const;
  AsyncSerial::Parity parity() const;
  AsyncSerial::StopBits stopBits() const;
  BufferedAsyncSerial* makePort(const std::string& name, BufferedAsyncSerial::Poster poster,
                                std::vector<std::string> prefixes = kSerialPrefixes) const;
};

// Posts a chunk for a port as its own thread would, under any number.
void SerialTestPostChunk(BufferedAsyncSerial* port, uint64_t number, const std::string& bytes);
// The live ports and their numbers.
std::map<BufferedAsyncSerial*, uint64_t> SerialTestLivePorts();
