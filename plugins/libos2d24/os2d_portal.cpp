// The file-chooser portal client: one private session-bus connection per
// question, a Request object path made from our unique name and a token,
// the Response signal read with bounded waits so that a cancel is seen.
#include "plugins/libos2d24/os2d_portal.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr int kCallTimeoutMs = 10000;  // the portal answers the call at once; the user answers the signal
// The longest one wait for bus traffic lasts, and so about how late a cancel is noticed while the
// dialog is open.
constexpr int kPollMs = 50;

// Atomic because questions may run on several threads at once. It is incremented before use, so
// the first token of the process is "kivo1" and none repeats until the counter wraps.
std::atomic<unsigned> tokens{0};

// Appends one {sv} pair. The value is passed by address, as libdbus wants for basic types: for a
// string that is the address of the char pointer, not the pointer itself. The type code doubles as
// the one-letter variant signature, so only basic types fit here. Containers have to be closed
// innermost first.
void appendDictEntry(DBusMessageIter* dict, const char* key, int type, const void* value)
{
  DBusMessageIter entry, variant;
  const char sig[2] = {static_cast<char>(type), 0};
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, sig, &variant);
  dbus_message_iter_append_basic(&variant, type, value);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

void appendBool(DBusMessageIter* dict, const char* key, bool v)
{
  // libdbus reads a 32-bit dbus_bool_t through the pointer, so the address of a one-byte C++ bool
  // would not do.
  dbus_bool_t b = v ? TRUE : FALSE;
  appendDictEntry(dict, key, DBUS_TYPE_BOOLEAN, &b);
}

void appendString(DBusMessageIter* dict, const char* key, const std::string& v)
{
  const char* s = v.c_str();
  appendDictEntry(dict, key, DBUS_TYPE_STRING, &s);
}

// current_folder is a byte array ending with its NUL.
void appendBytes(DBusMessageIter* dict, const char* key, const std::string& v)
{
  DBusMessageIter entry, variant, array;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "ay", &variant);
  dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &array);
  const char* bytes = v.c_str();
  // The extra one counts the NUL that c_str() guarantees: "/tmp" goes out as 5 bytes.
  dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &bytes, static_cast<int>(v.size() + 1));
  dbus_message_iter_close_container(&variant, &array);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

// filters: a(sa(us)), each pattern a glob (kind 0).
void appendFilters(DBusMessageIter* dict, const std::vector<PortalFilter>& filters)
{
  DBusMessageIter entry, variant, list;
  const char* key = "filters";
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  // The signature given to each container must agree with what is appended inside it: an array of
  // structs, each holding a name and an array of (kind, glob) structs.
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a(sa(us))", &variant);
  dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &list);
  for (const PortalFilter& f : filters) {
    DBusMessageIter filter, patterns;
    dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &filter);
    const char* name = f.name.c_str();
    dbus_message_iter_append_basic(&filter, DBUS_TYPE_STRING, &name);
    dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &patterns);
    for (const std::string& p : f.patterns) {
      DBusMessageIter one;
      dbus_uint32_t kind = 0;
      const char* glob = p.c_str();
      dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &one);
      dbus_message_iter_append_basic(&one, DBUS_TYPE_UINT32, &kind);
      dbus_message_iter_append_basic(&one, DBUS_TYPE_STRING, &glob);
      dbus_message_iter_close_container(&patterns, &one);
    }
    dbus_message_iter_close_container(&filter, &patterns);
    dbus_message_iter_close_container(&list, &filter);
  }
  dbus_message_iter_close_container(&variant, &list);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

