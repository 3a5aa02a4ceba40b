// Copying and backing up files named by readable paths.
//
// Only regular files are read, and every write, flush and close of the copy
// is checked: a copy that could not be written whole is removed and reported
// as the failure to open its destination.
#pragma once
#include <string>

struct Mmachine;

// Results of SCcopyRegularFile.
enum ScCopyResult { SC_COPY_OK = 0, SC_COPY_SOURCE = 1, SC_COPY_DESTINATION = 2 };

// Copies the regular file at `from` to `to` in blocks of `block` bytes.
// The destination is created or truncated; on a failed write it is removed.
ScCopyResult SCcopyRegularFile(const std::string& from, const std::string& to, size_t block);

int SCcopyFile(Mmachine* m);      // `_copyFile`, fun [P S] I
int KIVObackupFile(Mmachine* m);  // `_backupFile`, fun [P I] I
