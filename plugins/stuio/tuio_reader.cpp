#include "plugins/stuio/tuio_reader.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kMaxDepth = 8;  // bundles within bundles

// The arguments of a message as ints, floats and strings, with their kinds
// ('i', 'f', 's'; anything else '?').
struct Arguments {
  std::string kinds;
  std::vector<int32_t> ints;  // per argument, 0 when not an int
  std::vector<float> floats;
  std::vector<std::string> strings;
};

Arguments argumentsOf(const osc::ReceivedMessage& m)
{
  Arguments a;
  for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
    int32_t i = 0;
    float f = 0;
    std::string s;
    char kind = '?';
    if (it->IsInt32()) {
      kind = 'i';
      i = static_cast<int32_t>(it->AsInt32Unchecked());  // its low 32 bits, the only ones set on 64-bit ARM
    } else if (it->IsFloat()) {
      kind = 'f';
      f = it->AsFloatUnchecked();
    } else if (it->IsString()) {
      kind = 's';
      s = it->AsStringUnchecked();
    }
    a.kinds += kind;
    a.ints.push_back(i);
    a.floats.push_back(f);
    a.strings.push_back(std::move(s));
  }
  return a;
}

// The padded length of the NUL-ended string at `at`, or 0 when its NUL or
// padding lies past `size` or a padding byte is not NUL. Debian's oscpack
// ends a string at the first 4-byte word whose last byte is NUL: only with
// NUL padding is that where the string's own NUL says.
size_t paddedString(const char* data, size_t at, size_t size)
{
  const void* nul = std::memchr(data + at, '\0', size - at);
  if (!nul) return 0;
  const size_t length = static_cast<size_t>(static_cast<const char*>(nul) - (data + at));
  const size_t padded = (length + 4) & ~size_t{3};
  if (padded > size - at) return 0;
  for (size_t i = length + 1; i < padded; i++)
    if (data[at + i] != '\0') return 0;
  return padded;
}

// Whether a message's address, type tags and every argument they name lie
// inside its bytes. Debian's oscpack trusts a blob's size and reads past
// the datagram with it; only such a message reaches it.
bool wellFormed(const char* data, size_t size)
{
  size_t at = paddedString(data, 0, size);
  if (at == 0 || at == size || data[at] != ',') return false;
  const char* tags = data + at + 1;
  const size_t tagBytes = paddedString(data, at, size);
  if (tagBytes == 0) return false;
  at += tagBytes;
  for (const char* t = tags; *t; t++) {
    size_t n = 0;
    switch (*t) {
      case 'i': case 'f': case 'c': case 'r': case 'm': n = 4; break;
      case 'h': case 't': case 'd': n = 8; break;
      case 'T': case 'F': case 'N': case 'I': case '[': case ']': break;
      case 's': case 'S':
        if (at == size || (n = paddedString(data, at, size)) == 0) return false;
        break;
      case 'b': {
        if (size - at < 4) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(data + at);
        const size_t bytes = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
        if (bytes > size - at - 4) return false;
        n = 4 + ((bytes + 3) & ~size_t{3});
        break;
      }
      default:
        return false;
    }
    if (n > size - at) return false;
    at += n;
  }
  return true;
}

}  // namespace

void TuioReader::read(const char* data, size_t size, const std::string& sender)
{
  std::string source = sender;
  try {
    readElement(data, size, sender, source, 0);
  } catch (const osc::Exception&) {
    // a malformed datagram ends here; what it applied before stays
  }
}

