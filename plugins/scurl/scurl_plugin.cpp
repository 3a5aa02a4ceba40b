// The "scurl" plug-in: the package "mCURL.pkg-1.0", URL transfers as script
// objects of type ObjCURL (a pointer block holding the SCurl, which is also
// the object's handle). A transfer's chunks and its end reach the script as
// posted events that fire the request's reflex on the VM thread.
//
// Invariants: destroying a request never waits for its run (it only cancels
// it); the request's memory lives on until its run has ended and every
// record it posted has been handled. A request serves one run.
#define CURL_DISABLE_DEPRECATION 1
#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/plugin_outbox.h"
#include "plugins/plugin_table.h"
#include "plugins/scurl/scurl_constants.h"
#include "plugins/scurl/scurl_request.h"

namespace {

PluginKernel ww;

enum { KIVO_CURL_DATA_CB = 0, KIVO_CURL_DATA2_CB = 1 };

// The plug-in's state, reset at load.
struct CurlState {
  int OBJCURLKIVO = -1;
  int CURL_DATA_CB = -1;
  int CURL_DATA2_CB = -1;
  // The script objects' references to their requests.
  std::map<SCurl*, std::shared_ptr<SCurl>> requests;
  void reset() { *this = CurlState(); }
};
CurlState S;

int64_t handleOf(SCurl* r) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(r)); }

std::string textOf(Mmachine* m, int32_t word)
{
  const int32_t p = OTOP(word);
  return std::string(ww.MMstartstr(m, p), static_cast<size_t>(ww.MMsizestr(m, p)));
}

// The texts of a script list, in order.
std::vector<std::string> textsOf(Mmachine* m, int32_t list)
{
  std::vector<std::string> out;
  while (list != NIL) {
    const int32_t head = ww.MMfetch(m, OTOP(list), 0);
    out.push_back(head == NIL ? std::string() : textOf(m, head));
    list = ww.MMfetch(m, OTOP(list), 1);
  }
  return out;
}

// Drops n arguments and leaves v as the one result.
int result(Mmachine* m, int n, int32_t v)
{
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, v);
  return 0;
}

void logLine(int mask, const std::string& line) { ww.MMechostr(mask, "%s", line.c_str()); }

// Records posted and not handled yet, by number; an event carries the
// number. A record whose event never runs (posted after the VM thread's last
// frame, or dropped for want of a service) is freed at unload, with the
// request it keeps; an event that runs after unload finds nothing.
PluginOutbox<SCurlRecord> outbox;

void postRecord(int eventNumber, SCurl* request, SCurlRecord* record)
{
  ww.OBJpostEvent(eventNumber, handleOf(request), outbox.put(std::unique_ptr<SCurlRecord>(record)));
}

std::unique_ptr<SCurlRecord> takeRecord(int64_t number) { return outbox.take(number); }

// Called once no run is left to post.
void dropRecords() { outbox.clear(); }

int destroyCurlObj(Mmachine* m, int64_t, int32_t value)
{
  if (auto* r = static_cast<SCurl*>(ww.MMreadPointer(m, value))) {
    r->Cancel();
    S.requests.erase(r);
    ww.MMclearPointer(m, value);
  }
  ww.MMechostr(16, "ObjCURL destroyed.\n");
  return 0;
}

