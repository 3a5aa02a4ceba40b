// SSocket: one TCP or UDP socket on the network queue, driven by readiness.
//
// A wait never moves data: the layer waits until a socket can be read, can
// be written or has accepted a connection, then calls the socket's handler
// with an event kind; the handler moves the bytes with the synchronous calls
// below and answers 0 to keep watching, anything else to stop. Only the VM
// thread runs the queue, so completions never overlap and need no lock.
//
// The facade is owned by its creator; the implementation object is shared
// with every pending wait, and its link to the facade is cleared at close,
// so a completion that arrives after a close does nothing.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <memory>
#include <string>

struct Mmachine;

// Event kinds given to the handler.
enum { SCK_FD_READ = 1, SCK_FD_WRITE = 2, SCK_FD_ACCEPT = 8, SCK_FD_CONNECT = 16, SCK_FD_CLOSE = 32 };

class SSocketImpl;

class SSocket {
 public:
  enum socketType { TCP_CLIENT = 0, UDP = 1, TCP_SERVER = 2, UDP_SERVER = 3, TCP_ACCEPTED = 4 };
  // handler(machine, socket, kind, error): error is 1 when the wait ended
  // with an error other than end of stream.
  typedef int (*Handler)(Mmachine* m, SSocket* s, int kind, int error);

  SSocket(socketType type, boost::asio::io_context& queue, Handler handler, SSocket* parent);
  ~SSocket();
  SSocket(const SSocket&) = delete;
  SSocket& operator=(const SSocket&) = delete;

  // Synchronous connect (types 0, 4, 1); on success alive and the write
  // wait armed.
  bool connect(const boost::asio::ip::address& a, int port);
  // Asynchronous connect; a failure reaches the handler once as kind 2, error 1.
  void connect_async(const boost::asio::ip::address& a, int port);
  // Type 2: listen and accept; type 3: bind and arm the write wait.
  bool bind(const boost::asio::ip::address& a, int port);
  // One send that never waits: count = bytes taken (0 when it would block),
  // -1 and false on error. Bytes of an asynchronous send still going out go
  // first, so a synchronous send then joins their queue whole.
  bool send(const char* bytes, int length, int* count);
  // One receive of at most min(maximum, 65536) bytes into buf: the count,
  // 0 when nothing waits, -1 at end of stream or on error. For UDP the
  // sender.
  int receive(char* buf, int maximum, boost::asio::ip::udp::endpoint* from);
  // The same into out, which holds just the bytes received.
  int recvfrom(int maximum, boost::asio::ip::udp::endpoint* from, std::string& out);
  // One datagram from a type-1 or type-3 socket.
  bool sendto(const boost::asio::ip::address& a, int port, const char* bytes, int length);
  // TCP connections only: the bytes go out after every earlier asynchronous
  // send, continued until all is out or an error occurs; what the socket
  // does not take at once is copied aside.
  void send_async(const char* bytes, int length);
  // Local endpoint of type 0, peer endpoint of type 4; false otherwise.
  bool getEndpoint(boost::asio::ip::address* a, int* port);
  void close();

  bool isAlive() const { return alive_; }
  void setAlive(bool a) { alive_ = a; }
  SSocket* getParent() const { return parent_; }
  void setParent(SSocket* p) { parent_ = p; }
  Handler getCallback() const { return handler_; }
  socketType type() const { return type_; }
  boost::asio::io_context& queue() { return queue_; }
  // The system descriptor, -1 when closed: the number the log shows.
  int number() const;

  void startRead();
  void startWrite();
  void startAccept();
  void startSession();

 private:
  friend class SSocketImpl;
  void onWait(int kind, const boost::system::error_code& ec);

  bool alive_ = false;
  std::shared_ptr<SSocketImpl> impl_;
  boost::asio::io_context& queue_;
  socketType type_;
  SSocket* parent_;
  Handler handler_;
};
