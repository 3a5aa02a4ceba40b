// HTTP answers of any bytes through the HTTP client plug-in's transfer, on
// a fresh machine with the plug-in loaded through a real function table: a
// request made, set and started by the plug-in's natives as a script does
// it, libcurl reading the answer and handing the plug-in its header lines
// one at a time and its body in chunks, and the plug-in's records delivered
// to the script's callback (a native of the target's own) as the VM
// thread's loop delivers them.
//
// No network: this target stands in front of libcurl's own entries (it
// defines curl_easy_setopt and curl_easy_perform, which forward to
// libcurl's) so that every connection libcurl makes goes to a local socket
// of the target's, which answers the request with the next answer of the
// input and then its end. Every host a redirect names connects there, or is
// only named to the proxy, a numeric address: no name is ever looked up.
//
// What must hold: the callback sees exactly the header lines and the body
// bytes libcurl handed the plug-in, in order, each chunk with the header
// lines so far, and then one end carrying libcurl's code.
//
// Input: a flags byte, then the answers, one for each connection libcurl
// makes, separated by kNext (an answer beyond a socket's buffer is cut).
// Flags: 1 the callback with headers, 2 the run on the plug-in's pool, 4
// headers also in the body, 8 cookies kept (and written to the target's
// temporary directory), 16 redirects followed, 32 the runtime's HTTP proxy,
// 64 compressed bodies accepted, 128 libcurl's smallest receive buffer.
#define CURL_DISABLE_DEPRECATION 1
#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kernel/compiler/codegen.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/strings.h"
#include "launcher/plugin_registry.h"
#include "launcher/service.h"
#include "plugins/plugin.h"
#include "support/config.h"

extern const PluginEntry kivoPlugin_scurl;