// Both hooks: `withHeaders` for the second.
int deliver(Mmachine* m, int64_t a, int64_t b, int reflex, bool withHeaders)
{
  std::unique_ptr<SCurlRecord> record = takeRecord(b);
  if (!record) return 0;
  SCurl* r = record->request.get();
  const bool end = record->code != -1;
  const int32_t pp = m->pp;
  const int rc = r->cancelled() ? 1 : ww.OBJbeginreflex(m, S.OBJCURLKIVO, a, reflex);
  if (rc != 0) {
    ww.MMechostr(16, "ObjCurl callback not found\n");
    if (end)
      ww.OBJdelTH(m, S.OBJCURLKIVO, a);
    else if (!r->cancelled())
      r->ChunkDelivered();
    return 0;
  }
  int pushed = ww.Mpushstrblocn(m, record->data.data(), static_cast<int32_t>(record->data.size()));
  if (pushed == 0 && withHeaders)
    pushed = ww.Mpushstrblocn(m, record->headers.data(), static_cast<int32_t>(record->headers.size()));
  if (pushed == 0) pushed = ww.MMpush(m, ITOO(record->code));
  if (pushed != 0) {
    m->pp = pp;
    if (!end) r->ChunkDelivered();
    return -1;
  }
  if (end) ww.OBJdelTH(m, S.OBJCURLKIVO, a);
  const int status = ww.OBJcallreflex(m, withHeaders ? 3 : 2);
  if (!end && !r->cancelled()) r->ChunkDelivered();
  return status;
}

int getCURLDataCb(Mmachine* m, int64_t a, int64_t b) { return deliver(m, a, b, KIVO_CURL_DATA_CB, false); }
int getCURLData2Cb(Mmachine* m, int64_t a, int64_t b) { return deliver(m, a, b, KIVO_CURL_DATA2_CB, true); }

// ---- natives ----------------------------------------------------------------------

int _CRcurlRequest(Mmachine* m)
{
  const int32_t url = ww.MMget(m, 0), channel = ww.MMget(m, 1);
  if (channel == NIL || url == NIL) {
    ww.MMechostr(16, "Channel NIL\n");
    return result(m, 2, NIL);
  }
  const std::string text = textOf(m, url);
  if (!SCurl::CheckUrl(text)) {
    ww.MMechostr(16, "curlobj failed, bad url\n");
    return result(m, 2, NIL);
  }
  auto request = std::make_shared<SCurl>(text);
  const auto* proxy = static_cast<const char*>(ww.SCgetExtra("HTTPproxy"));
  if (proxy && *proxy && strcmp(proxy, "no") != 0) request->SetOption(CURLOPT_PROXY, std::string("http://") + proxy);
  ww.MMpull(m);  // the channel is on top
  if (ww.MMpushPointer(m, request.get()) != 0) {
    ww.MMset(m, 0, NIL);
    return -1;
  }
  const int status = ww.OBJcreate(m, S.OBJCURLKIVO, handleOf(request.get()), -1, 0);
  if (status != 0) {  // nothing linked: the stack is channel, pointer block
    ww.MMpull(m);
    ww.MMset(m, 0, NIL);
    return status;
  }
  S.requests[request.get()] = request;
  return 0;
}

int _KILLcurlRequest(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return 0;
  ww.OBJdelTM(m, S.OBJCURLKIVO, obj);
  return result(m, 1, ITOO(0));
}

// The request of an object argument, or null (nil object, gone request).
SCurl* requestOf(Mmachine* m, int32_t obj) { return obj == NIL ? nullptr : static_cast<SCurl*>(ww.MMreadPointer(m, obj)); }

// The four call natives: (object, callback, user value).
int call(Mmachine* m, const char* name, int event, int reflex, bool sync)
{
  SCurl* r = requestOf(m, ww.MMget(m, 2));
  if (!r) return result(m, 3, NIL);
  if (r->started()) {
    ww.MMechostr(16, "%s : request already started\n", name);
    return result(m, 3, NIL);
  }
  if (int rc = ww.OBJaddreflex(m, S.OBJCURLKIVO, reflex)) return rc;
  r->eventNumber = event;
  if (sync)
    r->CallSync();
  else
    r->CallAsync();
  return 0;
}

int _CALLcurlRequest(Mmachine* m) { return call(m, "_CALLcurlRequest", S.CURL_DATA_CB, KIVO_CURL_DATA_CB, false); }
int _CALLcurlRequestSync(Mmachine* m)
{
  return call(m, "_CALLcurlRequestSync", S.CURL_DATA_CB, KIVO_CURL_DATA_CB, true);
}
int _CALLcurlRequest2(Mmachine* m) { return call(m, "_CALLcurlRequest2", S.CURL_DATA2_CB, KIVO_CURL_DATA2_CB, false); }
int _CALLcurlRequestSync2(Mmachine* m)
{
  return call(m, "_CALLcurlRequestSync2", S.CURL_DATA2_CB, KIVO_CURL_DATA2_CB, true);
}

