// TUIO 1.1 datagrams as a tracker sends them, built with oscpack's writer:
// a frame is a bundle of source, alive, set messages and fseq.
#pragma once
#include <oscpack/osc/OscOutboundPacketStream.h>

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

class TuioDatagram {
 public:
  TuioDatagram() : out_(buffer_, sizeof buffer_) {}
  TuioDatagram& bundle()
  {
    out_ << osc::BeginBundleImmediate;
    return *this;
  }
  TuioDatagram& end()
  {
    out_ << osc::EndBundle;
    return *this;
  }
  TuioDatagram& source(const char* profile, const std::string& name)
  {
    out_ << osc::BeginMessage(profile) << "source" << name.c_str() << osc::EndMessage;
    return *this;
  }
  TuioDatagram& alive(const char* profile, const std::vector<int>& ids)
  {
    out_ << osc::BeginMessage(profile) << "alive";
    for (int id : ids) out_ << static_cast<osc::int32>(id);
    out_ << osc::EndMessage;
    return *this;
  }
  TuioDatagram& set(const CursorSet& c)
  {
    out_ << osc::BeginMessage("/tuio/2Dcur") << "set" << static_cast<osc::int32>(c.sid) << c.x << c.y << c.xs << c.ys
         << 0.0f << osc::EndMessage;
    return *this;
  }
  TuioDatagram& set(const ObjectSet& o)
  {
    out_ << osc::BeginMessage("/tuio/2Dobj") << "set" << static_cast<osc::int32>(o.sid)
         << static_cast<osc::int32>(o.symbol) << o.x << o.y << o.a << o.xs << o.ys << o.rs << 0.0f << 0.0f
         << osc::EndMessage;
    return *this;
  }
  TuioDatagram& fseq(const char* profile, int f)
  {
    out_ << osc::BeginMessage(profile) << "fseq" << static_cast<osc::int32>(f) << osc::EndMessage;
    return *this;
  }
  const char* data() const { return out_.Data(); }
  size_t size() const { return out_.Size(); }
  std::string bytes() const { return std::string(data(), size()); }

 private:
  char buffer_[8192];
  osc::OutboundPacketStream out_;
};
