// Regular expressions: the standard library's ECMAScript grammar over the
// bytes of a text up to its first NUL.
//
// The standard matcher recurses about once per character of a repeated
// match, a few hundred bytes of stack each, so a long text would overflow
// the VM thread's stack. Matching therefore runs on a thread of its own
// with a large stack, and the text is read through an iterator that checks
// the depth at each step: a match that would come within RX_MARGIN of the
// stack's end, or that takes more steps than its text's budget, stops with
// an exception and the native answers nil with its error line, as for a
// pattern that does not compile. The calling thread
// waits; nothing else touches the machine meanwhile, so the worker may read
// the text in the heap, and only the VM thread allocates the results.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "kernel/lib/natives.h"
#include "kernel/lib/native_util.h"
#include "support/log.h"

namespace {

// The matching thread's stack: address space only, pages are used as the
// match goes deep. 32-bit targets have less of it to spare.
constexpr size_t RX_STACK = (sizeof(void*) >= 8 ? size_t{256} : size_t{128}) << 20;
constexpr size_t RX_MARGIN = size_t{16} << 20;  // kept free below the deepest check

// Lowest frame address the matcher may reach on this thread; 0: no check.
thread_local uintptr_t rxLimit = 0;
// The deepest frame seen by a check, for giving the pages back afterwards.
thread_local uintptr_t rxDeepest = UINTPTR_MAX;

// Steps of the matcher the job has taken and may take. The standard
// matcher backtracks without bound: a pattern of nested repeats can take
// time exponential in the text while the VM thread waits, so a job stops
// after a budget that grows with its text.
thread_local uint64_t rxSteps = 0;
thread_local uint64_t rxStepLimit = UINT64_MAX;
constexpr uint64_t RX_STEPS_BASE = 2'000'000;
constexpr uint64_t RX_STEPS_PER_BYTE = 1'000;

struct RXtooDeep {};
struct RXtooLong {};

inline void rxCheck()
{
  const uintptr_t sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (sp < rxDeepest) rxDeepest = sp;
  if (sp < rxLimit) throw RXtooDeep{};
  if (++rxSteps > rxStepLimit) throw RXtooLong{};
}

// A byte pointer that checks the stack at every step of the matcher.
struct RXiter {
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  RXiter() = default;
  explicit RXiter(const char* q) : p(q) {}
  reference operator*() const
  {
    rxCheck();
    return *p;
  }
  RXiter& operator++()
  {
    ++p;
    rxCheck();
    return *this;
  }
  RXiter operator++(int)
  {
    RXiter t = *this;
    ++*this;
    return t;
  }
  RXiter& operator--()
  {
    --p;
    return *this;
  }
  RXiter operator--(int)
  {
    RXiter t = *this;
    --p;
    return t;
  }
  bool operator==(const RXiter& o) const
  {
    rxCheck();
    return p == o.p;
  }
  bool operator!=(const RXiter& o) const { return !(*this == o); }
};

// The bounds of the calling thread's stack: its lowest address and size.
bool stackBounds(uintptr_t* low, size_t* size)
{
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* addr = nullptr;
  const bool ok = pthread_attr_getstack(&attr, &addr, size) == 0;
  pthread_attr_destroy(&attr);
  *low = reinterpret_cast<uintptr_t>(addr);
  return ok;
}

// Runs f with the depth check armed for the calling thread's stack.
void runChecked(const std::function<void()>& f)
{
  uintptr_t low = 0;
  size_t size = 0;
  if (stackBounds(&low, &size)) rxLimit = low + std::min(RX_MARGIN, size / 4);
  rxDeepest = UINTPTR_MAX;
  f();
}

// The matching thread: takes one job at a time from the VM thread.
class RXworker {
 public:
  ~RXworker()
  {
    if (!started_) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    pthread_join(thread_, nullptr);
  }