// A setter's request: null (and nil left as the result) for a nil object, a
// gone request or one whose run has started (the run reads the options).
SCurl* setterRequest(Mmachine* m, int n)
{
  SCurl* r = requestOf(m, ww.MMget(m, n - 1));
  if (!r || r->started()) {
    result(m, n, NIL);
    return nullptr;
  }
  return r;
}

int _SETcurlRequestHeader(Mmachine* m)
{
  if (ww.MMget(m, 0) == NIL) return result(m, 2, NIL);
  SCurl* r = setterRequest(m, 2);
  if (!r) return 0;
  r->SetHeader(textsOf(m, ww.MMget(m, 0)));
  return result(m, 2, ww.MMget(m, 1));
}

int _SETcurlOption(Mmachine* m)
{
  const int32_t option = ww.MMget(m, 1), value = ww.MMget(m, 0);
  if (option == NIL) return result(m, 3, NIL);
  SCurl* r = setterRequest(m, 3);
  if (!r) return 0;
  r->SetOption(OTOI(option), static_cast<int64_t>(value == NIL ? 0 : OTOI(value)));
  return result(m, 3, ww.MMget(m, 2));
}

int _SETcurlOptionList(Mmachine* m)
{
  const int32_t option = ww.MMget(m, 1);
  if (option == NIL) return result(m, 3, NIL);
  SCurl* r = setterRequest(m, 3);
  if (!r) return 0;
  r->SetOption(OTOI(option), textsOf(m, ww.MMget(m, 0)));
  return result(m, 3, ww.MMget(m, 2));
}

// _SETcurlOptionS and _SETcurlOptionFile: a nil text or path adds nothing.
int textSetter(Mmachine* m, bool payload)
{
  const int32_t option = ww.MMget(m, 1), value = ww.MMget(m, 0);
  if (option == NIL || value == NIL) return result(m, 3, NIL);
  SCurl* r = setterRequest(m, 3);
  if (!r) return 0;
  const std::string text = textOf(m, value);
  const int o = OTOI(option);
  if (payload && o == CURLOPT_UPLOAD)
    r->SetPayload(o, text);
  else
    r->SetOption(o, text);
  return result(m, 3, ww.MMget(m, 2));
}

int _SETcurlOptionS(Mmachine* m) { return textSetter(m, true); }
int _SETcurlOptionFile(Mmachine* m) { return textSetter(m, false); }

int formField(Mmachine* m, bool file)
{
  const int32_t name = ww.MMget(m, 1), value = ww.MMget(m, 0);
  if (name == NIL || value == NIL) return result(m, 3, NIL);
  SCurl* r = setterRequest(m, 3);
  if (!r) return 0;
  r->AddFormField(textOf(m, name), textOf(m, value), file);
  return result(m, 3, ww.MMget(m, 2));
}

int _ADDcurlFormField(Mmachine* m) { return formField(m, false); }
int _ADDcurlFileFormField(Mmachine* m) { return formField(m, true); }

// ---- the package ---------------------------------------------------------------------------

constexpr int kConstants = 217;
constexpr int kNatives = 13;
constexpr int kRows = 1 + kConstants + kNatives;

#define SCURL_NAME(n) #n,
#define SCURL_VALUE(n) KIVO_VALUE(ITOO(static_cast<int32_t>(n))),
#define SCURL_AUTH_ONLY(n) KIVO_VALUE(ITOO(-1073741824)),
#define SCURL_ARGC(n) -1,
#define SCURL_TYPE(n) "I",

