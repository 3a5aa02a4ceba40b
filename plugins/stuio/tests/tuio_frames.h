// TUIO 1.1 datagrams as a tracker sends them, encoded here byte by byte
// (OSC: padded strings, big-endian 32-bit ints and floats, bundles of
// size-prefixed elements): a frame is a bundle of source, alive, set
// messages and fseq.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct CursorSet {
  int sid;
  float x, y, xs, ys;
};
struct ObjectSet {
  int sid, symbol;
  float x, y, a, xs, ys, rs;
};

// One OSC message: its address, type tags and arguments.
class OscMessage {
 public:
  explicit OscMessage(const char* address) : address_(address) {}
  OscMessage& i(int32_t v)
  {
    tags_ += 'i';
    word(static_cast<uint32_t>(v));
    return *this;
  }
  OscMessage& f(float v)
  {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    tags_ += 'f';
    word(u);
    return *this;
  }
  OscMessage& s(const std::string& v)
  {
    tags_ += 's';
    padded(args_, v);
    return *this;
  }
  std::string bytes() const
  {
    std::string out;
    padded(out, address_);
    padded(out, tags_);
    return out + args_;
  }

 private:
  static void padded(std::string& out, const std::string& v)
  {
    out += v;
    out.append(4 - v.size() % 4, '\0');
  }
  void word(uint32_t u)
  {
    for (int k = 3; k >= 0; k--) args_ += static_cast<char>((u >> (8 * k)) & 0xff);
  }
  std::string address_, tags_ = ",", args_;
};

class TuioDatagram {
 public:
  TuioDatagram& bundle()
  {
    inBundle_ = true;
    return *this;
  }
  TuioDatagram& end() { return *this; }
  TuioDatagram& source(const char* profile, const std::string& name)
  {
    return add(OscMessage(profile).s("source").s(name));
  }
  TuioDatagram& alive(const char* profile, const std::vector<int>& ids)
  {
    OscMessage m(profile);
    m.s("alive");
    for (int id : ids) m.i(id);
    return add(m);
  }
  TuioDatagram& set(const CursorSet& c)
  {
    return add(OscMessage("/tuio/2Dcur").s("set").i(c.sid).f(c.x).f(c.y).f(c.xs).f(c.ys).f(0));
  }
  TuioDatagram& set(const ObjectSet& o)
  {
    return add(OscMessage("/tuio/2Dobj").s("set").i(o.sid).i(o.symbol).f(o.x).f(o.y).f(o.a).f(o.xs).f(o.ys).f(o.rs)
                   .f(0).f(0));
  }
  TuioDatagram& fseq(const char* profile, int f) { return add(OscMessage(profile).s("fseq").i(f)); }
  TuioDatagram& add(const OscMessage& m)
  {
    elements_.push_back(m.bytes());
    bytes_.clear();
    return *this;
  }
  // A bundle of every message, or the one message when not bundled.
  std::string bytes() const
  {
    if (!inBundle_) return elements_.empty() ? std::string() : elements_.front();
    std::string out("#bundle\0", 8);
    out += std::string("\0\0\0\0\0\0\0\1", 8);  // immediately
    for (const std::string& e : elements_) {
      const uint32_t n = static_cast<uint32_t>(e.size());
      for (int k = 3; k >= 0; k--) out += static_cast<char>((n >> (8 * k)) & 0xff);
      out += e;
    }
    return out;
  }
  const char* data() const
  {
    bytes_ = bytes();
    return bytes_.data();
  }
  size_t size() const { return bytes().size(); }

 private:
  bool inBundle_ = false;
  std::vector<std::string> elements_;
  mutable std::string bytes_;
};
