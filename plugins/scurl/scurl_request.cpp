// Splits URLs, stores a request's options and runs its transfer through one libcurl easy handle,
// on a pool thread or on the caller's. Setters only test an option against a set and append it;
// nothing reaches libcurl until ExecSync replays the entries in the order they were stored. During
// the transfer libcurl calls back on the running thread, where header lines pile up and body bytes
// leave as chunk records, followed by one end record. The cancel flag, the undelivered count and
// its condition variable are what the running thread shares with the thread that handles records.
// The setters must be done before the run starts, since the run walks the same vectors without a
// lock.
#define CURL_DISABLE_DEPRECATION 1
#include "plugins/scurl/scurl_request.h"

#include <curl/curl.h>

#include <cstring>
#include <exception>
#include <utility>

SCurlPoster SCurl::poster = nullptr;
const std::atomic<uint8_t>* SCurl::quitting = nullptr;
// The default does nothing, so log can be called before the load hook sets it. The poster has no
// such default and must be set before a run.
void (*SCurl::log)(int, const std::string&) = [](int, const std::string&) {};

namespace {
constexpr const char* kRefused = "CURL option not found or not implemented with this param type\n";
// With 5 chunks undelivered the sixth waits until one delivery brings the count down to 4.
constexpr int kChunksWaiting = 5;  // undelivered chunks a throttled run may have
// Matters only once a script turns on CURLOPT_FOLLOWLOCATION; a stored CURLOPT_MAXREDIRS replaces
// it.
constexpr long kDefaultMaxRedirects = 30;
}  // namespace

// ---- URL grammar --------------------------------------------------------------
// Every search for the host and the path stops at the first "?": a "/" or a
// "://" inside the query belongs to the query.
Uri Uri::Parse(const std::string& text)
{
  // Without a scheme, "h:21/d?q=1" has its query at 6 and its colon at 1; ":21" is not "://", so
  // the host starts at 0. The path starts at 4 and the host ends at 1, giving Host "h", Port "21",
  // Path "/d" and QueryString "?q=1".
  Uri u;
  const size_t end = text.size();
  // find gives npos when there is no match; the clamps turn that into a real position, so the
  // substr lengths below cannot wrap.
  const size_t query = std::min(text.find('?'), end);
  const size_t colon = std::min(text.find(':'), query);
  size_t hostStart = 0;
  if (colon < query && text.compare(colon, 3, "://") == 0 && colon + 3 <= query) {
    u.Protocol = text.substr(0, colon);
    hostStart = colon + 3;
  }
  size_t pathStart = text.find('/', hostStart);
  const bool hasPath = pathStart < query;
  if (!hasPath) pathStart = query;
  const size_t hostEnd = std::min(text.find(':', hostStart), pathStart);
  u.Host = text.substr(hostStart, hostEnd - hostStart);
  if (hostEnd < pathStart) u.Port = text.substr(hostEnd + 1, pathStart - hostEnd - 1);
  if (hasPath) u.Path = text.substr(pathStart, query - pathStart);
  if (query < end) u.QueryString = text.substr(query);
  return u;
}

// ---- setters ---------------------------------------------------------------------
bool SCurl::SetOption(int option, int64_t number)
{
  if (!SCurlTakesInteger(option)) {
    log(2, kRefused);
    return false;
  }
  SCurlOption o;
  o.option = option;
  o.kind = SCurlOption::INTEGER;
  o.number = number;
  options_.push_back(std::move(o));
  return true;
}

bool SCurl::SetOption(int option, const std::string& text)
{
  if (!SCurlTakesText(option)) {
    log(2, kRefused);
    return false;
  }
  SCurlOption o;
  o.option = option;
  o.kind = SCurlOption::TEXT;
  o.text = text;
  options_.push_back(std::move(o));
  return true;
}

bool SCurl::SetOption(int option, const std::vector<std::string>& texts)
{
  if (!SCurlTakesList(option)) {
    log(2, kRefused);
    return false;
  }
  SCurlOption o;
  o.option = option;
  o.kind = SCurlOption::LIST;
  o.texts = texts;
  options_.push_back(std::move(o));
  return true;
}

