// A TUIO client on a UDP port: its own socket (bound without address reuse,
// so a port in use is refused) read on a receiving thread of its own, each
// datagram handed to the frame reader, whose changes go to the listener on
// that thread.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <thread>

#include "plugins/stuio/tuio_reader.h"

class STuioClient {
 public:
  STuioClient(int port, TuioListener& listener);
  ~STuioClient();  // disconnects first
  STuioClient(const STuioClient&) = delete;
  STuioClient& operator=(const STuioClient&) = delete;

  // Binds the port and starts receiving; whether the client is connected.
  bool Connect();
  // Stops receiving, the thread joined and the port released.
  void Disconnect();
  bool IsConnected() const { return thread_.joinable(); }
  int Port() const { return port_; }

 private:
  void receive();

  const int port_;
  TuioReader reader_;
  boost::asio::io_context io_;
  std::unique_ptr<boost::asio::ip::udp::socket> socket_;
  boost::asio::ip::udp::endpoint sender_;
  std::array<char, 65536> buffer_;
  std::thread thread_;
};
