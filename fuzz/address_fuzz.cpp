// Address and proxy texts of any bytes: host and port cutting, numeric
// addresses (a text that is not one is never resolved: no name is looked
// up), HTTP URLs, the HTTPproxy setting and the HTTP_PROXY variable; and
// the socket-free steps of the receivers: the length an HTTP request head
// declares, the telnet client's conversion of received bytes. The first
// byte picks the reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "fuzz/fuzz_support.h"
#include "kernel/compiler/codegen.h"
#include "kernel/net/httpserver.h"
#include "kernel/net/inet.h"
#include "kernel/net/sockets.h"
#include "kernel/net/socks.h"
#include "kernel/net/telnet.h"
#include "support/config.h"

namespace {

void readOne(int mode, const std::string& text)
{
  KIVOresetCompiler();
  FZquiet();
  INETreset();
  SCKreset();
  SOCKSreset();
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  switch (mode) {
    case 0: {
      char host[257];
      cutaddr(text.c_str(), host);
      break;
    }
    case 1: {
      boost::system::error_code ec;
      boost::asio::ip::make_address(text, ec);
      if (!ec) SCKgetIpFromString(text.c_str());
      break;
    }
    case 2: {
      std::string host, path;
      int port = 0;
      INETdecodeUrl(text, &host, &port, &path);
      break;
    }
    case 3:
      snprintf(HTTPproxy, sizeof HTTPproxy, "%s", text.c_str());
      INETapplyProxy();
      break;
    case 4:
      setenv("HTTP_PROXY", text.c_str(), 1);
      INETdetectProxy();
      break;
    case 5:
      HTTPdeclaredLength(text);
      break;
    default: {
      std::string bytes = text;
      TELNETconvert(bytes.data(), bytes.size());
      break;
    }
  }
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0) return 0;
  const int mode = data[0] % 7;
  // The receivers' steps see every byte; the texts end at a NUL.
  const std::string text = mode >= 5 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                     : FZtext(data + 1, size - 1);
  readOne(mode, text);
  return 0;
}