// The PAYLOAD kind makes the run attach these bytes as the upload's source. CURLOPT_UPLOAD given
// through the integer setter only switches uploading on, and the body is then empty.
bool SCurl::SetPayload(int option, const std::string& bytes)
{
  if (option != CURLOPT_UPLOAD) {
    log(2, kRefused);
    return false;
  }
  SCurlOption o;
  o.option = option;
  o.kind = SCurlOption::PAYLOAD;
  o.text = bytes;
  options_.push_back(std::move(o));
  return true;
}

// A second call does not add to the first: libcurl holds one header list, so the later one
// replaces it.
void SCurl::SetHeader(const std::vector<std::string>& lines) { SetOption(CURLOPT_HTTPHEADER, lines); }

// For a file field the value is a path, which libcurl opens itself; otherwise it is the content.
void SCurl::AddFormField(std::string name, std::string value, bool file)
{
  fields_.push_back({std::move(name), std::move(value), file});
}

// ---- runs ---------------------------------------------------------------------------
void SCurl::CallSync()
{
  started_ = true;
  ExecSync(false);
}

void SCurl::CallAsync()
{
  started_ = true;
  try {
    // The job holds its own reference, so the request survives in the queue after its script
    // object is destroyed. The try covers starting the pool and queueing, not the run, which
    // happens later on a pool thread.
    SService::GetInstance()->addWork([self = shared_from_this()] { self->ExecSync(true); });
  } catch (const std::exception& e) {
    log(2, std::string("SCurl thread error : ") + e.what() + ", call the request synchronously.\n");
    // Unthrottled, because the calling thread would otherwise wait for deliveries that it has to
    // make itself.
    ExecSync(false);
  }
}

void SCurl::Cancel()
{
  cancel_ = true;
  // Taking the lock after setting the flag closes the gap between a writer's test of the flag and
  // its going to sleep; without it the notification could fall in that gap and be lost.
  std::lock_guard<std::mutex> hold(lock_);
  chunkCondition_.notify_all();
}

// Must be matched to chunk records only: the end record is never counted, so calling this for it
// would push the count too low. One wake-up is enough, as a request has a single run and so a
// single writer.
void SCurl::ChunkDelivered()
{
  std::lock_guard<std::mutex> hold(lock_);
  undelivered_--;
  chunkCondition_.notify_one();
}

// The record takes its reference before the hand-over; afterwards the poster owns it and the
// caller must not touch it. The request must already be held by a shared_ptr, or shared_from_this
// throws.
void SCurl::post(SCurlRecord* record)
{
  record->request = shared_from_this();
  poster(eventNumber, this, record);
}

size_t SCurl::WriteData(const char* bytes, size_t n)
{
  // Taking fewer bytes than offered makes libcurl end the transfer with a write error, so ExecSync
  // still gets to post the end record.
  if (stopping()) return 0;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // A synchronous run holds the VM thread, the only one that could take
    // its chunks: it never waits here, and its chunks wait for delivery.
    if (throttled_) chunkCondition_.wait(hold, [&] { return undelivered_ < kChunksWaiting || stopping(); });
    if (stopping()) return 0;
    // Counted before posting, so a delivery on the other thread cannot lower the count first. The
    // lock is released before post, which keeps the poster from running under it.
    undelivered_++;
  }
  auto* r = new SCurlRecord;
  // libcurl's buffer is valid only during the callback, hence the copy. The headers are a snapshot
  // too, and after a redirect they include those of the earlier responses.
  r->data.assign(bytes, n);
  r->headers = headers_;
  r->code = -1;
  post(r);
  return n;
}

size_t SCurl::Write_data(char* bytes, size_t size, size_t count, void* self)
{
  return static_cast<SCurl*>(self)->WriteData(bytes, size * count);
}

size_t SCurl::Write_header(char* bytes, size_t size, size_t count, void* self)
{
  static_cast<SCurl*>(self)->headers_.append(bytes, size * count);
  // Any other count would make libcurl abort. Stopping is left to the body and progress callbacks.
  return size * count;
}

