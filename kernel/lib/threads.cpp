// Script threads (a ticker calling a script back about every 16 ms) and
// system commands (a shell command line whose output lines reach script
// callbacks), each owning one worker thread.
//
// Workers never touch the machine: they post events whose words are the
// object's address and its serial number. A hook acts only when an object
// record with that address exists and the object there carries that
// serial, so events still queued for a deleted object (or for another
// object that took its address) do nothing. Lines wait in the command's
// own queue until their event runs, so nothing is lost or leaked when the
// machine ends with events queued. The VM thread joins every worker
// before freeing its object.
#include "kernel/lib/threads.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <pstreams/pstream.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/event.h"
#include "kernel/lib/base.h"
#include "kernel/lib/native_util.h"
#include "kernel/object.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/log.h"

namespace {

std::atomic<uint64_t> nextSerial{1};

int64_t addressOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// The native object behind a script value; null for nil or a closed object.
template <class T>
T* objectOf(Mmachine* m, int32_t w)
{
  if (!SCisBlock(m, w) || MMtype(m, OTOP(w)) != MM_RAW || MMsize(m, OTOP(w)) < 2) return nullptr;
  return static_cast<T*>(MMreadPointer(m, OTOP(w)));
}

}  // namespace

// ---- script threads ----------------------------------------------------------------

struct KivoThread {
  std::atomic<bool> running{false};
  const uint64_t serial = nextSerial++;
  std::thread thread;

