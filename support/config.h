// Process-wide configuration: the directories the system works in and the
// values read from xkm.ini before the VM thread starts, kept in one record.
// The names every layer reads (execpath, STDPORT, ...) are references into
// that record, so a test puts the whole configuration back with CFGreset.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int KIVO_PATH_MAX = 4096;    // size of every directory buffer
constexpr int CONFIG_LINE_MAX = 4095;  // a longer line ends the reading of the file

struct CFGrecord {
  char execpath[KIVO_PATH_MAX] = {};         // executable's directory, no trailing '/'
  char execpath2[KIVO_PATH_MAX] = {};        // execpath + '/'
  char lappdatapath[KIVO_PATH_MAX] = {};     // support directory (= execpath)
  char mydcmtspath[KIVO_PATH_MAX] = {};      // documents directory
  char mydcmtspathsub2[KIVO_PATH_MAX] = {};  // mydcmtspath + '/'
  char cachepath[KIVO_PATH_MAX] = {};        // temporary directory + "/cache"
  char logfilespath[KIVO_PATH_MAX] = {};     // log directory
  char logfilespath2[KIVO_PATH_MAX] = {};    // log directory + '/', then the log file's path

  int bStandAlone = 0;
  int STDPORT = 1200;
  int MAX_TAPE_SIZE = 0x10000000;  // words
  int optionRuntimeChecks = 0;
  char forcedIP[64] = {};
  char HTTPproxy[256] = {};
  char hardware3d[128] = {};
  int KIVO_DEVELOPER = 0;
  // The line (from 1) at which the last read of xkm.ini stopped because it
  // was longer than CONFIG_LINE_MAX characters; 0 when the file was read whole.
  int longLine = 0;
};
extern CFGrecord CFGconfig;
// Puts every field back to its value at process start.
void CFGreset();

inline char (&execpath)[KIVO_PATH_MAX] = CFGconfig.execpath;
inline char (&execpath2)[KIVO_PATH_MAX] = CFGconfig.execpath2;
inline char (&lappdatapath)[KIVO_PATH_MAX] = CFGconfig.lappdatapath;
inline char (&mydcmtspath)[KIVO_PATH_MAX] = CFGconfig.mydcmtspath;
inline char (&mydcmtspathsub2)[KIVO_PATH_MAX] = CFGconfig.mydcmtspathsub2;
inline char (&cachepath)[KIVO_PATH_MAX] = CFGconfig.cachepath;
inline char (&logfilespath)[KIVO_PATH_MAX] = CFGconfig.logfilespath;
inline char (&logfilespath2)[KIVO_PATH_MAX] = CFGconfig.logfilespath2;
inline int& bStandAlone = CFGconfig.bStandAlone;
inline int& STDPORT = CFGconfig.STDPORT;
inline int& MAX_TAPE_SIZE = CFGconfig.MAX_TAPE_SIZE;
inline int& optionRuntimeChecks = CFGconfig.optionRuntimeChecks;
inline char (&forcedIP)[64] = CFGconfig.forcedIP;
inline char (&HTTPproxy)[256] = CFGconfig.HTTPproxy;
inline char (&hardware3d)[128] = CFGconfig.hardware3d;
inline int& KIVO_DEVELOPER = CFGconfig.KIVO_DEVELOPER;

// Copies src into a directory buffer (KIVO_PATH_MAX bytes), cut to fit.
void CFGstorePath(char* dst, const std::string& src);
// Fills the directories from the executable's place and the environment.
int FindPaths();

std::string GetApplicationResourcesDir(const std::string& sub);
std::string GetApplicationSupportDir(const std::string& sub);
std::string GetLibraryDir(const std::string& sub);
std::string GetDocumentsDir(const std::string& sub);
std::string GetTempDir(const std::string& sub);

// Splits a line into words in place: blanks, carriage returns and line feeds
// separate words (a tab belongs to its word); backslash escapes as in the
// escaped word text. Returns the number of words stored in `words`.
int strCutting(char* line, char** words, int maxWords);

// The lines of xkm.ini that the readers see: every line before the first one
// longer than CONFIG_LINE_MAX characters (whose number goes to
// CFGconfig.longLine). Empty when the file cannot be read.
std::vector<std::string> CFGreadLines(const char* path);

// ---- resets -----------------------------------------------------------------
// Every layer has one reset that puts its state back as the process started
// it and then calls the reset of the layer below; a test binary runs the
// reset of the highest layer it links before every test.
void KIVOresetSupport();