// A nonzero result ends the transfer with CURLE_ABORTED_BY_CALLBACK. libcurl also calls this while
// no data moves, so a stalled transfer can be cancelled.
int SCurl::Progress(void* self, int64_t, int64_t, int64_t, int64_t)
{
  return static_cast<SCurl*>(self)->stopping() ? 1 : 0;
}

// Every run reads its body from here: without a payload the body is empty
// (libcurl's own default would read the process's standard input).
size_t SCurl::payloadSource(char* destination, size_t size, size_t count, void* entry)
{
  auto* o = static_cast<SCurlOption*>(entry);
  if (!o) return 0;
  // position never passes the text's size, so the subtraction cannot wrap. A 20-byte payload read
  // through a 16-byte buffer gives 16, then 4, then 0, which libcurl takes as the end of the body.
  const size_t n = std::min(size * count, o->text.size() - o->position);
  memcpy(destination, o->text.data() + o->position, n);
  o->position += n;
  return n;
}

// Posts the end record whether or not a handle was obtained, because the plug-in removes the
// script object when that record arrives.
void SCurl::ExecSync(bool throttled)
{
  throttled_ = throttled;
  headers_.clear();
  // Stays the result if curl_easy_init fails; with a handle, curl_easy_perform overwrites it.
  int rc = CURLE_FAILED_INIT;
  CURL* h = stopping() ? nullptr : curl_easy_init();  // a cancelled queued run never starts
  if (stopping()) rc = CURLE_ABORTED_BY_CALLBACK;
  if (h) {
    // Runs share the process with other threads, so libcurl must not use signals for its timeouts.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "KivoCurl-agent/1.0");
    // These defaults come before the stored options, so a script's own CURLOPT_URL or
    // CURLOPT_USERAGENT wins.
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &SCurl::Write_data);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &SCurl::Write_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &SCurl::Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    // libcurl leaves the progress callback uncalled unless this is 0, and cancelling an idle
    // transfer depends on it. No setter accepts the option.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &SCurl::payloadSource);
    curl_easy_setopt(h, CURLOPT_READDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kDefaultMaxRedirects);

    curl_mime* form = nullptr;
    for (const SFormField& f : fields_) {
      if (!form) form = curl_mime_init(h);
      curl_mimepart* part = curl_mime_addpart(form);
      curl_mime_name(part, f.name.c_str());
      if (f.file)
        curl_mime_filedata(part, f.value.c_str());
      else
        curl_mime_data(part, f.value.data(), f.value.size());
    }
    if (form) curl_easy_setopt(h, CURLOPT_MIMEPOST, form);

    // libcurl reads CURLOPT_POSTFIELDS in place for as many bytes as the
    // size option says: the size never passes the body's end.
    const SCurlOption* body = nullptr;
    // Found ahead of the main loop because a size may have been stored before its body. The last
    // body is taken, as it is the one libcurl will hold.
    for (const SCurlOption& o : options_)
      if (o.kind == SCurlOption::TEXT && o.option == CURLOPT_POSTFIELDS) body = &o;

    std::vector<curl_slist*> lists;
    for (SCurlOption& o : options_) {
      switch (o.kind) {
        case SCurlOption::INTEGER: {
          int64_t v = o.number;
          // With a 10-byte body a size of 50 becomes 10, 4 stays 4, and -1 passes through, telling
          // libcurl to measure the text up to its first zero byte.
          if (body && (o.option == CURLOPT_POSTFIELDSIZE || o.option == CURLOPT_POSTFIELDSIZE_LARGE) &&
              v > static_cast<int64_t>(body->text.size())) {
            v = static_cast<int64_t>(body->text.size());
            log(2, "CURLOPT_POSTFIELDSIZE larger than the body, lowered to " + std::to_string(v) + "\n");
          }
          // curl_easy_setopt is variadic and converts nothing: the argument's type must match the
          // option's class. CURLOPT_POSTFIELDSIZE takes a long, CURLOPT_POSTFIELDSIZE_LARGE a
          // curl_off_t.
          if (o.option >= CURLOPTTYPE_OFF_T)
            curl_easy_setopt(h, static_cast<CURLoption>(o.option), static_cast<curl_off_t>(v));
          else
            curl_easy_setopt(h, static_cast<CURLoption>(o.option), static_cast<long>(v));
          break;
        }
        case SCurlOption::TEXT:
          // These two are flags in libcurl although the text setter takes them; the text is
          // ignored and 1 is passed.
          if (o.option == CURLOPT_SSLENGINE_DEFAULT || o.option == CURLOPT_TRANSFER_ENCODING)
            curl_easy_setopt(h, static_cast<CURLoption>(o.option), 1L);
          else
            curl_easy_setopt(h, static_cast<CURLoption>(o.option), o.text.c_str());
          break;
        case SCurlOption::LIST: {
          curl_slist* l = nullptr;
          for (const std::string& t : o.texts) {
            // A failed append returns null and leaves the old list intact, so l is kept and only
            // that text is dropped.
            curl_slist* next = curl_slist_append(l, t.c_str());
            if (next) l = next;
          }
          // libcurl does not copy the list, so it has to outlive the transfer. An empty list stays
          // null, which clears the option.
          lists.push_back(l);
          curl_easy_setopt(h, static_cast<CURLoption>(o.option), l);
          break;
        }
        case SCurlOption::PAYLOAD:
          // Points into options_ itself, so the loop must go by reference and the vector must not
          // grow during the run. payloadSource advances the entry's position through this pointer.
          curl_easy_setopt(h, CURLOPT_READDATA, static_cast<void*>(&o));
          curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
          break;
      }
    }
    rc = curl_easy_perform(h);
    // The handle goes first, since it still refers to the lists and the form. It also writes a
    // CURLOPT_COOKIEJAR file here, before the script learns of the end.
    curl_easy_cleanup(h);
    for (curl_slist* l : lists) curl_slist_free_all(l);
    curl_mime_free(form);
  }
  if (rc != 0)
    log(2, "Curl error (" + std::to_string(rc) + ") : " + curl_easy_strerror(static_cast<CURLcode>(rc)) + "\n");
  // The code tells how the transfer went, not what the server answered: a 404 response still ends
  // with 0. Body bytes travel only in chunk records, so data stays empty.
  auto* r = new SCurlRecord;
  r->headers = headers_;
  r->code = rc;
  post(r);
}