  void threadLoop()
  {
    while (running.load()) {
      OBJpostEvent(OBJ_THREAD_KIVO_CB, addressOf(this), static_cast<int64_t>(serial));
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  }
  ~KivoThread()
  {
    running = false;
    if (thread.joinable()) thread.join();
  }
};

int getThreadCb(Mmachine* m, int64_t a, int64_t b)
{
  if (a == 0 || OBJfindTH(m, OBJ_THREAD_KIVO, a) < 0) return 0;
  if (reinterpret_cast<KivoThread*>(static_cast<intptr_t>(a))->serial != static_cast<uint64_t>(b)) return 0;
  if (OBJbeginreflex(m, OBJ_THREAD_KIVO, a, 0) != 0) return 0;
  return OBJcallreflex(m, 0);
}

int destroyKIVOthread(Mmachine* m, int64_t, int32_t scriptValue)
{
  KivoThread* t = objectOf<KivoThread>(m, scriptValue);
  if (!t) return 0;
  delete t;  // clears the running flag and joins
  MMwritePointer(m, OTOP(scriptValue), nullptr);
  return 0;
}

namespace {

// Stack: ..., V (the new object's value), with the callback and its user
// value at cbSlot and cbSlot - 1 below the top: stores them as reflex k.
int storeReflex(Mmachine* m, int type, int k, int32_t callback, int32_t user)
{
  const int32_t v = MMget(m, 0);
  if (MMpush(m, v) < 0 || MMpush(m, callback) < 0 || MMpush(m, user) < 0) return -1;
  const int r = OBJaddreflex(m, type, k);
  if (r < 0) return r;
  MMpull(m);  // the value OBJaddreflex leaves
  return 0;
}

// Stack: channel at `depth`, then what lies above it: pushes the pointer
// block of `object` and makes the script object; the value is left on top.
int makeObject(Mmachine* m, int depth, int type, const void* object)
{
  if (MMpush(m, MMget(m, depth)) < 0) return -1;
  const int32_t p = MMstorePointer(m, object);
  if (p < 0 || MMpush(m, PTOO(p)) < 0) return -1;
  return OBJcreate(m, type, addressOf(object), 0, 0);
}

}  // namespace

// Scripts and plug-ins see the type and event numbers: this order is fixed.
void KLregisterWorkerTypes()
{
  OBJ_THREAD_KIVO = OBJregister(1, 0, destroyKIVOthread, "ObjThread");
  OBJ_THREAD_KIVO_CB = OBJgetUserEvent();
  OBJdefEvent(OBJ_THREAD_KIVO_CB, getThreadCb);

  OBJ_SYSCOMMAND_KIVO = OBJregister(3, 0, destroyKIVOsysCommand, "ObjSysCommand");
  OBJ_SYSCOMMAND_KIVO_CB = OBJgetUserEvent();
  OBJ_SYSCOMMAND_KIVO_ERROR_CB = OBJgetUserEvent();
  OBJ_SYSCOMMAND_KIVO_DESTROY_CB = OBJgetUserEvent();
  OBJdefEvent(OBJ_SYSCOMMAND_KIVO_CB, getSysCommandCb);
  OBJdefEvent(OBJ_SYSCOMMAND_KIVO_ERROR_CB, getSysCommandErrorCb);
  OBJdefEvent(OBJ_SYSCOMMAND_KIVO_DESTROY_CB, getSysCommandDestroyCb);
}

int KIVOstartThread(Mmachine* m)
{
  // Stack: channel, callback, user value.
  if (MMget(m, 2) == NIL) {
    MMechostr(0, "\nstartThread error : channel is nil...\n");
    return KLfail(m, 3, KL_ERR_NIL);
  }
  if (MMget(m, 1) == NIL) {
    MMechostr(0, "\nstartThread error : callback is nil...\n");
    return KLfail(m, 3, KL_ERR_NIL);
  }
  KivoThread* t = new KivoThread;
  const int32_t base = m->pp;
  int r = makeObject(m, 2, OBJ_THREAD_KIVO, t);
  if (r < 0) {
    delete t;
    m->pp = base;
    return KLoutOfMemory(m, 3);
  }
  // Stack: channel, callback, user value, V.
  r = storeReflex(m, OBJ_THREAD_KIVO, 0, MMget(m, 2), MMget(m, 1));
  const int32_t v = MMget(m, 0);
  m->pp = base;
  if (r < 0) {
    OBJdelTM(m, OBJ_THREAD_KIVO, v);
    return KLoutOfMemory(m, 3);
  }
  t->running = true;
  try {
    t->thread = std::thread(&KivoThread::threadLoop, t);
  } catch (const std::system_error&) {
    t->running = false;
    MMechostr(2, "\nstartThread error : no thread could be started...\n");
    OBJdelTM(m, OBJ_THREAD_KIVO, v);
    return KLfail(m, 3, KL_ERR_BADARG);
  }
  return KLresult(m, 3, v);
}

int KIVOstopThread(Mmachine* m)
{
  const int32_t v = MMget(m, 0);
  if (v == NIL) {
    MMechostr(16, "stopThread : object is NIL\n");
    return KLfail(m, 1, KL_ERR_NIL);
  }
  OBJdelTM(m, OBJ_THREAD_KIVO, v);
  return KLresult(m, 1, ITOO(0));
}

// ---- system commands ---------------------------------------------------------------

namespace {

// The shell's child with pipes on its standard output and standard error,
// in a process group of its own so that a kill reaches what it started.
class SysProcess : public redi::pstreambuf {
 public:
  explicit SysProcess(const std::string& command)
      : redi::pstreambuf(command, redi::pstreams::pstdout | redi::pstreams::pstderr | redi::pstreams::newpg)
  {
  }
  int outFd() { return rpipe(rsrc_out); }
  int errFd() { return rpipe(rsrc_err); }
};

}  // namespace

struct KivoSysCommand {
  struct Line {
    bool error;
    std::string text;
  };
  const uint64_t serial = nextSerial++;
  std::string command;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::mutex lock;  // guards process and lines
  SysProcess* process = nullptr;
  std::deque<Line> lines;
  int wake[2] = {-1, -1};  // written to end the reader's wait