  // Runs f on the matching thread and waits; runs it here when the thread
  // cannot be made.
  void run(const std::function<void()>& f)
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (!started_ && !failed_) start();
    if (!started_) {
      lock.unlock();
      runChecked(f);
      return;
    }
    job_ = &f;
    done_ = false;
    cv_.notify_all();
    cv_.wait(lock, [this] { return done_; });
    job_ = nullptr;
  }

 private:
  void start()
  {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, RX_STACK);
    started_ = pthread_create(&thread_, &attr, &RXworker::main, this) == 0;
    failed_ = !started_;
    pthread_attr_destroy(&attr);
    if (failed_) MMechostr(2, "regex: no matching thread, matching on the VM thread's stack\n");
  }

  static void* main(void* self)
  {
    static_cast<RXworker*>(self)->loop();
    return nullptr;
  }

  void loop()
  {
    uintptr_t low = 0;
    size_t size = 0;
    const bool bounded = stackBounds(&low, &size);
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || (job_ && !done_); });
      if (stop_) return;
      if (bounded) rxLimit = low + RX_MARGIN;
      rxDeepest = UINTPTR_MAX;
      (*job_)();
      // A deep match leaves many stack pages behind: give them back.
      const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
      const uintptr_t deepest = rxDeepest & ~(page - 1);
      if (bounded && rxDeepest != UINTPTR_MAX && deepest > low + page && low + size - deepest > (size_t{4} << 20))
        madvise(reinterpret_cast<void*>(low), deepest - page - low, MADV_DONTNEED);
      done_ = true;
      cv_.notify_all();
    }
  }

  pthread_t thread_{};
  std::mutex mu_;
  std::condition_variable cv_;
  const std::function<void()>* job_ = nullptr;
  bool started_ = false, failed_ = false, done_ = false, stop_ = false;
};

RXworker& worker()
{
  static RXworker w;
  return w;
}

using RXregex = std::basic_regex<char>;
using RXmatch = std::match_results<RXiter>;
using RXmatches = std::regex_iterator<RXiter>;

enum class RXkind { Match, Search, Replace, Split };

// The standard library reads a back-reference number or a repeat bound into
// a long with no limit (a signed overflow): a pattern with such a number of
// more than nine digits is taken as one that does not compile.
bool RXnumbersFit(const char* p)
{
  auto digits = [p](size_t at) {
    size_t n = 0;
    while (p[at + n] >= '0' && p[at + n] <= '9') n++;
    return n;
  };
  bool inBraces = false;
  for (size_t i = 0; p[i]; i++) {
    if (p[i] == '\\' && p[i + 1]) {
      const size_t n = digits(i + 1);
      if (n > 9) return false;
      i += n ? n : 1;
    } else if (p[i] == '{') {
      inBraces = true;
    } else if (p[i] == '}') {
      inBraces = false;
    } else if (inBraces && digits(i) > 9) {
      return false;
    }
  }
  return true;
}

// What a job gives back: an answer (Match), the [begin, end) offsets of
// pieces (Search, Split), or the replaced text (Replace); ok false when the
// pattern did not compile or the matcher stopped.
struct RXjob {
  RXkind kind;
  const char* text;
  int32_t len;
  const char* pattern;
  const char* format;
  bool ok = false;
  bool matched = false;
  std::vector<std::pair<int32_t, int32_t>> pieces;
  std::string replaced;

