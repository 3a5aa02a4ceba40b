#include "kernel/net/ssocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <deque>

#include "kernel/machine.h"
#include "support/log.h"

namespace asio = boost::asio;
using boost::system::error_code;
using asio::ip::tcp;
using asio::ip::udp;

// The most one receive takes: a channel's read of a stream (SC_STREAM_CHUNK).
constexpr int SCK_RECV_MAX = 262144;
constexpr int SCK_BACKLOG = 4096;
// Pause of a listener whose accept failed for want of descriptors.
constexpr int SCK_ACCEPT_PAUSE_MS = 100;

static bool endOfStream(const error_code& ec) { return ec == asio::error::eof; }
static bool wouldBlock(const error_code& ec)
{
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

// ---- implementations ----------------------------------------------------------

class SSocketImpl : public std::enable_shared_from_this<SSocketImpl> {
 public:
  virtual ~SSocketImpl() = default;
  virtual void close() = 0;
  virtual int native() = 0;
  // Waits for readability or writability (no data moves).
  virtual void wait(asio::socket_base::wait_type w, std::function<void(const error_code&)> done) = 0;

  SSocket* owner = nullptr;  // cleared at close: later completions do nothing
  bool readArmed = false;
  bool writeArmed = false;

 protected:
  // A failure the owner learns of as an event of the given kind.
  static void report(SSocket* s, int kind, const error_code& ec) { s->onWait(kind, ec); }
};

class SSocketTCP : public SSocketImpl {
 public:
  explicit SSocketTCP(asio::io_context& q) : sock(q) {}
  void close() override
  {
    error_code ignored;
    if (sock.is_open()) sock.shutdown(tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
  }
  int native() override { return sock.is_open() ? static_cast<int>(sock.native_handle()) : -1; }
  void wait(asio::socket_base::wait_type w, std::function<void(const error_code&)> done) override
  {
    sock.async_wait(w, std::move(done));
  }
  // Sends the head of the outgoing queue; the next one once it is all out.
  void sendNext()
  {
    if (outgoing.empty() || sending) return;
    sending = true;
    auto self = std::static_pointer_cast<SSocketTCP>(shared_from_this());
    asio::async_write(sock, asio::buffer(outgoing.front()),
                      [self](const error_code& ec, size_t) { self->handleSend(ec); });
  }
  void handleSend(const error_code& ec)
  {
    sending = false;
    if (!owner) return;
    if (ec) {
      outgoing.clear();
      if (endOfStream(ec)) return;
      owner->setAlive(false);
      // A wait queued behind the failed send is never woken (the failure
      // took the socket's last edge): the failure is the socket's event.
      report(owner, SCK_FD_WRITE, ec);
      return;
    }
    outgoing.pop_front();
    sendNext();
  }

  tcp::socket sock;
  std::deque<std::string> outgoing;  // asynchronous sends, oldest first
  bool sending = false;
  // The last synchronous send left bytes behind: a write wait goes beside
  // the read wait until a send takes all it was given.
  bool writeBlocked = false;
};

class SSocketServerTCP : public SSocketImpl {
 public:
  explicit SSocketServerTCP(asio::io_context& q) : acceptor(q), pause(q) {}
  void close() override
  {
    error_code ignored;
    pause.cancel();
    acceptor.close(ignored);
  }
  int native() override { return acceptor.is_open() ? static_cast<int>(acceptor.native_handle()) : -1; }
  void wait(asio::socket_base::wait_type w, std::function<void(const error_code&)> done) override
  {
    acceptor.async_wait(w, std::move(done));
  }
  void handleAccept(const error_code& ec, std::unique_ptr<SSocket>& fresh);

  tcp::acceptor acceptor;
  asio::steady_timer pause;
};

class SSocketUDP : public SSocketImpl {
 public:
  explicit SSocketUDP(asio::io_context& q) : sock(q) {}
  void close() override
  {
    error_code ignored;
    if (sock.is_open()) sock.shutdown(udp::socket::shutdown_both, ignored);
    sock.close(ignored);
  }
  int native() override { return sock.is_open() ? static_cast<int>(sock.native_handle()) : -1; }
  void wait(asio::socket_base::wait_type w, std::function<void(const error_code&)> done) override
  {
    sock.async_wait(w, std::move(done));
  }
  udp::socket sock;
};

class SSocketServerUDP : public SSocketUDP {
 public:
  using SSocketUDP::SSocketUDP;
};

static SSocketTCP* tcpOf(const std::shared_ptr<SSocketImpl>& i) { return static_cast<SSocketTCP*>(i.get()); }
static SSocketUDP* udpOf(const std::shared_ptr<SSocketImpl>& i) { return static_cast<SSocketUDP*>(i.get()); }
static SSocketServerTCP* serverOf(const std::shared_ptr<SSocketImpl>& i)
{
  return static_cast<SSocketServerTCP*>(i.get());
}

// ---- the facade ---------------------------------------------------------------

SSocket::SSocket(socketType type, asio::io_context& queue, Handler handler, SSocket* parent)
    : queue_(queue), type_(type), parent_(parent), handler_(handler)
{
  switch (type) {
    case TCP_CLIENT:
    case TCP_ACCEPTED: impl_ = std::make_shared<SSocketTCP>(queue); break;
    case TCP_SERVER: impl_ = std::make_shared<SSocketServerTCP>(queue); break;
    case UDP: {
      auto u = std::make_shared<SSocketUDP>(queue);
      error_code ignored;
      u->sock.open(udp::v4(), ignored);
      impl_ = u;
      break;
    }
    case UDP_SERVER: impl_ = std::make_shared<SSocketServerUDP>(queue); break;
  }
  impl_->owner = this;
}

SSocket::~SSocket() { close(); }

void SSocket::close()
{
  if (!impl_) return;
  impl_->owner = nullptr;
  impl_->close();
  alive_ = false;
}

int SSocket::number() const { return impl_ ? impl_->native() : -1; }

// Every send is a whole message or the rest of one: held back for the
// peer's acknowledgement it would wait out the peer's delayed ack.
static void noDelay(tcp::socket& s)
{
  error_code ignored;
  s.set_option(tcp::no_delay(true), ignored);
}

bool SSocket::connect(const asio::ip::address& a, int port)
{
  error_code ec;
  if (type_ == TCP_CLIENT || type_ == TCP_ACCEPTED) {
    tcp::socket& s = tcpOf(impl_)->sock;
    s.connect(tcp::endpoint(a, static_cast<unsigned short>(port)), ec);
    if (!ec) s.non_blocking(true, ec);
    if (!ec) noDelay(s);
  } else if (type_ == UDP) {
    udp::socket& s = udpOf(impl_)->sock;
    const udp::endpoint to(a, static_cast<unsigned short>(port));
    if (s.is_open() && to.protocol() != udp::v4()) s.close(ec);
    if (!s.is_open()) s.open(to.protocol(), ec);
    if (!ec) s.connect(to, ec);
  } else {
    ec = asio::error::operation_not_supported;
  }
  if (ec) {
    MMechostr(16, "Socket connect error : %s\n", ec.message().c_str());
    return false;
  }
  alive_ = true;
  startWrite();
  return true;
}

void SSocket::connect_async(const asio::ip::address& a, int port)
{
  std::shared_ptr<SSocketImpl> self = impl_;
  auto done = [self](const error_code& ec) {
    SSocket* s = self->owner;
    if (!s) return;  // closed meanwhile
    if (!ec) {
      error_code ignored;
      if (s->type_ != UDP) {
        tcpOf(self)->sock.non_blocking(true, ignored);
        noDelay(tcpOf(self)->sock);
      }
      s->alive_ = true;
      s->startWrite();
    } else if (s->handler_) {
      s->handler_(mm, s, SCK_FD_WRITE, 1);
    }
  };
  if (type_ == UDP) {
    udpOf(impl_)->sock.async_connect(udp::endpoint(a, static_cast<unsigned short>(port)), done);
  } else {
    tcpOf(impl_)->sock.async_connect(tcp::endpoint(a, static_cast<unsigned short>(port)), done);
  }
}

bool SSocket::bind(const asio::ip::address& a, int port)
{
  error_code ec;
  if (type_ == TCP_SERVER) {
    tcp::acceptor& acc = serverOf(impl_)->acceptor;
    const tcp::endpoint at(a, static_cast<unsigned short>(port));
    acc.open(at.protocol(), ec);
    // A restarted server gets its port back at once; a port that a live
    // listener holds is still refused (this is not port sharing).
    if (!ec) acc.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acc.bind(at, ec);
    if (!ec) acc.listen(SCK_BACKLOG, ec);
    if (ec) {
      MMechostr(2, "SSocketServerTCP bind error : %s\n", ec.message().c_str());
      error_code ignored;
      acc.close(ignored);
      return false;
    }
    alive_ = true;
    startAccept();
    return true;
  }
  if (type_ == UDP_SERVER) {
    udp::socket& s = udpOf(impl_)->sock;
    const udp::endpoint at(a, static_cast<unsigned short>(port));
    s.open(at.protocol(), ec);
    if (!ec) s.bind(at, ec);
    if (!ec) s.non_blocking(true, ec);
    if (ec) {
      MMechostr(16, "SSocketServerUDP bind error : %s\n", ec.message().c_str());
      error_code ignored;
      s.close(ignored);
      return false;
    }
    alive_ = true;
    startWrite();
    return true;
  }
  return false;
}

bool SSocket::send(const char* bytes, int length, int* count)
{
  error_code ec;
  size_t n = 0;
  if (type_ == TCP_CLIENT || type_ == TCP_ACCEPTED) {
    SSocketTCP* t = tcpOf(impl_);
    if (!t->outgoing.empty()) {
      // Never cut into a message that an asynchronous send is writing.
      t->outgoing.emplace_back(bytes, static_cast<size_t>(length));
      t->sendNext();
      *count = length;
      return true;
    }
    n = t->sock.send(asio::buffer(bytes, static_cast<size_t>(length)), 0, ec);
    if (!ec || wouldBlock(ec)) t->writeBlocked = static_cast<int>(n) < length;
    // The rest goes on the next write event, as soon as the socket takes
    // data, even when the send came from outside an event.
    if (t->writeBlocked && handler_) startWrite();
  } else if (type_ == UDP || type_ == UDP_SERVER) {
    n = udpOf(impl_)->sock.send(asio::buffer(bytes, static_cast<size_t>(length)), 0, ec);
  } else {
    *count = -1;
    return false;
  }
  if (wouldBlock(ec)) {
    *count = 0;
    return true;
  }
  if (ec) {
    MMechostr(16, "Socket Send error : %s\n", ec.message().c_str());
    *count = -1;
    alive_ = false;
    return false;
  }
  *count = static_cast<int>(n);
  return true;
}

int SSocket::receive(char* buf, int maximum, udp::endpoint* from)
{
  const size_t most = static_cast<size_t>(maximum < 0 ? 0 : maximum > SCK_RECV_MAX ? SCK_RECV_MAX : maximum);
  error_code ec;
  size_t n = 0;
  if (type_ == TCP_CLIENT || type_ == TCP_ACCEPTED) {
    n = tcpOf(impl_)->sock.receive(asio::buffer(buf, most), 0, ec);
    if (from) *from = udp::endpoint(asio::ip::address_v4::any(), 0);
  } else if (type_ == UDP || type_ == UDP_SERVER) {
    udp::endpoint sender;
    n = udpOf(impl_)->sock.receive_from(asio::buffer(buf, most), sender, 0, ec);
    if (from) *from = sender;
  } else {
    return -1;
  }
  if (wouldBlock(ec)) return 0;
  if (ec) {
    if (!endOfStream(ec)) {
      MMechostr(16, "Socket recvfrom error : %s\n", ec.message().c_str());
      alive_ = false;
    }
    return -1;
  }
  return static_cast<int>(n);
}

int SSocket::recvfrom(int maximum, udp::endpoint* from, std::string& out)
{
  out.resize(static_cast<size_t>(maximum < 0 ? 0 : maximum > SCK_RECV_MAX ? SCK_RECV_MAX : maximum));
  const int n = receive(out.data(), maximum, from);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return n;
}

bool SSocket::sendto(const asio::ip::address& a, int port, const char* bytes, int length)
{
  if (type_ != UDP && type_ != UDP_SERVER) return false;
  udp::socket& s = udpOf(impl_)->sock;
  error_code ec;
  const udp::endpoint to(a, static_cast<unsigned short>(port));
  if (!s.is_open()) s.open(to.protocol(), ec);
  if (!ec) s.send_to(asio::buffer(bytes, static_cast<size_t>(length)), to, 0, ec);
  if (ec && !wouldBlock(ec)) {
    MMechostr(16, "Socket error : %s\n", ec.message().c_str());
    alive_ = false;
    return false;
  }
  return true;
}

void SSocket::send_async(const char* bytes, int length)
{
  if (type_ != TCP_CLIENT && type_ != TCP_ACCEPTED) return;
  SSocketTCP* t = tcpOf(impl_);
  size_t n = 0;
  // With nothing queued, a connected socket takes what it can at once, so
  // only the rest is copied aside; a socket still connecting is not yet
  // non-blocking and queues all.
  if (t->outgoing.empty() && !t->sending && t->sock.is_open() && t->sock.non_blocking()) {
    error_code ec;
    n = t->sock.send(asio::buffer(bytes, static_cast<size_t>(length)), 0, ec);
    if (ec && !wouldBlock(ec)) {
      // As a failed asynchronous send: the socket is dead, nothing queued.
      if (!endOfStream(ec)) alive_ = false;
      return;
    }
    if (static_cast<int>(n) >= length) return;
  }
  t->outgoing.emplace_back(bytes + n, static_cast<size_t>(length) - n);
  t->sendNext();
}

bool SSocket::getEndpoint(asio::ip::address* a, int* port)
{
  if (type_ != TCP_CLIENT && type_ != TCP_ACCEPTED) return false;
  error_code ec;
  tcp::socket& s = tcpOf(impl_)->sock;
  const tcp::endpoint e = type_ == TCP_CLIENT ? s.local_endpoint(ec) : s.remote_endpoint(ec);
  if (ec) return false;
  *a = e.address();
  *port = e.port();
  return true;
}

// ---- the readiness cycle ------------------------------------------------------

void SSocket::startRead()
{
  if (impl_->readArmed || !impl_->owner) return;
  impl_->readArmed = true;
  std::shared_ptr<SSocketImpl> self = impl_;
  impl_->wait(asio::socket_base::wait_read, [self](const error_code& ec) {
    self->readArmed = false;
    if (SSocket* s = self->owner) s->onWait(SCK_FD_READ, ec);
  });
}

void SSocket::startWrite()
{
  if (impl_->writeArmed || !impl_->owner) return;
  impl_->writeArmed = true;
  std::shared_ptr<SSocketImpl> self = impl_;
  impl_->wait(asio::socket_base::wait_write, [self](const error_code& ec) {
    self->writeArmed = false;
    if (SSocket* s = self->owner) s->onWait(SCK_FD_WRITE, ec);
  });
}

// handleRead and handleWrite: the handler moves the bytes; its 0 arms the
// other wait, so a watched socket alternates between them.
void SSocket::onWait(int kind, const error_code& ec)
{
  if (!handler_) return;  // a socket without handler is never watched
  int error = 0;
  if (ec && !endOfStream(ec)) {
    alive_ = false;
    error = 1;
  }
  std::shared_ptr<SSocketImpl> self = impl_;
  const socketType type = type_;
  const int r = handler_(mm, this, kind, error);
  if (!self->owner) return;  // the handler closed (and perhaps freed) this socket
  if (r != 0) return;
  if (error && !wouldBlock(ec)) {
    const bool tcpType = type == TCP_CLIENT || type == TCP_ACCEPTED;
    if (kind == SCK_FD_READ) {
      if (tcpType) MMechostr(16, "SSocketTCP read : %s\n", ec.message().c_str());
      else if (type == UDP) MMechostr(16, "SSocketUDP read error : %s\n", ec.message().c_str());
    } else {
      if (tcpType) MMechostr(16, "SSocketTCP write : %s\n", ec.message().c_str());
      else if (type == UDP) MMechostr(16, "SSocketUDP write error : %s\n", ec.message().c_str());
    }
    return;
  }
  if (kind == SCK_FD_READ) {
    startWrite();
  } else {
    startRead();
    if ((type == TCP_CLIENT || type == TCP_ACCEPTED) && tcpOf(self)->writeBlocked) startWrite();
  }
}

void SSocket::startSession()
{
  error_code ignored;
  tcpOf(impl_)->sock.non_blocking(true, ignored);
  noDelay(tcpOf(impl_)->sock);
  alive_ = true;
  startWrite();
}

void SSocket::startAccept()
{
  if (!impl_->owner) return;
  std::shared_ptr<SSocketImpl> self = impl_;
  // The new socket travels with the wait; it is freed with it when the
  // accept is abandoned.
  auto fresh = std::make_shared<std::unique_ptr<SSocket>>(new SSocket(TCP_ACCEPTED, queue_, handler_, this));
  tcp::socket& into = tcpOf((*fresh)->impl_)->sock;
  serverOf(impl_)->acceptor.async_accept(
      into, [self, fresh](const error_code& ec) { serverOf(self)->handleAccept(ec, *fresh); });
}

void SSocketServerTCP::handleAccept(const error_code& ec, std::unique_ptr<SSocket>& fresh)
{
  SSocket* server = owner;
  if (!server) return;
  if (ec == asio::error::operation_aborted) return;
  SSocket* accepted = nullptr;
  if (ec) {
    MMechostr(16, "Socket error : %s\n", ec.message().c_str());
    fresh.reset();
  } else {
    accepted = fresh.release();
    accepted->startSession();
  }
  server->setAlive(true);
  const int error = ec && !endOfStream(ec) ? 1 : 0;
  std::shared_ptr<SSocketImpl> self = shared_from_this();
  const int r = server->getCallback() ? server->getCallback()(mm, accepted, SCK_FD_ACCEPT, error) : 0;
  if (!self->owner) return;
  if (!ec) {
    if (r == 0) server->startAccept();
    return;
  }
  // A failed accept does not end the listener; when descriptors ran out it
  // waits a little so that the failure does not spin.
  if (ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space) {
    pause.expires_after(std::chrono::milliseconds(SCK_ACCEPT_PAUSE_MS));
    pause.async_wait([self](const error_code& e) {
      if (!e && self->owner) self->owner->startAccept();
    });
  } else {
    server->startAccept();
  }
}