// Reads Response(u response, a{sv} results); the URIs of "uris".
int readResponse(DBusMessage* msg, std::vector<std::string>* uris)
{
  DBusMessageIter args;
  if (!dbus_message_iter_init(msg, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32) return 2;
  dbus_uint32_t response;
  dbus_message_iter_get_basic(&args, &response);
  if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY) return response;
  DBusMessageIter dict;
  dbus_message_iter_recurse(&args, &dict);
  // Past the last element the argument type is no longer DICT_ENTRY, which ends the loop; an empty
  // dictionary is never entered.
  for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
    DBusMessageIter entry, variant, list;
    dbus_message_iter_recurse(&dict, &entry);
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    // The iter_next in this test also has an effect: it moves from the key to its variant, which
    // the recurse below relies on.
    if (!key || strcmp(key, "uris") != 0 || !dbus_message_iter_next(&entry)) continue;
    dbus_message_iter_recurse(&entry, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) continue;
    dbus_message_iter_recurse(&variant, &list);
    for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; dbus_message_iter_next(&list)) {
      const char* uri;
      dbus_message_iter_get_basic(&list, &uri);
      // The text belongs to the message; storing it as std::string copies it, so the caller may
      // release the message before using the URIs.
      uris->push_back(uri);
    }
  }
  return static_cast<int>(response);
}

// Owns the private connection through each return of D2portalAsk. libdbus requires a private
// connection to be closed before its last reference is dropped.
struct Connection {
  DBusConnection* c = nullptr;
  ~Connection()
  {
    if (!c) return;
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};

}  // namespace

