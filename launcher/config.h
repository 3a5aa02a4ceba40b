// Process-wide configuration: the directories the system works in and the
// values read from xkm.ini by three readers before the VM thread starts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int KIVO_PATH_MAX = 4096;  // size of every directory buffer
constexpr int CONFIG_LINE_MAX = 4095;  // a longer line ends the reading of the file

extern char execpath[KIVO_PATH_MAX];         // executable's directory, no trailing '/'
extern char execpath2[KIVO_PATH_MAX];        // execpath + '/'
extern char lappdatapath[KIVO_PATH_MAX];     // support directory (= execpath)
extern char mydcmtspath[KIVO_PATH_MAX];      // documents directory
extern char mydcmtspathsub2[KIVO_PATH_MAX];  // mydcmtspath + '/'
extern char cachepath[KIVO_PATH_MAX];        // temporary directory + "/cache"
extern char logfilespath[KIVO_PATH_MAX];     // log directory
extern char logfilespath2[KIVO_PATH_MAX];    // log directory + '/', then the log file's path

extern int bStandAlone;
extern int STDPORT;
extern int MAX_TAPE_SIZE;  // words
extern int optionRuntimeChecks;
extern char forcedIP[64];
extern char HTTPproxy[256];
extern char hardware3d[128];
extern int KIVO_DEVELOPER;

int FindPaths();
int GetStandAlone();
int LoadXkmIni();
int LoadXkmUserIni();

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
// longer than CONFIG_LINE_MAX characters. Empty when the file cannot be read.
std::vector<std::string> CFGreadLines(const char* path);
