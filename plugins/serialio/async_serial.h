// A serial port driven by an input/output thread of its own (AsyncSerial):
// it opens the device in the background and keeps trying while it cannot,
// reads without end into a fixed buffer and hands every chunk to a read
// callback, sends queued writes in order, and after a read or write error
// closes the device and opens it again. BufferedAsyncSerial adds a read
// queue and hands each chunk on to a poster; CallbackAsyncSerial exposes
// the read callback.
//
// Invariants: the device, the write buffer and the read buffer are touched
// only on the port's thread; writers from other threads only append to the
// write queue under its lock. A failed attempt or an error waits
// kSerialRetryInterval before the next attempt, so a missing device costs
// next to nothing; the first attempt starts at once.
#pragma once
#include <boost/asio/serial_port_base.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AsyncSerialImpl;

// Where a short name (three characters at most) is looked for, in order.
extern const std::vector<std::string> kSerialPrefixes;
constexpr std::chrono::milliseconds kSerialRetryInterval{200};

class AsyncSerial {
 public:
  using Parity = boost::asio::serial_port_base::parity;
  using CharacterSize = boost::asio::serial_port_base::character_size;
  using FlowControl = boost::asio::serial_port_base::flow_control;
  using StopBits = boost::asio::serial_port_base::stop_bits;

  AsyncSerial(const std::string& name, unsigned int baudRate, Parity parity = Parity(Parity::none),
              CharacterSize size = CharacterSize(8), FlowControl flow = FlowControl(FlowControl::none),
              StopBits stop = StopBits(StopBits::one), std::vector<std::string> prefixes = kSerialPrefixes);
  virtual ~AsyncSerial();
  AsyncSerial(const AsyncSerial&) = delete;
  AsyncSerial& operator=(const AsyncSerial&) = delete;

  bool isOpen() const;
  bool errorStatus() const;
  bool quitStatus() const;

  // Queue bytes for sending; dropped while the port is not open.
  void write(const char* bytes, size_t count);
  void write(const std::vector<char>& bytes);
  void writeString(const std::string& text);

  // Stops the port for good; throws std::system_error "Error while closing
  // the device" when the last attempt or operation had failed.
  void close();

  // The device name in use (a short name once resolved).
  std::string portName() const;
  // Attempts to open the device finished so far (counted once the device is
  // open or closed again, so that a count seen holds no half-open device),
  // and writes started on it (seams for tests and measures).
  uint64_t attempts() const;
  uint64_t writesStarted() const;

  static bool isPortAvailable(const std::string& name);

 protected:
  // For a derived port whose read callback must be in place before the
  // first read: nothing runs until start().
  struct Deferred {};
  AsyncSerial(Deferred, const std::string& name, unsigned int baudRate, Parity parity, CharacterSize size,
              FlowControl flow, StopBits stop, std::vector<std::string> prefixes);
  void start();

  void setErrorStatus(bool e);
  void setQuitStatus(bool q);
  void setReadCallback(std::function<void(const char*, size_t)> callback);
  void clearReadCallback();

 private:
  std::shared_ptr<AsyncSerialImpl> pimpl_;
};

class CallbackAsyncSerial : public AsyncSerial {
 public:
  using AsyncSerial::AsyncSerial;
  ~CallbackAsyncSerial() override;
  // Runs on the port's thread.
  void setCallback(std::function<void(const char*, size_t)> callback) { setReadCallback(std::move(callback)); }
  void clearCallback() { clearReadCallback(); }
};

class BufferedAsyncSerial : public AsyncSerial {
 public:
  // Called on the port's thread with each chunk read, under the queue lock;
  // takes the bytes. Without a poster the bytes stay in the read queue.
  using Poster = std::function<void(BufferedAsyncSerial* port, std::string&& bytes)>;

  BufferedAsyncSerial(const std::string& name, unsigned int baudRate, Parity parity = Parity(Parity::none),
                      CharacterSize size = CharacterSize(8), FlowControl flow = FlowControl(FlowControl::none),
                      StopBits stop = StopBits(StopBits::one), std::vector<std::string> prefixes = kSerialPrefixes,
                      Poster poster = nullptr);
  ~BufferedAsyncSerial() override;

  size_t read(char* buffer, size_t size);
  std::vector<char> read();
  std::string readString();
  std::string readStringUntil(const std::string& delimiter = "\n");

  // Where `text` first occurs in v, or v.end() (also for an empty text).
  static std::vector<char>::iterator findStringInVector(std::vector<char>& v, const std::string& text);

 private:
  void readCallback(const char* bytes, size_t count);

  Poster poster_;
  std::vector<char> readQueue_;
  std::mutex readQueueMutex_;
};