void TuioReader::readElement(const char* data, size_t size, const std::string& sender, std::string& source,
                             int depth)
{
  if (size == 0 || size % 4 != 0 || depth > kMaxDepth) return;
  // Bundles are walked here, not by oscpack: Debian's oscpack on 64-bit ARM
  // takes its 32-bit integers for longs and misreads element sizes.
  static const char kBundle[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
  if (size >= 16 && std::memcmp(data, kBundle, 8) == 0) {
    size_t at = 16;  // past the tag and the time tag
    while (at + 4 <= size) {
      const auto* p = reinterpret_cast<const unsigned char*>(data + at);
      const uint32_t n = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
      at += 4;
      if (n > size - at) return;  // an element past the datagram's end
      readElement(data + at, n, sender, source, depth + 1);
      at += n;
    }
    return;
  }
  if (data[0] == '#' || !wellFormed(data, size)) return;
  osc::ReceivedPacket packet(data, static_cast<osc::osc_bundle_element_size_t>(size));
  osc::ReceivedMessage message(packet);
  readMessage(&message, sender, source);
}

TuioReader::Source* TuioReader::sourceFor(const std::string& key)
{
  auto it = sources_.find(key);
  if (it != sources_.end()) return &it->second;
  if (sources_.size() >= kMaxSources) {
    // A source with nothing live is forgotten first; with every one holding
    // something, a new one is refused.
    for (auto s = sources_.begin(); s != sources_.end(); ++s)
      if (s->second.cursors.live.empty() && s->second.objects.live.empty()) {
        sources_.erase(s);
        return &sources_[key];
      }
    return nullptr;
  }
  return &sources_[key];
}

bool TuioReader::takesFrame(int32_t fseq, bool started, int32_t last) const
{
  if (fseq == -1 || !started) return true;
  if (fseq > last) return true;
  return static_cast<int64_t>(last) - fseq > kRestartJump;  // a tracker started again
}

void TuioReader::readMessage(const void* raw, const std::string& sender, std::string& source)
{
  const auto& m = *static_cast<const osc::ReceivedMessage*>(raw);
  const char* address = m.AddressPattern();
  const bool cursor = std::strcmp(address, "/tuio/2Dcur") == 0, object = std::strcmp(address, "/tuio/2Dobj") == 0;
  if (!cursor && !object) return;
  const Arguments a = argumentsOf(m);
  if (a.kinds.empty() || a.kinds[0] != 's') return;
  const std::string& command = a.strings[0];
  if (command == "source") {
    if (a.kinds == "ss" && !a.strings[1].empty()) source = a.strings[1];
    return;
  }
  Source* s = sourceFor(source);
  if (!s) return;
  if (command == "alive") {
    if (a.kinds.find_first_not_of('i', 1) != std::string::npos) return;
    std::set<int32_t> alive(a.ints.begin() + 1, a.ints.end());
    if (cursor) {
      s->cursors.alive.swap(alive);
      s->cursors.sawAlive = true;
    } else {
      s->objects.alive.swap(alive);
      s->objects.sawAlive = true;
    }
  } else if (command == "set") {
    // cursor: s_id x y X Y m; object: s_id i x y a X Y A m r
    if (a.kinds.size() < 2 || a.kinds[1] != 'i') return;  // no session id to file it under
    const int32_t sid = a.ints[1];
    const bool room = cursor ? s->cursors.pending.size() < kMaxItems || s->cursors.pending.count(sid)
                             : s->objects.pending.size() < kMaxItems || s->objects.pending.count(sid);
    if (!room) return;
    if (cursor && a.kinds == "sifffff") {
      s->cursors.pending[a.ints[1]] = TuioCursor{0, a.floats[2], a.floats[3], a.floats[4], a.floats[5]};
    } else if (object && a.kinds == "siiffffffff") {
      s->objects.pending[a.ints[1]] =
          TuioObject{a.ints[2], a.floats[3], a.floats[4], a.floats[5], a.floats[6], a.floats[7], a.floats[8]};
    }
  } else if (command == "fseq") {
    if (a.kinds != "si") return;
    const int32_t fseq = a.ints[1];
    if (cursor) {
      if (takesFrame(fseq, s->cursors.started, s->cursors.lastFrame)) {
        s->cursors.started = true;
        s->cursors.lastFrame = fseq;
        applyCursors(s->cursors);
      }
      s->cursors.pending.clear();
      s->cursors.alive.clear();
      s->cursors.sawAlive = false;
    } else {
      if (takesFrame(fseq, s->objects.started, s->objects.lastFrame)) {
        s->objects.started = true;
        s->objects.lastFrame = fseq;
        applyObjects(s->objects);
      }
      s->objects.pending.clear();
      s->objects.alive.clear();
      s->objects.sawAlive = false;
    }
    source = sender;  // a source message names the rest of its frame only
  }
}

void TuioReader::applyCursors(Profile<TuioCursor>& p)
{
  if (p.sawAlive) {
    for (auto it = p.live.begin(); it != p.live.end();) {
      if (!p.alive.count(it->first)) {
        const TuioCursor gone = it->second;
        it = p.live.erase(it);
        listener_.removeTuioCursor(gone);
      } else {
        ++it;
      }
    }
  }
  std::vector<std::pair<int32_t, TuioCursor>> added, updated;
  for (auto& [sid, c] : p.pending) {
    if (p.sawAlive && !p.alive.count(sid)) continue;  // set for a session the frame does not hold
    auto it = p.live.find(sid);
    if (it == p.live.end()) {
      added.emplace_back(sid, c);
    } else {
      TuioCursor next = c;
      next.cursorId = it->second.cursorId;
      if (!(next == it->second)) updated.emplace_back(sid, next);
    }
  }
  for (auto& [sid, c] : added) {
    if (p.live.size() >= kMaxItems) break;
    // the lowest cursor id no current cursor holds
    std::set<int32_t> held;
    for (auto& [k, live] : p.live) held.insert(live.cursorId);
    int32_t id = 0;
    while (held.count(id)) id++;
    c.cursorId = id;
    p.live[sid] = c;
    listener_.addTuioCursor(c);
  }
  for (auto& [sid, c] : updated) {
    p.live[sid] = c;
    listener_.updateTuioCursor(c);
  }
}

void TuioReader::applyObjects(Profile<TuioObject>& p)
{
  if (p.sawAlive) {
    for (auto it = p.live.begin(); it != p.live.end();) {
      if (!p.alive.count(it->first)) {
        const TuioObject gone = it->second;
        it = p.live.erase(it);
        listener_.removeTuioObject(gone);
      } else {
        ++it;
      }
    }
  }
  std::vector<std::pair<int32_t, TuioObject>> added, updated;
  for (auto& [sid, o] : p.pending) {
    if (p.sawAlive && !p.alive.count(sid)) continue;
    auto it = p.live.find(sid);
    if (it == p.live.end())
      added.emplace_back(sid, o);
    else if (!(o == it->second))
      updated.emplace_back(sid, o);
  }
  for (auto& [sid, o] : added) {
    if (p.live.size() >= kMaxItems) break;
    p.live[sid] = o;
    listener_.addTuioObject(o);
  }
  for (auto& [sid, o] : updated) {
    p.live[sid] = o;
    listener_.updateTuioObject(o);
  }
}