  void operator()()
  {
    if (!RXnumbersFit(pattern)) return;
    rxSteps = 0;
    rxStepLimit = RX_STEPS_BASE + RX_STEPS_PER_BYTE * static_cast<uint64_t>(len);
    try {
      const RXregex re(pattern, std::regex::ECMAScript);
      const RXiter b(text), e(text + len);
      auto at = [this](const RXiter& i) { return static_cast<int32_t>(i.p - text); };
      switch (kind) {
        case RXkind::Match:
          matched = std::regex_match(b, e, re);
          break;
        case RXkind::Search:
          for (RXmatches i(b, e, re), end; i != end; ++i) pieces.emplace_back(at((*i)[0].first), at((*i)[0].second));
          break;
        case RXkind::Split: {
          int32_t from = 0;
          bool any = false;
          for (RXmatches i(b, e, re), end; i != end; ++i) {
            pieces.emplace_back(from, at((*i)[0].first));
            from = at((*i)[0].second);
            any = true;
          }
          if (!any || from < len) pieces.emplace_back(from, len);
          break;
        }
        case RXkind::Replace:
          std::regex_replace(std::back_inserter(replaced), b, e, re, format);
          break;
      }
      ok = true;
    } catch (...) {
      // A pattern that does not compile, a matcher that stopped deep in its
      // recursion or past its budget of steps, or memory exhausted: the
      // native answers nil.
      ok = false;
      pieces.clear();
      replaced.clear();
    }
  }
};

// Stack: text, pattern[, format] (argc words). Runs the job; 0 when it
// succeeded, else 1 with nil left in place of the arguments (for a failed
// job after the error line, with code 22).
int rxRun(Mmachine* m, int argc, RXkind kind, const char* name, RXjob* job)
{
  for (int i = 0; i < argc; i++)
    if (MMget(m, i) == NIL) {
      KLfail(m, argc, KL_ERR_NIL);
      return 1;
    }
  const int32_t text = MMget(m, argc - 1), pattern = MMget(m, argc - 2);
  job->kind = kind;
  job->text = KLbytes(m, text);
  job->len = KLtextlen(m, text);
  job->pattern = KLbytes(m, pattern);
  job->format = argc > 2 ? KLbytes(m, MMget(m, 0)) : "";
  const std::function<void()> f = [job] { (*job)(); };
  worker().run(f);
  if (!job->ok) {
    MMechostr(2, "%s: regex error: %s\n", name, KLbytes(m, pattern));
    KLfail(m, argc, KL_ERR_BADARG);
    return 1;
  }
  return 0;
}

// Builds the list of the pieces of the text (stack word argc - 1) in place
// of the arguments; an empty list is nil.
int rxPieces(Mmachine* m, int argc, const RXjob& job)
{
  const int32_t slot = m->pp + argc - 1;
  for (const auto& piece : job.pieces) {
    const int32_t len = piece.second - piece.first;
    const int32_t p = KLnewString(m, len);
    if (p < 0) return -1;
    memcpy(MMstartstr(m, p), KLbytes(m, m->tapeEnd[slot]) + piece.first, static_cast<size_t>(len));
    if (MMpush(m, PTOO(p)) < 0) return -1;
  }
  if (MMpush(m, NIL) < 0 || KLbuildList(m, static_cast<int32_t>(job.pieces.size())) < 0) return -1;
  const int32_t list = MMget(m, 0);
  m->pp = slot;
  MMset(m, 0, list);
  return 0;
}

}  // namespace

int MBregexMatch(Mmachine* m)
{
  RXjob job{};
  if (rxRun(m, 2, RXkind::Match, "MBregexMatch", &job)) return 0;
  return KLresult(m, 2, ITOO(job.matched ? 1 : 0));
}

int MBregexSearch(Mmachine* m)
{
  RXjob job{};
  if (rxRun(m, 2, RXkind::Search, "MBregexSearch", &job)) return 0;
  return rxPieces(m, 2, job);
}

int MBregexSplit(Mmachine* m)
{
  RXjob job{};
  if (rxRun(m, 2, RXkind::Split, "MBregexSplit", &job)) return 0;
  return rxPieces(m, 2, job);
}

int MBregexReplace(Mmachine* m)
{
  RXjob job{};
  if (rxRun(m, 3, RXkind::Replace, "MBregexReplace", &job)) return 0;
  const int32_t p = KLnewString(m, static_cast<int64_t>(job.replaced.size()));
  if (p < 0) return -1;
  memcpy(MMstartstr(m, p), job.replaced.data(), job.replaced.size());
  return KLresult(m, 3, PTOO(p));
}
