#include "plugins/serialio/async_serial.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <system_error>
#include <thread>

const std::vector<std::string> kSerialPrefixes = {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM", "/dev/rfcomm"};

namespace {
constexpr size_t kReadBufferSize = 512;
}

// Handlers hold the bare pointer: they run only on the port's thread, which
// is joined before the implementation goes.
class AsyncSerialImpl {
 public:
  boost::asio::io_context io;
  boost::asio::serial_port port{io};
  boost::asio::steady_timer wait{io};
  std::thread thread;

  mutable std::mutex nameMutex;
  std::string name;  // written on the port's thread when a short name resolves
  std::vector<std::string> prefixes;
  unsigned int baudRate = 9600;
  AsyncSerial::Parity parity{AsyncSerial::Parity::none};
  AsyncSerial::CharacterSize size{8};
  AsyncSerial::FlowControl flow{AsyncSerial::FlowControl::none};
  AsyncSerial::StopBits stop{AsyncSerial::StopBits::one};

  std::atomic<bool> open{false};
  bool error = false;
  mutable std::mutex errorMutex;
  bool quit = false;
  mutable std::mutex quitMutex;

  std::vector<char> writeQueue;
  std::mutex writeQueueMutex;
  std::shared_ptr<std::vector<char>> writeBuffer;  // the write in flight, if any
  size_t writeBufferSize = 0;

  char readBuffer[kReadBufferSize];
  // Set by a derived constructor while the thread may already be reading.
  std::mutex callbackMutex;
  std::function<void(const char*, size_t)> callback;

  std::atomic<uint64_t> attempts{0};
  std::atomic<uint64_t> writes{0};

  bool quitting() const
  {
    std::lock_guard<std::mutex> hold(quitMutex);
    return quit;
  }
  void setError(bool e)
  {
    std::lock_guard<std::mutex> hold(errorMutex);
    error = e;
  }

  void retry();
  void retryLater();
  void doRead();
  void readEnd(const boost::system::error_code& ec, size_t count);
  void doWrite();
  void writeEnd(const boost::system::error_code& ec);
  void startWrite();
  void doClose();
};

// ---- opening -----------------------------------------------------------------------
void AsyncSerialImpl::retry()
{
  if (open || quitting()) return;
  std::string device;
  {
    std::lock_guard<std::mutex> hold(nameMutex);
    device = name;
  }
  if (device.size() <= 3) {
    for (const std::string& prefix : prefixes)
      if (AsyncSerial::isPortAvailable(prefix + device)) {
        device = prefix + device;
        std::lock_guard<std::mutex> hold(nameMutex);
        name = device;  // kept for good, reopenings included
        break;
      }
  }
  setError(true);
  boost::system::error_code ec;
  port.open(device, ec);
  if (!ec) port.set_option(boost::asio::serial_port_base::baud_rate(baudRate), ec);
  if (!ec) port.set_option(parity, ec);
  if (!ec) port.set_option(size, ec);
  if (!ec) port.set_option(flow, ec);
  if (!ec) port.set_option(stop, ec);
  if (ec) {
    // A device that opened but took no settings is closed here: every
    // attempt starts from a closed port.
    boost::system::error_code ignored;
    if (port.is_open()) port.close(ignored);
    attempts++;
    retryLater();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(writeQueueMutex);
    writeQueue.clear();
  }
  writeBuffer.reset();
  writeBufferSize = 0;
  doRead();
  setError(false);
  open = true;
  attempts++;
}

void AsyncSerialImpl::retryLater()
{
  if (quitting()) return;
  wait.expires_after(kSerialRetryInterval);
  wait.async_wait([self = this](const boost::system::error_code& ec) {
    if (!ec) self->retry();
  });
}

// ---- reading --------------------------------------------------------------------------
void AsyncSerialImpl::doRead()
{
  port.async_read_some(boost::asio::buffer(readBuffer, kReadBufferSize),
                       [self = this](const boost::system::error_code& ec, size_t count) {
                         self->readEnd(ec, count);
                       });
}

void AsyncSerialImpl::readEnd(const boost::system::error_code& ec, size_t count)
{
  if (ec) {
    // When not open this is a read cancelled by a close.
    if (open) {
      doClose();
      setError(true);
    }
    return;
  }
  {
    std::lock_guard<std::mutex> hold(callbackMutex);
    if (callback) callback(readBuffer, count);
  }
  doRead();
}

// ---- writing --------------------------------------------------------------------------
void AsyncSerialImpl::doWrite()
{
  if (writeBuffer || !open) return;
  std::lock_guard<std::mutex> hold(writeQueueMutex);
  if (writeQueue.empty()) return;
  startWrite();
}

// Moves the whole queue into the write buffer and sends it; the caller holds
// the queue's lock.
void AsyncSerialImpl::startWrite()
{
  writeBuffer = std::make_shared<std::vector<char>>(std::move(writeQueue));
  writeQueue.clear();
  writeBufferSize = writeBuffer->size();
  writes++;
  boost::asio::async_write(port, boost::asio::buffer(writeBuffer->data(), writeBufferSize),
                           [self = this](const boost::system::error_code& ec, size_t) {
                             self->writeEnd(ec);
                           });
}

void AsyncSerialImpl::writeEnd(const boost::system::error_code& ec)
{
  if (ec) {
    setError(true);
    doClose();
    return;
  }
  std::lock_guard<std::mutex> hold(writeQueueMutex);
  if (writeQueue.empty() || !open) {
    writeBuffer.reset();
    writeBufferSize = 0;
    return;
  }
  startWrite();
}

// ---- closing --------------------------------------------------------------------------
void AsyncSerialImpl::doClose()
{
  boost::system::error_code ec;
  port.cancel(ec);
  if (ec) setError(true);
  port.close(ec);
  if (ec) setError(true);
  open = false;
  {
    std::lock_guard<std::mutex> hold(writeQueueMutex);
    writeQueue.clear();
  }
  writeBuffer.reset();
  writeBufferSize = 0;
  // After an error the device gets a moment before it is opened again.
  if (!quitting()) retryLater();
}

// ---- AsyncSerial -------------------------------------------------------------------------
AsyncSerial::AsyncSerial(const std::string& name, unsigned int baudRate, Parity parity, CharacterSize size,
                         FlowControl flow, StopBits stop, std::vector<std::string> prefixes)
    : AsyncSerial(Deferred{}, name, baudRate, parity, size, flow, stop, std::move(prefixes))
{
  start();
}

AsyncSerial::AsyncSerial(Deferred, const std::string& name, unsigned int baudRate, Parity parity, CharacterSize size,
                         FlowControl flow, StopBits stop, std::vector<std::string> prefixes)
    : pimpl_(std::make_shared<AsyncSerialImpl>())
{
  AsyncSerialImpl& p = *pimpl_;
  p.name = name;
  p.prefixes = std::move(prefixes);
  p.baudRate = baudRate;
  p.parity = parity;
  p.size = size;
  p.flow = flow;
  p.stop = stop;
}

void AsyncSerial::start()
{
  AsyncSerialImpl& p = *pimpl_;
  // Queued before the thread runs the context, so it always finds work.
  boost::asio::post(p.io, [impl = pimpl_.get()] { impl->retry(); });
  p.thread = std::thread([impl = pimpl_.get()] { impl->io.run(); });
}

AsyncSerial::~AsyncSerial()
{
  try {
    close();
  } catch (...) {
  }
}

bool AsyncSerial::isOpen() const { return pimpl_->open; }

bool AsyncSerial::errorStatus() const
{
  std::lock_guard<std::mutex> hold(pimpl_->errorMutex);
  return pimpl_->error;
}

void AsyncSerial::setErrorStatus(bool e) { pimpl_->setError(e); }

bool AsyncSerial::quitStatus() const { return pimpl_->quitting(); }

void AsyncSerial::setQuitStatus(bool q)
{
  std::lock_guard<std::mutex> hold(pimpl_->quitMutex);
  pimpl_->quit = q;
}

void AsyncSerial::write(const char* bytes, size_t count)
{
  if (!isOpen() || count == 0) return;
  {
    std::lock_guard<std::mutex> hold(pimpl_->writeQueueMutex);
    pimpl_->writeQueue.insert(pimpl_->writeQueue.end(), bytes, bytes + count);
  }
  boost::asio::post(pimpl_->io, [impl = pimpl_.get()] { impl->doWrite(); });
}

void AsyncSerial::write(const std::vector<char>& bytes) { write(bytes.data(), bytes.size()); }

void AsyncSerial::writeString(const std::string& text) { write(text.data(), text.size()); }

void AsyncSerial::close()
{
  AsyncSerialImpl& p = *pimpl_;
  if (quitStatus() && !p.thread.joinable()) return;  // closed already
  setQuitStatus(true);
  p.io.stop();  // pending attempts, reads and writes are abandoned
  if (p.thread.joinable()) p.thread.join();
  if (p.open || p.port.is_open()) {
    p.open = false;
    p.doClose();  // no reopening: the quit flag is set
  }
  if (errorStatus()) throw std::system_error(std::make_error_code(std::errc::io_error), "Error while closing the device");
}

void AsyncSerial::setReadCallback(std::function<void(const char*, size_t)> callback)
{
  std::lock_guard<std::mutex> hold(pimpl_->callbackMutex);
  pimpl_->callback = std::move(callback);
}

void AsyncSerial::clearReadCallback()
{
  std::lock_guard<std::mutex> hold(pimpl_->callbackMutex);
  pimpl_->callback = nullptr;
}

std::string AsyncSerial::portName() const
{
  std::lock_guard<std::mutex> hold(pimpl_->nameMutex);
  return pimpl_->name;
}

uint64_t AsyncSerial::attempts() const { return pimpl_->attempts; }
uint64_t AsyncSerial::writesStarted() const { return pimpl_->writes; }

bool AsyncSerial::isPortAvailable(const std::string& name)
{
  boost::asio::io_context io;
  boost::asio::serial_port port(io);
  boost::system::error_code ec;
  port.open(name, ec);
  if (ec) return false;
  port.close(ec);
  return true;
}

// ---- CallbackAsyncSerial ----------------------------------------------------------------
CallbackAsyncSerial::~CallbackAsyncSerial()
{
  try {
    close();
  } catch (...) {
  }
  clearReadCallback();
}

// ---- BufferedAsyncSerial ----------------------------------------------------------------
BufferedAsyncSerial::BufferedAsyncSerial(const std::string& name, unsigned int baudRate, Parity parity,
                                         CharacterSize size, FlowControl flow, StopBits stop,
                                         std::vector<std::string> prefixes, Poster poster)
    : AsyncSerial(Deferred{}, name, baudRate, parity, size, flow, stop, std::move(prefixes)), poster_(std::move(poster))
{
  // In place before the first read: bytes already waiting on the line are
  // read at once.
  setReadCallback([this](const char* bytes, size_t count) { readCallback(bytes, count); });
  start();
}

BufferedAsyncSerial::~BufferedAsyncSerial()
{
  // The port's thread ends before the queue it fills goes.
  try {
    close();
  } catch (...) {
  }
  clearReadCallback();
}

void BufferedAsyncSerial::readCallback(const char* bytes, size_t count)
{
  std::lock_guard<std::mutex> hold(readQueueMutex_);
  readQueue_.insert(readQueue_.end(), bytes, bytes + count);
  if (!poster_) return;
  poster_(this, std::string(readQueue_.begin(), readQueue_.end()));
  readQueue_.clear();
}

size_t BufferedAsyncSerial::read(char* buffer, size_t size)
{
  std::lock_guard<std::mutex> hold(readQueueMutex_);
  const size_t n = std::min(size, readQueue_.size());
  std::copy(readQueue_.begin(), readQueue_.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  readQueue_.erase(readQueue_.begin(), readQueue_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

std::vector<char> BufferedAsyncSerial::read()
{
  std::lock_guard<std::mutex> hold(readQueueMutex_);
  std::vector<char> all;
  all.swap(readQueue_);
  return all;
}

std::string BufferedAsyncSerial::readString()
{
  std::lock_guard<std::mutex> hold(readQueueMutex_);
  std::string all(readQueue_.begin(), readQueue_.end());
  readQueue_.clear();
  return all;
}

std::string BufferedAsyncSerial::readStringUntil(const std::string& delimiter)
{
  std::lock_guard<std::mutex> hold(readQueueMutex_);
  auto at = findStringInVector(readQueue_, delimiter);
  if (at == readQueue_.end()) return "";
  std::string before(readQueue_.begin(), at);
  readQueue_.erase(readQueue_.begin(), at + static_cast<std::ptrdiff_t>(delimiter.size()));
  return before;
}

std::vector<char>::iterator BufferedAsyncSerial::findStringInVector(std::vector<char>& v, const std::string& text)
{
  if (text.empty()) return v.end();
  return std::search(v.begin(), v.end(), text.begin(), text.end());
}