  explicit KivoSysCommand(std::string c) : command(std::move(c))
  {
    if (pipe2(wake, O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
  }

  void post(bool error, std::string text)
  {
    {
      std::lock_guard<std::mutex> g(lock);
      lines.push_back({error, std::move(text)});
    }
    OBJpostEvent(error ? OBJ_SYSCOMMAND_KIVO_ERROR_CB : OBJ_SYSCOMMAND_KIVO_CB, addressOf(this),
                 static_cast<int64_t>(serial));
  }

  // Standard output is delivered as it comes; standard error lines wait
  // until standard output has ended, so all output lines come first. Both
  // pipes are read all along, so a command that fills its error pipe
  // before closing its output still ends.
  void threadLoop()
  {
    {
      std::lock_guard<std::mutex> g(lock);
      if (stop) return;
      process = new SysProcess(command);
      if (!process->is_open()) {
        delete process;
        process = nullptr;
      }
    }
    if (!process) {
      OBJpostEvent(OBJ_SYSCOMMAND_KIVO_DESTROY_CB, addressOf(this), static_cast<int64_t>(serial));
      return;
    }
    int fds[2] = {process->outFd(), process->errFd()};
    std::string partial[2];
    std::deque<std::string> heldErrors;
    bool outDone = false;
    while (!stop && (fds[0] >= 0 || fds[1] >= 0)) {
      pollfd p[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (poll(p, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[2].revents) break;
      for (int k = 0; k < 2; k++) {
        if (fds[k] < 0 || !(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        const ssize_t n = read(fds[k], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) partial[k].append(buf, static_cast<size_t>(n));
        size_t at;
        while ((at = partial[k].find('\n')) != std::string::npos) {
          std::string line = partial[k].substr(0, at);
          partial[k].erase(0, at + 1);
          if (k == 0 || outDone)
            post(k == 1, std::move(line));
          else
            heldErrors.push_back(std::move(line));
        }
        if (n <= 0) {  // end of this pipe: a last line without a line feed counts
          if (!partial[k].empty()) {
            if (k == 0 || outDone)
              post(k == 1, std::move(partial[k]));
            else
              heldErrors.push_back(std::move(partial[k]));
            partial[k].clear();
          }
          fds[k] = -1;
          if (k == 0) {
            outDone = true;
            for (std::string& e : heldErrors) post(true, std::move(e));
            heldErrors.clear();
          }
        }
      }
    }
    if (!stop) OBJpostEvent(OBJ_SYSCOMMAND_KIVO_DESTROY_CB, addressOf(this), static_cast<int64_t>(serial));
  }

  // Signals the command's process group first, so a command that neither
  // writes nor ends cannot hold the VM thread; then joins and reaps.
  ~KivoSysCommand()
  {
    {
      std::lock_guard<std::mutex> g(lock);
      stop = true;
      if (process && !process->exited()) process->killpg(SIGTERM);
    }
    if (wake[1] >= 0) {
      const char c = 1;
      ssize_t ignored = write(wake[1], &c, 1);
      (void)ignored;
    }
    if (thread.joinable()) thread.join();
    if (process) {
      for (int i = 0; i < 100 && !process->exited(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!process->exited()) process->killpg(SIGKILL);
      process->close();
      delete process;
    }
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }

  // The next line, if any, on the VM thread.
  bool next(Line* out)
  {
    std::lock_guard<std::mutex> g(lock);
    if (lines.empty()) return false;
    *out = std::move(lines.front());
    lines.pop_front();
    return true;
  }
};

namespace {

KivoSysCommand* liveCommand(Mmachine* m, int64_t a, int64_t b)
{
  if (a == 0 || OBJfindTH(m, OBJ_SYSCOMMAND_KIVO, a) < 0) return nullptr;
  KivoSysCommand* c = reinterpret_cast<KivoSysCommand*>(static_cast<intptr_t>(a));
  return c->serial == static_cast<uint64_t>(b) ? c : nullptr;
}

int lineHook(Mmachine* m, int64_t a, int64_t b)
{
  KivoSysCommand* c = liveCommand(m, a, b);
  KivoSysCommand::Line line;
  if (!c || !c->next(&line)) return 0;
  if (OBJbeginreflex(m, OBJ_SYSCOMMAND_KIVO, a, line.error ? 1 : 0) != 0) return 0;
  const size_t n = strnlen(line.text.data(), line.text.size());  // up to a NUL byte
  if (Mpushstrblocn(m, line.text.data(), static_cast<int32_t>(n)) < 0) {
    MMpush(m, NIL);
  }
  return OBJcallreflex(m, 1);
}

bool refusedCommand(const std::string& c)
{
  if (c.compare(0, 2, "rm") == 0) return true;
  for (const char* s : {"\nrm ", " rm ", ";rm "})
    if (c.find(s) != std::string::npos) return true;
  return false;
}

}  // namespace

int getSysCommandCb(Mmachine* m, int64_t a, int64_t b) { return lineHook(m, a, b); }
int getSysCommandErrorCb(Mmachine* m, int64_t a, int64_t b) { return lineHook(m, a, b); }

int getSysCommandDestroyCb(Mmachine* m, int64_t a, int64_t b)
{
  if (liveCommand(m, a, b)) OBJdelTH(m, OBJ_SYSCOMMAND_KIVO, a);
  return 0;
}

int destroyKIVOsysCommand(Mmachine* m, int64_t, int32_t scriptValue)
{
  KivoSysCommand* c = objectOf<KivoSysCommand>(m, scriptValue);
  if (!c) return 0;
  delete c;
  MMwritePointer(m, OTOP(scriptValue), nullptr);
  return 0;
}

int KIVOcallSysCommand(Mmachine* m)
{
  // Stack: channel, command, output callback, its value, error callback, its value.
  if (MMget(m, 5) == NIL) {
    MMechostr(2, "\ncallSysCommand error : channel is nil...\n");
    return KLfail(m, 6, KL_ERR_NIL);
  }
  bool ok = false;
  const std::string_view text = SCstringView(m, MMget(m, 4), &ok);
  if (!ok) {
    MMechostr(2, "\ncallSysCommand error : command is nil...\n");
    return KLfail(m, 6, KL_ERR_NIL);
  }
  const std::string command(text.data(), strnlen(text.data(), text.size()));
  if (refusedCommand(command)) {
    MMechostr(2, "\ncallSysCommand error : rm command is forgiven for security...\n");
    return KLfail(m, 6, KL_ERR_BADARG);
  }
  if (command.empty()) {
    MMechostr(2, "\ncallSysCommand error : command is empty...\n");
    return KLfail(m, 6, KL_ERR_BADARG);
  }
  KivoSysCommand* c = new KivoSysCommand(command);
  const int32_t base = m->pp;
  if (makeObject(m, 5, OBJ_SYSCOMMAND_KIVO, c) < 0) {
    delete c;
    m->pp = base;
    return KLoutOfMemory(m, 6);
  }
  // Stack: the six arguments, V.
  int r = 0;
  if (MMget(m, 4) != NIL) r = storeReflex(m, OBJ_SYSCOMMAND_KIVO, 0, MMget(m, 4), MMget(m, 3));
  if (r == 0 && MMget(m, 2) != NIL) r = storeReflex(m, OBJ_SYSCOMMAND_KIVO, 1, MMget(m, 2), MMget(m, 1));
  const int32_t v = MMget(m, 0);
  m->pp = base;
  if (r < 0) {
    OBJdelTM(m, OBJ_SYSCOMMAND_KIVO, v);
    return KLoutOfMemory(m, 6);
  }
  try {
    c->thread = std::thread(&KivoSysCommand::threadLoop, c);
  } catch (const std::system_error&) {
    MMechostr(2, "\ncallSysCommand error : no thread could be started...\n");
    OBJdelTM(m, OBJ_SYSCOMMAND_KIVO, v);
    return KLfail(m, 6, KL_ERR_BADARG);
  }
  return KLresult(m, 6, v);
}

int KIVOkillSysCommand(Mmachine* m)
{
  const int32_t v = MMget(m, 0);
  if (v == NIL) {
    MMechostr(16, "killSysCommand : object is NIL\n");
    return KLfail(m, 1, KL_ERR_NIL);
  }
  OBJdelTM(m, OBJ_SYSCOMMAND_KIVO, v);
  return KLresult(m, 1, ITOO(0));
}
