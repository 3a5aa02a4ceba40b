/*
 * Queues pushed PCM bytes in a ring buffer and plays them out through a decoder that converts
 * nothing. A push runs from cStreamDecoder::fillBuffer to cStreamSource::fillBuffer, which appends
 * and grows the ring when room is short; a read runs from readAudioData through readFrames to
 * take, which frees the room again. Nothing here locks, so callers must keep pushes, reads and
 * seeks from overlapping.
 */
#include "plugins/audio/caudio/caudio_stream.h"

#include <climits>
#include <cstring>

namespace cAudio {

cStreamSource::cStreamSource(int capacity)
{
  if (capacity < 1) return;
  InitialCapacity = Capacity = capacity;
  Buffer = static_cast<char*>(getMemoryProvider()->Allocate(static_cast<size_t>(capacity), __FILE__, __LINE__, __func__));
  Valid = Buffer != nullptr;
  if (!Valid) Capacity = 0;
}

cStreamSource::~cStreamSource() { getMemoryProvider()->Free(Buffer); }

// Moves the waiting bytes, in order, to the start of a new ring of that
// many bytes; nothing changes when it cannot be had.
bool cStreamSource::reallocate(int capacity)
{
  char* grown = static_cast<char*>(getMemoryProvider()->Allocate(static_cast<size_t>(capacity), __FILE__, __LINE__, __func__));
  if (!grown) return false;
  if (Buffered == 0) {
    memset(grown, 0, static_cast<size_t>(capacity));
  } else {
    // The waiting bytes may wrap. With Capacity 8, ReadOffset 6 and Buffered 5, first is 2 (bytes
    // 6 and 7) and the other 3 come from the start. The new size must be at least Buffered.
    int first = Buffered < Capacity - ReadOffset ? Buffered : Capacity - ReadOffset;
    memcpy(grown, Buffer + ReadOffset, static_cast<size_t>(first));
    memcpy(grown + first, Buffer, static_cast<size_t>(Buffered - first));
  }
  getMemoryProvider()->Free(Buffer);
  Buffer = grown;
  Capacity = capacity;
  ReadOffset = 0;
  return true;
}

bool cStreamSource::fillBuffer(const char*& data, const unsigned int& length)
{
  if (length == 0 || !data || !Valid) return false;
  // Sizes are ints: a ring past 2 GiB is refused, not overflowed.
  if (length > static_cast<unsigned int>(INT_MAX - Buffered)) return false;
  int n = static_cast<int>(length);
  if (n > Capacity - Buffered) {
    // Doubling keeps a producer that stays ahead from copying the whole
    // ring at every push.
    long long want = static_cast<long long>(Buffered) + n;
    // With Capacity 65536 and 60000 bytes waiting, a push of 10000 wants 70000 and gets 131072; a
    // push of 100000 gets exactly 160000. The sums are 64-bit, and the cap at INT_MAX still fits
    // the push because of the length check above.
    long long doubled = 2LL * Capacity;
    long long grown = doubled > want ? doubled : want;
    if (grown > INT_MAX) grown = INT_MAX;
    if (!reallocate(static_cast<int>(grown))) return false;
  }
  // Computed after any growth, since reallocate() moves the data and resets ReadOffset. With
  // Capacity 8, ReadOffset 2 and Buffered 3, a push of 5 writes 3 bytes at offset 5 and 2 at the
  // start.
  int write = static_cast<int>((static_cast<long long>(ReadOffset) + Buffered) % Capacity);
  int first = n < Capacity - write ? n : Capacity - write;
  memcpy(Buffer + write, data, static_cast<size_t>(first));
  Buffered += first;
  if (first < n) {
    memcpy(Buffer, data + first, static_cast<size_t>(n - first));
    Buffered += n - first;
  }
  return true;
}

// Copies one unbroken run and checks nothing: n must not exceed Buffered or the bytes left before
// the ring's end.
void cStreamSource::take(char* output, int n)
{
  memcpy(output, Buffer + ReadOffset, static_cast<size_t>(n));
  Buffered -= n;
  Consumed += n;
  ReadOffset = static_cast<int>((static_cast<long long>(ReadOffset) + n) % Capacity);
}

int cStreamSource::read(void* output, int size)
{
  if (Buffered == 0 || size <= 0 || !output) return 0;
  int n = size;
  // Clearing the lowest bit turns 5 waiting bytes into 4, and a single byte into 0.
  if (n > (Buffered & ~1)) n = Buffered & ~1;
  if (n > Capacity - ReadOffset) n = Capacity - ReadOffset;
  if (n <= 0) return 0;
  take(static_cast<char*>(output), n);
  return n;
}

int cStreamSource::readFrames(void* output, int size, int frame)
{
  if (frame < 1) frame = 1;
  int n = size < Buffered ? size : Buffered;
  // With size 10, 7 bytes waiting and 4-byte frames, n drops from 7 to 4 and 3 bytes stay. A frame
  // below 1 was raised to 1 to avoid dividing by zero.
  n -= n % frame;
  if (n <= 0 || !output) return 0;
  char* out = static_cast<char*>(output);
  int first = n < Capacity - ReadOffset ? n : Capacity - ReadOffset;
  take(out, first);
  // The first take ended at the ring's end and wrapped ReadOffset to 0, so this one continues from
  // the start.
  if (first < n) take(out + first, n - first);
  return n;
}

bool cStreamSource::seek(int amount, bool relative)
{
  if (relative || amount != 0) return true;
  getMemoryProvider()->Free(Buffer);
  Buffer = nullptr;
  ReadOffset = 0;
  Buffered = 0;
  Capacity = 0;
  Valid = false;
  if (InitialCapacity < 1) return true;
  // If this fails the ring stays invalid and refuses pushes, but InitialCapacity is kept, so a
  // later seek to 0 tries again.
  Buffer = static_cast<char*>(getMemoryProvider()->Allocate(static_cast<size_t>(InitialCapacity), __FILE__, __LINE__, __func__));
  if (Buffer) {
    Capacity = InitialCapacity;
    Valid = true;
  }
  return true;
}

cStreamDecoder::cStreamDecoder(IDataSource* stream, unsigned int frequency, AudioFormats format)
    : IAudioDecoder(stream), Ring(dynamic_cast<cStreamSource*>(stream)), Frequency(frequency), Format(format)
{
}

int cStreamDecoder::readAudioData(void* output, int amount)
{
  if (!Stream) return 0;
  if (Ring) return Ring->readFrames(output, amount, bytesPerFrame(Format));
  return Stream->read(output, amount);
}

bool cStreamDecoder::setPosition(int position, bool relative)
{
  if (Stream) Stream->seek(position, relative);
  return true;
}

bool cStreamDecoder::seek(float seconds, bool relative)
{
  // The cast truncates, so at 44100 bytes a second an absolute seek to 0.00001 s becomes byte 0
  // and empties the ring, while 0.5 s becomes 22050 and is ignored.
  setPosition(static_cast<int>(static_cast<float>(Frequency) * seconds * static_cast<float>(bytesPerFrame(Format))),
              relative);
  return true;
}

float cStreamDecoder::secondsOf(int bytes) const
{
  float rate = static_cast<float>(Frequency) * static_cast<float>(bytesPerFrame(Format));
  return rate > 0 ? static_cast<float>(bytes) / rate : 0.0f;
}

float cStreamDecoder::getTotalTime() { return Stream ? secondsOf(Stream->getSize()) : 0.0f; }

float cStreamDecoder::getCurrentTime() { return Stream ? secondsOf(Stream->getCurrentPos()) : 0.0f; }

bool cStreamDecoder::fillBuffer(const char*& data, const unsigned int& size)
{
  return Ring ? Ring->fillBuffer(data, size) : false;
}

IAudioDecoder* cStreamAudioDecoderFactory::CreateAudioDecoder(IDataSource* stream)
{
  // Sound in another rate or format needs a cStreamDecoder built directly, as nothing converts it.
  return CAUDIO_NEW cStreamDecoder(stream, 22050, EAF_16BIT_MONO);
}

}  // namespace cAudio