namespace {

constexpr int32_t kChannel = ITOO(7);
constexpr char kNext[] = "\0NEXT\0";
constexpr size_t kNextSize = sizeof kNext - 1;
// Far beyond what a sound run needs; past it the input goes on and
// libFuzzer's -timeout judges.
constexpr auto kWait = std::chrono::seconds(10);

enum Flags {
  F_HEADERS = 1,
  F_POOL = 2,
  F_HEADER_IN_BODY = 4,
  F_COOKIES = 8,
  F_REDIRECTS = 16,
  F_PROXY = 32,
  F_ENCODING = 64,
  F_SMALL_BUFFER = 128,
};

// ---- the far end of libcurl's sockets ----------------------------------------

using Receiver = size_t (*)(char*, size_t, size_t, void*);

// What libcurl was given and what it handed over, for the input's one
// transfer; libcurl's side runs on the pool's thread for a pooled run.
struct Wire {
  std::mutex lock;
  std::vector<std::string> answers;
  std::vector<int> listeners;  // one for each socket libcurl opened
  std::vector<int> farEnds;    // one for each connection made, in order
  Receiver header = nullptr;
  Receiver write = nullptr;
  bool proxied = false;
  std::string headers, body;  // as libcurl handed them to the plug-in
  int code = -1;              // libcurl's result
  void reset(std::vector<std::string> a)
  {
    std::lock_guard<std::mutex> hold(lock);
    answers = std::move(a);
    listeners.clear();
    farEnds.clear();
    header = write = nullptr;
    proxied = false;
    headers.clear();
    body.clear();
    code = -1;
  }
};
Wire wire;

size_t headerSeen(char* bytes, size_t size, size_t count, void* user)
{
  Receiver f;
  {
    std::lock_guard<std::mutex> hold(wire.lock);
    wire.headers.append(bytes, size * count);
    f = wire.header;
  }
  return f(bytes, size, count, user);
}

size_t bodySeen(char* bytes, size_t size, size_t count, void* user)
{
  Receiver f;
  {
    std::lock_guard<std::mutex> hold(wire.lock);
    f = wire.write;
  }
  const size_t taken = f(bytes, size, count, user);
  std::lock_guard<std::mutex> hold(wire.lock);
  wire.body.append(bytes, taken);  // what the plug-in took
  return taken;
}

// Every socket libcurl opens connects to a listener of the target's own
// (a local socket with an abstract name: no file, no port); the address
// libcurl was about to use is rewritten to the listener's, as the open
// callback may. The listener takes the connection before the request.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address)
{
  std::lock_guard<std::mutex> hold(wire.lock);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Short enough for the address libcurl keeps; unique in the process for
  // the input, and across processes by the pid.
  const std::string name = "k" + std::to_string(getpid()) + "." + std::to_string(wire.listeners.size());
  memcpy(a.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return CURL_SOCKET_BAD;
  wire.listeners.push_back(listener);
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(listener, 1) != 0)
    return CURL_SOCKET_BAD;
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return CURL_SOCKET_BAD;
  address->family = AF_UNIX;
  address->protocol = 0;
  address->addrlen = length;
  memcpy(&address->addr, &a, length);
  return s;
}

// Called once libcurl's connection is made, before each request: each new
// connection, in the order made, gets the next answer and its end;
// libcurl's request goes to the far end, which stays open until the run
// ends. A listener whose socket never connected is passed over.
int beforeRequest(void*, char*, char*, int, int)
{
  std::lock_guard<std::mutex> hold(wire.lock);
  for (int& listener : wire.listeners) {
    if (listener < 0) continue;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    close(listener);  // one connection each
    listener = -1;
    const size_t n = wire.farEnds.size();
    wire.farEnds.push_back(fd);
    if (n < wire.answers.size() && !wire.answers[n].empty())
      (void)send(fd, wire.answers[n].data(), wire.answers[n].size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
  }
  return CURL_PREREQFUNC_OK;
}

using Setopt = CURLcode (*)(CURL*, CURLoption, ...);
using Perform = CURLcode (*)(CURL*);

Setopt realSetopt()
{
  static const auto f = reinterpret_cast<Setopt>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
  return f;
}
Perform realPerform()
{
  static const auto f = reinterpret_cast<Perform>(dlsym(RTLD_NEXT, "curl_easy_perform"));
  return f;
}

}  // namespace

// libcurl's entries as the plug-in calls them: the header and body
// callbacks are wrapped, everything else passes as it came. The option, an
// enum of int's size, starts the argument list as in libcurl's own.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
extern "C" CURLcode(curl_easy_setopt)(CURL* h, CURLoption option, ...)
{
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = realSetopt()(h, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    void* v = va_arg(ap, void*);
    if (option == CURLOPT_PROXY) {
      std::lock_guard<std::mutex> hold(wire.lock);
      wire.proxied = v && *static_cast<const char*>(v);
    }
    rc = realSetopt()(h, option, v);
  } else if (option < CURLOPTTYPE_OFF_T) {
    auto f = va_arg(ap, Receiver);  // any function: passed on as it came
    if (option == CURLOPT_HEADERFUNCTION) {
      std::lock_guard<std::mutex> hold(wire.lock);
      wire.header = f;
      f = headerSeen;
    } else if (option == CURLOPT_WRITEFUNCTION) {
      std::lock_guard<std::mutex> hold(wire.lock);
      wire.write = f;
      f = bodySeen;
    }
    rc = realSetopt()(h, option, f);
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = realSetopt()(h, option, va_arg(ap, curl_off_t));
  } else {
    rc = realSetopt()(h, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

extern "C" CURLcode curl_easy_perform(CURL* h)
{
  realSetopt()(h, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
  realSetopt()(h, CURLOPT_PREREQFUNCTION, &beforeRequest);
  // Every host a redirect names connects as 127.0.0.1 does, or is named
  // only to the proxy: no name is looked up. (Through a proxy, a changed
  // host would be reached through a tunnel, whose answer libcurl waits for
  // before the request.) The far end speaks plain HTTP only: another
  // protocol would wait for a greeting, which comes with an answer only.
  bool proxied;
  {
    std::lock_guard<std::mutex> hold(wire.lock);
    proxied = wire.proxied;
  }
  curl_slist* anyHost = proxied ? nullptr : curl_slist_append(nullptr, "::127.0.0.1:");
  realSetopt()(h, CURLOPT_CONNECT_TO, anyHost);
  realSetopt()(h, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  const CURLcode rc = realPerform()(h);
  realSetopt()(h, CURLOPT_CONNECT_TO, static_cast<curl_slist*>(nullptr));
  curl_slist_free_all(anyHost);
  std::lock_guard<std::mutex> hold(wire.lock);
  for (int fd : wire.farEnds) close(fd);
  for (int fd : wire.listeners)
    if (fd >= 0) close(fd);
  wire.farEnds.clear();
  wire.listeners.clear();
  wire.code = rc;
  return rc;
}

namespace {

// ---- the script's side ---------------------------------------------------------

struct Call {
  std::string data, headers;
  int code;
};
std::vector<Call> calls;

std::string stringAt(Mmachine* m, int32_t w)
{
  if (w == NIL) return "<nil>";
  return std::string(MMstartstr(m, OTOP(w)), static_cast<size_t>(MMsizestr(m, OTOP(w))));
}

// The callbacks: (object, user value, data, [headers,] code).
int got(Mmachine* m, bool withHeaders)
{
  Call c;
  c.code = OTOI(MMget(m, 0));
  c.headers = withHeaders ? stringAt(m, MMget(m, 1)) : std::string();
  c.data = stringAt(m, MMget(m, withHeaders ? 2 : 1));
  calls.push_back(std::move(c));
  for (int i = withHeaders ? 4 : 3; i > 0; i--) MMpull(m);
  MMset(m, 0, ITOO(0));
  return 0;
}
int got1(Mmachine* m) { return got(m, false); }
int got2(Mmachine* m) { return got(m, true); }

const NativeDefinition kCallbacks[] = {
    {"_got", 4, "fun [u0 I S I] I", got1},
    {"_got2", 5, "fun [u0 I S S I] I", got2},
};

std::map<std::string, NativeFunction>& natives()
{
  static std::map<std::string, NativeFunction> byName;
  return byName;
}
int recordHardpak(Mmachine* m, const char* name, int n, const char* const* names, const NativeFunction* functions,
                  const int* argcs, const char* const* types)
{
  for (int i = 0; i < n; i++)
    if (argcs[i] >= 0) natives()[names[i]] = functions[i];
  return PKhardpak(m, name, n, names, functions, argcs, types);
}

// A machine as the launcher leaves it after its resets, with the base
// types, the plug-in and the callbacks loaded, and a queue of its own for
// the events the plug-in posts. Values kept across calls stay on the stack.
class CurlRun {
 public:
  CurlRun()
  {
    KIVOresetLauncher();
    FZquiet();
    MAX_TAPE_SIZE = 1 << 24;
    if (MMinimachine(&m_, MM_MAIN_TAPE) != 0) abort();
    mm = &m_;
    for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m_, NIL);
    m_.stackBottom = m_.pp;
    OBJinit();
    OBJservice.scriptEvents = &queue_;
    PKinstallCompiler();  // the package rows' signatures are read by the compiler
    SCinitCBm(&table_);
    table_.slot[24] = reinterpret_cast<void*>(&recordHardpak);
    table_.slot[31] = reinterpret_cast<void*>(&FZdropLine);
    MMpush(&m_, NIL);  // the environment the packages join
    env_ = m_.pp;
    static const NativeDefinition types[] = {{"S", -3, nullptr, nullptr}, {"I", -3, nullptr, nullptr},
                                             {"Chn", -3, nullptr, nullptr}, {"P", -3, nullptr, nullptr}};
    if (PKhardpak2(&m_, "types", 4, types) != 0 || kivoPlugin_scurl.load(&m_, &table_) != 0 ||
        PKhardpak2(&m_, "callbacks", 2, kCallbacks) != 0)
      abort();
  }
  ~CurlRun()
  {
    OBJdelChn(&m_, kChannel);  // cancels a run still going
    kivoPlugin_scurl.unload();  // waits for the pool's runs, drops their records
    OBJservice = {};
    mm = nullptr;
    MMfreetape(&m_);
    OBJinit();
  }
  CurlRun(const CurlRun&) = delete;
  CurlRun& operator=(const CurlRun&) = delete;

  int32_t at(int32_t slot) { return m_.tapeEnd[slot]; }
  void push(int32_t v) { MMpush(&m_, v); }
  void pushText(const std::string& s) { Mpushstrblocn(&m_, s.data(), static_cast<int32_t>(s.size())); }
  void pop() { MMpull(&m_); }
  int32_t function(const char* name)
  {
    const int32_t v = Msearchinpak(&m_, at(env_), name);
    if (v < 0) abort();
    return MMfetch(&m_, v, VAR_VALUE);
  }

  // Calls a native over its pushed arguments; its result stays pushed, at
  // the returned stack index.
  int32_t call(const char* name)
  {
    if (natives().at(name)(&m_) != 0) abort();
    return m_.pp;
  }

  // Sets an option of the request at stack index r, as a script does.
  void option(int32_t r, int option, int value)
  {
    push(at(r));
    push(ITOO(option));
    push(ITOO(value));
    call("_SETcurlOption");
    pop();
  }
  void optionText(int32_t r, int option, const std::string& value)
  {
    push(at(r));
    push(ITOO(option));
    pushText(value);
    call("_SETcurlOptionS");
    pop();
  }

  // Runs the posted events until the run's end was delivered.
  bool deliverAll()
  {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (!ended()) {
      if (std::chrono::steady_clock::now() > end) return false;
      queue_.restart();
      queue_.run_one_for(std::chrono::milliseconds(50));
    }
    // Nothing may follow the end.
    queue_.restart();
    queue_.poll();
    return true;
  }
  static bool ended()
  {
    for (const Call& c : calls)
      if (c.code != -1) return true;
    return false;
  }

 private:
  Mmachine m_{};
  CBmachine table_{};
  int32_t env_ = 0;
  boost::asio::io_context queue_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{queue_.get_executor()};
};

std::vector<std::string> answersOf(const uint8_t* data, size_t size)
{
  std::vector<std::string> out;
  const std::string all(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (;;) {
    const size_t sep = all.find(std::string(kNext, kNextSize), at);
    out.push_back(all.substr(at, sep == std::string::npos ? std::string::npos : sep - at));
    if (sep == std::string::npos) return out;
    at = sep + kNextSize;
  }
}

void one(uint8_t flags, const uint8_t* data, size_t size, const std::string& dir)
{
  calls.clear();
  wire.reset(answersOf(data, size));
  CurlRun run;
  if (flags & F_PROXY) snprintf(HTTPproxy, sizeof HTTPproxy, "127.0.0.1:3128");

  run.push(kChannel);
  run.pushText("http://127.0.0.1/index.html");
  const int32_t r = run.call("_CRcurlRequest");
  if (run.at(r) == NIL) abort();
  if (flags & F_HEADER_IN_BODY) run.option(r, CURLOPT_HEADER, 1);
  if (flags & F_COOKIES) {
    run.optionText(r, CURLOPT_COOKIEFILE, "");
    run.optionText(r, CURLOPT_COOKIEJAR, dir + "/cookies.txt");
  }
  if (flags & F_REDIRECTS) {
    run.option(r, CURLOPT_FOLLOWLOCATION, 1);
    run.option(r, CURLOPT_MAXREDIRS, 5);
  }
  if (flags & F_ENCODING) run.optionText(r, CURLOPT_ACCEPT_ENCODING, "");
  if (flags & F_SMALL_BUFFER) run.option(r, CURLOPT_BUFFERSIZE, 1024);

  const bool withHeaders = flags & F_HEADERS;
  run.push(run.at(r));
  run.push(run.function(withHeaders ? "_got2" : "_got"));
  run.push(ITOO(0));
  const char* start = flags & F_POOL ? (withHeaders ? "_CALLcurlRequest2" : "_CALLcurlRequest")
                                     : (withHeaders ? "_CALLcurlRequestSync2" : "_CALLcurlRequestSync");
  if (run.at(run.call(start)) == NIL) abort();
  run.pop();
  if (!run.deliverAll()) return;

  // The end is the last call, and the only one; the chunks before it carry
  // the body and the header lines seen when each was taken.
  std::lock_guard<std::mutex> hold(wire.lock);
  const Call& end = calls.back();
  if (end.code == -1 || end.code != wire.code || !end.data.empty()) abort();
  std::string body;
  for (size_t i = 0; i + 1 < calls.size(); i++) {
    if (calls[i].code != -1) abort();
    if (withHeaders && wire.headers.compare(0, calls[i].headers.size(), calls[i].headers) != 0) abort();
    body += calls[i].data;
  }
  if (body != wire.body) abort();
  if (withHeaders && end.headers != wire.headers) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // No proxy of the environment: libcurl would name it to the resolver.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"})
    unsetenv(name);
  // The plug-in's load and unload then only count: the TLS library's
  // start, slow, is made once.
  curl_global_init(CURL_GLOBAL_SSL);
  FZquiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1) return 0;
  const std::string dir = FZtempDir("httpheaders_fuzz");
  FZonVmStack([&] { one(data[0], data + 1, size - 1, dir); });
  FZremoveTree(dir);
  return 0;
}
