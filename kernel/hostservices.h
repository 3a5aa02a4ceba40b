// The host's services behind system natives (opening a URL, the external
// programs, the console), reached through the entries the launcher installs
// at start. A null entry is a host without that service: the native does
// without it (nothing opened, nothing started, nothing added).
#pragma once

struct SChostServices {
  int (*startHTTP)(const char* url, int unused);
  int (*startExe)(const char* path, const char* args);
  int (*refreshExe)();
  // 0 when the host accepts.
  int (*addExe)(const char* name, const char* path);
  int (*delExe)(const char* name, const char* key);
  int (*showConsole)();
  int (*hideConsole)();
  // Reads the system keys of the configuration file again (partitions
  // included); the settings natives call it after a save.
  int (*reloadConfig)();
  // A new machine with an argument text, rights letters and a memory size
  // in words (decimal); the host's answer.
  int (*startMachine)(const char* args, const char* rights, const char* memory);
};
extern SChostServices SChost;