const char* const kNames[kRows] = {
    "ObjCURL",
    SCURL_CONSTANTS(SCURL_NAME, SCURL_NAME)
    "_CRcurlRequest", "_KILLcurlRequest", "_CALLcurlRequest", "_CALLcurlRequestSync", "_CALLcurlRequest2",
    "_CALLcurlRequestSync2", "_SETcurlRequestHeader", "_SETcurlOption", "_SETcurlOptionList", "_SETcurlOptionS",
    "_SETcurlOptionFile", "_ADDcurlFormField", "_ADDcurlFileFormField",
};
const NativeFunction kFunctions[kRows] = {
    nullptr,
    SCURL_CONSTANTS(SCURL_VALUE, SCURL_AUTH_ONLY)
    _CRcurlRequest, _KILLcurlRequest, _CALLcurlRequest, _CALLcurlRequestSync, _CALLcurlRequest2,
    _CALLcurlRequestSync2, _SETcurlRequestHeader, _SETcurlOption, _SETcurlOptionList, _SETcurlOptionS,
    _SETcurlOptionFile, _ADDcurlFormField, _ADDcurlFileFormField,
};
const int kArgcs[kRows] = {
    -3,
    SCURL_CONSTANTS(SCURL_ARGC, SCURL_ARGC)
    2, 1, 3, 3, 3, 3, 2, 3, 3, 3, 3, 3, 3,
};
const char* const kTypes[kRows] = {
    nullptr,
    SCURL_CONSTANTS(SCURL_TYPE, SCURL_TYPE)
    "fun [Chn S] ObjCURL",
    "fun [ObjCURL] I",
    "fun [ObjCURL fun [ObjCURL u0 S I] u1 u0] ObjCURL",
    "fun [ObjCURL fun [ObjCURL u0 S I] u1 u0] ObjCURL",
    "fun [ObjCURL fun [ObjCURL u0 S S I] u1 u0] ObjCURL",
    "fun [ObjCURL fun [ObjCURL u0 S S I] u1 u0] ObjCURL",
    "fun [ObjCURL [S r1]] ObjCURL",
    "fun [ObjCURL I I] ObjCURL",
    "fun [ObjCURL I [S r1]] ObjCURL",
    "fun [ObjCURL I S] ObjCURL",
    "fun [ObjCURL I P] ObjCURL",
    "fun [ObjCURL S S] ObjCURL",
    "fun [ObjCURL S P] ObjCURL",
};

int LoadCurl(Mmachine* m)
{
  curl_global_init(CURL_GLOBAL_SSL);
  SCurl::poster = postRecord;
  SCurl::log = logLine;
  SCurl::quitting = static_cast<const std::atomic<uint8_t>*>(ww.SCgetExtra("kivoQuit"));
  SService::GetInstance();
  ww.MMechostr(16, "\n");
  ww.MMechostr(16, " > Loading CURL Support\n");
  S.OBJCURLKIVO = ww.OBJregister(2, 1, destroyCurlObj, "OBJCURLKIVO");
  const int rc = ww.PKhardpak(m, "mCURL.pkg-1.0", kRows, kNames, kFunctions, kArgcs, kTypes);
  S.CURL_DATA_CB = ww.OBJgetUserEvent();
  ww.OBJdefEvent(S.CURL_DATA_CB, getCURLDataCb);
  S.CURL_DATA2_CB = ww.OBJgetUserEvent();
  ww.OBJdefEvent(S.CURL_DATA2_CB, getCURLData2Cb);
  ww.MMechostr(16, " > Successfully Loaded\n\n");
  return rc;
}

}  // namespace

int KivoScurlLoadPlugin(Mmachine* m, CBmachine* table)
{
  ww.bind(table);
  S.reset();
  return LoadCurl(m);
}

int KivoScurlUnloadPlugin()
{
  ww.MMechostr(16, "\n");
  ww.MMechostr(16, " > Unloading CURL Support\n");
  SService::GetInstance();
  SService::Kill();
  dropRecords();
  S.requests.clear();
  curl_global_cleanup();
  ww.MMechostr(16, " > Successfully unloaded\n\n");
  return 0;
}

KIVO_PLUGIN(scurl) = {.name = "scurl", .load = KivoScurlLoadPlugin, .unload = KivoScurlUnloadPlugin};