// ---- pool -------------------------------------------------------------------------------
SService* SService::instance_ = nullptr;

// Creation is not locked, so calls must not race each other. After Kill the next call starts a new
// pool.
SService* SService::GetInstance()
{
  if (!instance_) instance_ = new SService;
  return instance_;
}

// Blocks until the threads are joined, so it must not be called from a job. Once it returns, no
// pooled run can post any more.
void SService::Kill()
{
  delete instance_;
  instance_ = nullptr;
}

SService::SService()
{
  // The threads use the lock, the queue and the stop flag at once; threads_ is declared after them
  // so that they exist by then.
  for (int i = 0; i < 4; i++) threads_.emplace_back([this] { loop(); });
}

SService::~SService()
{
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    // Dropping a job may free the last reference to a request, so the jobs are moved out and
    // destroyed after the lock is released. Their runs post no end record.
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void SService::addWork(std::function<void()> job)
{
  {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SService::loop()
{
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      // The test under the lock copes with spurious wake-ups and with jobs queued while no thread
      // was waiting.
      wake_.wait(hold, [&] { return stop_ || !jobs_.empty(); });
      // Tested before the queue, so stopping wins over waiting jobs.
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, so other threads can take jobs meanwhile. job is local to one pass,
    // which releases its request before the thread waits again.
    job();
  }
}

// The set decides the argument type handed to libcurl, so a new option belongs here only if
// libcurl takes a long or a curl_off_t for it. Options expecting a pointer would read the script's
// number as an address.
bool SCurlTakesInteger(int option)
{
  static const int options[] = {
      CURLOPT_PORT,
      CURLOPT_TIMEOUT,
      CURLOPT_INFILESIZE,
      CURLOPT_LOW_SPEED_LIMIT,
      CURLOPT_LOW_SPEED_TIME,
      CURLOPT_RESUME_FROM,
      CURLOPT_CRLF,
      CURLOPT_SSLVERSION,
      CURLOPT_TIMECONDITION,
      CURLOPT_TIMEVALUE,
      CURLOPT_HEADER,
      CURLOPT_NOBODY,
      CURLOPT_UPLOAD,
      CURLOPT_POST,
      CURLOPT_DIRLISTONLY,
      CURLOPT_APPEND,
      CURLOPT_NETRC,
      CURLOPT_FOLLOWLOCATION,
      CURLOPT_TRANSFERTEXT,
      CURLOPT_PUT,
      CURLOPT_AUTOREFERER,
      CURLOPT_PROXYPORT,
      CURLOPT_POSTFIELDSIZE,
      CURLOPT_HTTPPROXYTUNNEL,
      CURLOPT_SSL_VERIFYPEER,
      CURLOPT_MAXREDIRS,
      CURLOPT_FILETIME,
      CURLOPT_MAXCONNECTS,
      CURLOPT_FRESH_CONNECT,
      CURLOPT_FORBID_REUSE,
      CURLOPT_CONNECTTIMEOUT,
      CURLOPT_HTTPGET,
      CURLOPT_SSL_VERIFYHOST,
      CURLOPT_HTTP_VERSION,
      CURLOPT_FTP_USE_EPSV,
      CURLOPT_DNS_CACHE_TIMEOUT,
      CURLOPT_COOKIESESSION,
      CURLOPT_BUFFERSIZE,
      CURLOPT_PROXYTYPE,
      CURLOPT_UNRESTRICTED_AUTH,
      CURLOPT_FTP_USE_EPRT,
      CURLOPT_HTTPAUTH,
      CURLOPT_FTP_CREATE_MISSING_DIRS,
      CURLOPT_PROXYAUTH,
      CURLOPT_FTP_RESPONSE_TIMEOUT,
      CURLOPT_IPRESOLVE,
      CURLOPT_MAXFILESIZE,
      CURLOPT_USE_SSL,
      CURLOPT_TCP_NODELAY,
      CURLOPT_FTPSSLAUTH,
      CURLOPT_IGNORE_CONTENT_LENGTH,
      CURLOPT_FTP_SKIP_PASV_IP,
      CURLOPT_FTP_FILEMETHOD,
      CURLOPT_LOCALPORT,
      CURLOPT_LOCALPORTRANGE,
      CURLOPT_CONNECT_ONLY,
      CURLOPT_SSL_SESSIONID_CACHE,
      CURLOPT_SSH_AUTH_TYPES,
      CURLOPT_FTP_SSL_CCC,
      CURLOPT_TIMEOUT_MS,
      CURLOPT_CONNECTTIMEOUT_MS,
      CURLOPT_HTTP_TRANSFER_DECODING,
      CURLOPT_HTTP_CONTENT_DECODING,
      CURLOPT_NEW_FILE_PERMS,
      CURLOPT_NEW_DIRECTORY_PERMS,
      CURLOPT_POSTREDIR,
      CURLOPT_PROXY_TRANSFER_MODE,
      CURLOPT_ADDRESS_SCOPE,
      CURLOPT_CERTINFO,
      CURLOPT_TFTP_BLKSIZE,
      CURLOPT_SOCKS5_GSSAPI_NEC,
      CURLOPT_RTSP_REQUEST,
      CURLOPT_RTSP_CLIENT_CSEQ,
      CURLOPT_RTSP_SERVER_CSEQ,
      CURLOPT_GSSAPI_DELEGATION,
      CURLOPT_ACCEPTTIMEOUT_MS,
      CURLOPT_TCP_KEEPALIVE,
      CURLOPT_TCP_KEEPIDLE,
      CURLOPT_TCP_KEEPINTVL,
      CURLOPT_SSL_OPTIONS,
      CURLOPT_INFILESIZE_LARGE,
      CURLOPT_RESUME_FROM_LARGE,
      CURLOPT_MAXFILESIZE_LARGE,
      CURLOPT_POSTFIELDSIZE_LARGE,
      CURLOPT_MAX_SEND_SPEED_LARGE,
      CURLOPT_MAX_RECV_SPEED_LARGE,
  };
  for (int o : options)
    if (o == option) return true;
  return false;
}

// Apart from the two flags at the top, these take a C string. ExecSync must keep its special case
// for those two as long as they are listed.
bool SCurlTakesText(int option)
{
  static const int options[] = {
      CURLOPT_SSLENGINE_DEFAULT,
      CURLOPT_TRANSFER_ENCODING,
      CURLOPT_URL,
      CURLOPT_PROXY,
      CURLOPT_USERPWD,
      CURLOPT_PROXYUSERPWD,
      CURLOPT_RANGE,
      CURLOPT_POSTFIELDS,
      CURLOPT_REFERER,
      CURLOPT_FTPPORT,
      CURLOPT_USERAGENT,
      CURLOPT_COOKIE,
      CURLOPT_SSLCERT,
      CURLOPT_KEYPASSWD,
      CURLOPT_COOKIEFILE,
      CURLOPT_CUSTOMREQUEST,
      CURLOPT_INTERFACE,
      CURLOPT_KRBLEVEL,
      CURLOPT_CAINFO,
      CURLOPT_RANDOM_FILE,
      CURLOPT_EGDSOCKET,
      CURLOPT_COOKIEJAR,
      CURLOPT_SSL_CIPHER_LIST,
      CURLOPT_SSLCERTTYPE,
      CURLOPT_SSLKEY,
      CURLOPT_SSLKEYTYPE,
      CURLOPT_SSLENGINE,
      CURLOPT_CAPATH,
      CURLOPT_ACCEPT_ENCODING,
      CURLOPT_NETRC_FILE,
      CURLOPT_FTP_ACCOUNT,
      CURLOPT_COOKIELIST,
      CURLOPT_FTP_ALTERNATIVE_TO_USER,
      CURLOPT_SSH_PUBLIC_KEYFILE,
      CURLOPT_SSH_PRIVATE_KEYFILE,
      CURLOPT_SSH_HOST_PUBLIC_KEY_MD5,
      CURLOPT_COPYPOSTFIELDS,
      CURLOPT_CRLFILE,
      CURLOPT_ISSUERCERT,
      CURLOPT_USERNAME,
      CURLOPT_PASSWORD,
      CURLOPT_PROXYUSERNAME,
      CURLOPT_PROXYPASSWORD,
      CURLOPT_NOPROXY,
      CURLOPT_SOCKS5_GSSAPI_SERVICE,
      CURLOPT_SSH_KNOWNHOSTS,
      CURLOPT_MAIL_FROM,
      CURLOPT_RTSP_SESSION_ID,
      CURLOPT_RTSP_STREAM_URI,
      CURLOPT_RTSP_TRANSPORT,
      CURLOPT_TLSAUTH_USERNAME,
      CURLOPT_TLSAUTH_PASSWORD,
      CURLOPT_MAIL_AUTH,
  };
  for (int o : options)
    if (o == option) return true;
  return false;
}

// Only options for which libcurl expects a curl_slist belong here, since the run passes the list's
// head pointer.
bool SCurlTakesList(int option)
{
  static const int options[] = {
      CURLOPT_HTTPHEADER,
      CURLOPT_QUOTE,
      CURLOPT_POSTQUOTE,
      CURLOPT_TELNETOPTIONS,
      CURLOPT_PREQUOTE,
      CURLOPT_MAIL_RCPT,
      CURLOPT_RESOLVE,
      CURLOPT_DNS_SERVERS,
  };
  for (int o : options)
    if (o == option) return true;
  return false;
}
