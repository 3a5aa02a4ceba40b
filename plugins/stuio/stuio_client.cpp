#include "plugins/stuio/stuio_client.h"

#include <boost/asio/post.hpp>

STuioClient::STuioClient(int port, TuioListener& listener) : port_(port), reader_(listener) {}

STuioClient::~STuioClient() { Disconnect(); }

bool STuioClient::Connect()
{
  if (IsConnected()) return true;
  // The port is never cut to 16 bits: that would bind another one.
  if (port_ < 1 || port_ > 65535) return false;
  namespace ip = boost::asio::ip;
  boost::system::error_code ec;
  auto socket = std::make_unique<ip::udp::socket>(io_);
  socket->open(ip::udp::v4(), ec);
  if (!ec) socket->bind(ip::udp::endpoint(ip::udp::v4(), static_cast<unsigned short>(port_)), ec);
  if (ec) return false;
  socket_ = std::move(socket);
  io_.restart();
  receive();
  thread_ = std::thread([this] { io_.run(); });
  return true;
}

void STuioClient::Disconnect()
{
  if (!IsConnected()) return;
  // The socket is closed on its own thread, which then runs out of work.
  boost::asio::post(io_, [this] {
    boost::system::error_code ignored;
    socket_->close(ignored);
  });
  thread_.join();
  socket_.reset();
}

void STuioClient::receive()
{
  socket_->async_receive_from(boost::asio::buffer(buffer_), sender_,
                              [this](const boost::system::error_code& ec, size_t n) {
                                if (ec) return;  // closed
                                // A sender's address, not its port: a tracker may send
                                // each message from a socket of its own.
                                reader_.read(buffer_.data(), n, sender_.address().to_string());
                                receive();
                              });
}
