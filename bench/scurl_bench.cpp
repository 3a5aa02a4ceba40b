// Requests per second of 2,000 small GETs to a local nginx: through the HTTP
// client plug-in's pool (four threads, a new connection for each request,
// since every run has its own easy handle), beside a program on libcurl's
// multi interface with four transfers at a time, with and without reuse of
// connections. nginx runs from a directory of its own on a free port.
//   kivo_scurl_bench [requests]
#define CURL_DISABLE_DEPRECATION 1
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/loopback_ports.h"

#include "plugins/scurl/scurl_request.h"

namespace {

using Clock = std::chrono::steady_clock;

// Guards ended and failed, which take updates and pool waits on.
std::mutex doneLock;
std::condition_variable doneSignal;
int ended = 0, failed = 0;

// Stands in for the VM thread: takes each record at once.
void take(int, SCurl* request, SCurlRecord* record)
{
  // Copied out first, because the record is deleted before the code is tested.
  const int code = record->code;
  delete record;
  // Code -1 marks a chunk, not an end: it is acknowledged and left uncounted, so a request adds
  // one to ended however many chunks it delivers.
  if (code == -1) {
    request->ChunkDelivered();
    return;
  }
  std::lock_guard<std::mutex> hold(doneLock);
  ended++;
  failed += code != 0;
  doneSignal.notify_one();
}

double pool(const std::string& url, int n)
{
  SCurl::poster = take;
  ended = failed = 0;
  const auto start = Clock::now();
  for (int i = 0; i < n; i++) std::make_shared<SCurl>(url)->CallAsync();
  std::unique_lock<std::mutex> hold(doneLock);
  // A failed request also counts in ended, so failures cannot stall this wait. The predicate is
  // tested under the lock before sleeping, so ends that came during the queuing loop are not
  // missed.
  doneSignal.wait(hold, [&] { return ended == n; });
  if (failed) fprintf(stderr, "pool: %d failed\n", failed);
  return n / std::chrono::duration<double>(Clock::now() - start).count();
}

// Claims the whole block as consumed; a smaller return value would make libcurl abort the transfer
// with a write error.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

double multi(const std::string& url, int n, bool reuse)
{
  CURLM* m = curl_multi_init();
  curl_multi_setopt(m, CURLMOPT_MAX_TOTAL_CONNECTIONS, 4L);
  int started = 0, done = 0, running = 0;
  auto add = [&] {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Closes the connection after its transfer, so each request connects anew, as in the pool's
    // run.
    if (!reuse) curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_multi_add_handle(m, h);
    started++;
  };
  const auto start = Clock::now();
  while (started < n && started < 4) add();
  while (done < n) {
    curl_multi_perform(m, &running);
    int left;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      if (msg->data.result != CURLE_OK) fprintf(stderr, "multi: %d\n", msg->data.result);
      curl_multi_remove_handle(m, msg->easy_handle);
      curl_easy_cleanup(msg->easy_handle);
      done++;
      // Each finished transfer starts the next, which keeps four in flight until n have started:
      // with n = 2000, four start before the loop and 1,996 here.
      if (started < n) add();
    }
    // Sleeps until a socket is ready, at most 100 ms; skipped after the last transfer so that no
    // idle wait enters the measured time.
    if (done < n) curl_multi_poll(m, nullptr, 0, 100, nullptr);
  }
  const double rate = n / std::chrono::duration<double>(Clock::now() - start).count();
  curl_multi_cleanup(m);
  return rate;
}

}  // namespace

int main(int argc, char** argv)
{
  const int n = argc > 1 ? atoi(argv[1]) : 2000;
  char dir[] = "/tmp/kivo-scurl-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const int port = closedPort();
  const std::string d = dir;
  // With the daemon and master process off, nginx stays in the forked child, so the pid from fork
  // is the one to poll, signal and reap. The high keepalive_requests keeps nginx from closing
  // connections in the middle of the reuse run.
  std::ofstream(d + "/nginx.conf") << "daemon off;\nmaster_process off;\nuser root;\nworker_rlimit_nofile 8192;\n"
                                   << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log;\n"
                                   << "events { worker_connections 4096; }\nhttp {\n  access_log off;\n"
                                   << "  client_body_temp_path " << d << ";\n  proxy_temp_path " << d << ";\n"
                                   << "  fastcgi_temp_path " << d << ";\n  uwsgi_temp_path " << d << ";\n"
                                   << "  scgi_temp_path " << d << ";\n  keepalive_requests 1000000;\n"
                                   << "  server {\n    listen 127.0.0.1:" << port << ";\n"
                                   << "    location / { return 200 \"small body\"; }\n  }\n}\n";
  const pid_t nginx = fork();
  if (nginx == 0) {
    execlp("nginx", "nginx", "-p", dir, "-c", (d + "/nginx.conf").c_str(), static_cast<char*>(nullptr));
    // Reached only if execlp fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!loopbackListening(port)) {
    // With WNOHANG, waitpid returns 0 while nginx runs and its pid once it has exited, so a failed
    // start ends the wait at once instead of after 60 s.
    if (Clock::now() > deadline || waitpid(nginx, nullptr, WNOHANG) == nginx) {
      fprintf(stderr, "nginx did not start\n");
      return 1;
    }
    std::this_thread::yield();
  }
  curl_global_init(CURL_GLOBAL_SSL);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  printf("%d small GETs to nginx\n", n);
  printf("  plug-in pool, 4 threads, new connection each: %8.0f requests/s\n", pool(url, n));
  printf("  multi interface, 4 at a time, no reuse:       %8.0f requests/s\n", multi(url, n, false));
  printf("  multi interface, 4 at a time, reuse:          %8.0f requests/s\n", multi(url, n, true));
  // Comes before curl_global_cleanup, which must not run while other threads still use libcurl.
  SService::Kill();
  curl_global_cleanup();
  kill(nginx, SIGTERM);
  // Reaps nginx before its directory is removed, so it is no longer writing there.
  waitpid(nginx, nullptr, 0);
  std::system(("rm -rf " + d).c_str());
  return 0;
}