std::string D2pathFromUri(const std::string& uri)
{
  if (uri.rfind("file://", 0) != 0) return uri;
  std::string s = uri.substr(7), out;
  for (size_t i = 0; i < s.size(); i++) {
    // Gives a hex digit's value or -1. Setting bit 32 folds upper case to lower: 'F' becomes 'f',
    // hence 15.
    auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : (c | 32) >= 'a' && (c | 32) <= 'f' ? (c | 32) - 'a' + 10 : -1; };
    // Both digits must lie inside the string: "%20" at i = 0 needs index 2 below size 3 and gives
    // 2 * 16 + 0 = 32, a space. A cut or malformed escape is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size() + 0 && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

PortalAnswer D2portalAsk(const PortalQuestion& q, std::vector<std::string>* paths, const std::atomic<bool>* cancel,
                         std::string* why)
{
  static std::once_flag threads;
  // Must come before the first connection, since questions can be asked from different threads.
  std::call_once(threads, [] { dbus_threads_init_default(); });
  DBusError err;
  dbus_error_init(&err);
  Connection conn;
  // The address is read for every question (libdbus keeps the first it
  // saw for DBUS_BUS_SESSION): without one, libdbus finds the bus its way.
  if (const char* address = getenv("DBUS_SESSION_BUS_ADDRESS")) {
    conn.c = dbus_connection_open_private(address, &err);
    // Opening by address only connects; registering with the bus gives the connection its unique
    // name. On failure the pointer is cleared, so the test below reports it and the destructor
    // does not release it twice.
    if (conn.c && !dbus_bus_register(conn.c, &err)) {
      dbus_connection_close(conn.c);
      dbus_connection_unref(conn.c);
      conn.c = nullptr;
    }
  } else {
    conn.c = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  }
  if (!conn.c) {
    *why = err.message ? err.message : "no session bus";
    dbus_error_free(&err);
    return PORTAL_ABSENT;
  }
  // By default libdbus ends the whole process when a bus connection drops; here a lost bus should
  // only end the question.
  dbus_connection_set_exit_on_disconnect(conn.c, FALSE);

  // Builds the path the portal will use for its Request object: the unique name without its colon,
  // dots made underscores. ":1.42" with the first token gives ".../request/1_42/kivo1".
  std::string sender = dbus_bus_get_unique_name(conn.c) ? dbus_bus_get_unique_name(conn.c) + 1 : "";
  for (char& ch : sender)
    if (ch == '.') ch = '_';
  const std::string token = "kivo" + std::to_string(++tokens);
  std::string handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;
  auto match = [&](const std::string& path, bool add) {
    const std::string rule =
        "type='signal',interface='" + std::string(kRequest) + "',member='Response',path='" + path + "'";
    // With no error argument these calls do not wait for the bus. Messages on one connection stay
    // in order, so the rule still arrives ahead of the method call.
    if (add)
      dbus_bus_add_match(conn.c, rule.c_str(), nullptr);
    else
      dbus_bus_remove_match(conn.c, rule.c_str(), nullptr);
  };
  match(handle, true);  // before the call, so that a quick answer is not missed

  DBusMessage* call =
      dbus_message_new_method_call(kPortal, kPortalPath, kChooser, q.mode == 1 ? "SaveFile" : "OpenFile");
  if (!call) {
    *why = "out of memory";
    return PORTAL_ABSENT;
  }
  DBusMessageIter args, dict;
  dbus_message_iter_init_append(call, &args);
  const char* parent = "";
  const char* title = q.mode == 0 ? "Open File" : q.mode == 1 ? "Save File" : "Select Folder";
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  // The portal puts this token in the Request path, which is what makes the handle computed above
  // match.
  appendString(&dict, "handle_token", token);
  if (q.mode == 0) appendBool(&dict, "multiple", q.multiple);
  // Choosing a folder is an OpenFile call with this option, so mode 2 shares the method of mode 0.
  if (q.mode == 2) appendBool(&dict, "directory", true);
  if (q.mode != 2 && !q.filters.empty()) appendFilters(&dict, q.filters);
  if (!q.folder.empty()) appendBytes(&dict, "current_folder", q.folder);
  if (q.mode == 1 && !q.name.empty()) appendString(&dict, "current_name", q.name);
  dbus_message_iter_close_container(&args, &dict);
  // Blocks for the reply only. A Response signal arriving meanwhile stays queued for the loop
  // below; *cancel is not looked at until this returns.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn.c, call, kCallTimeoutMs, &err);
  dbus_message_unref(call);
  if (!reply) {
    *why = err.message ? err.message : "no answer";
    dbus_error_free(&err);
    return PORTAL_ABSENT;
  }
  const char* path = nullptr;
  if (dbus_message_get_args(reply, &err, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID) && handle != path) {
    // An older portal chooses the path itself.
    match(handle, false);
    // path points into the reply, so it is copied here, before the reply is released.
    handle = path;
    match(handle, true);
  }
  dbus_error_free(&err);
  dbus_message_unref(reply);

  for (;;) {
    if (cancel && cancel->load()) {
      DBusMessage* close = dbus_message_new_method_call(kPortal, handle.c_str(), kRequest, "Close");
      if (close) {
        dbus_connection_send(conn.c, close, nullptr);
        // Returning closes the connection, so the queued Close has to be written out first.
        dbus_connection_flush(conn.c);
        dbus_message_unref(close);
      }
      return PORTAL_CANCELLED;
    }
    // Reads and writes without dispatching, leaving the messages for the pop loop; false means the
    // connection is gone.
    if (!dbus_connection_read_write(conn.c, kPollMs)) {
      *why = "the session bus went away";
      return PORTAL_ABSENT;
    }
    // Empties the queue before waiting again. Signals for other paths and unrelated bus messages
    // leave response at -1 and are dropped.
    while (DBusMessage* msg = dbus_connection_pop_message(conn.c)) {
      int response = -1;
      std::vector<std::string> uris;
      if (dbus_message_is_signal(msg, kRequest, "Response") && dbus_message_get_path(msg) &&
          handle == dbus_message_get_path(msg))
        response = readResponse(msg, &uris);
      dbus_message_unref(msg);
      if (response < 0) continue;
      if (response == 0) {
        for (const std::string& u : uris) paths->push_back(D2pathFromUri(u));
        return PORTAL_CHOSEN;
      }
      // 1 is the user's own cancel, answered like one through *cancel; other nonzero codes are
      // failures, and *why stays unset.
      return response == 1 ? PORTAL_CANCELLED : PORTAL_FAILED;
    }
  }
}
