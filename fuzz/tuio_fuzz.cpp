// TUIO datagrams of any bytes through the frame reader, as the client's
// receiving thread hands them over: the first byte picks the sender, the
// rest is the datagram.
// Besides the sanitizers, the reader must never report a cursor id or an
// object it was not given room for.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/stuio/tuio_reader.h"

namespace {

class Counting : public TuioListener {
 public:
  long live = 0;
  void addTuioCursor(const TuioCursor& c) override { add(c.cursorId); }
  void updateTuioCursor(const TuioCursor&) override {}
  void removeTuioCursor(const TuioCursor&) override { live--; }
  void addTuioObject(const TuioObject&) override { add(0); }
  void updateTuioObject(const TuioObject&) override {}
  void removeTuioObject(const TuioObject&) override { live--; }

 private:
  void add(int32_t id)
  {
    if (id < 0 || static_cast<size_t>(id) >= TuioReader::kMaxItems) abort();
    live++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1) return 0;
  Counting listener;
  TuioReader reader(listener);
  const std::string sender = "10.0.0." + std::to_string(data[0] % 4);
  reader.read(reinterpret_cast<const char*>(data + 1), size - 1, sender);
  if (listener.live < 0 || listener.live > static_cast<long>(2 * TuioReader::kMaxItems)) abort();
  return 0;
}
