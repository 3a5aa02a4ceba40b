// Zip archives over libzip: ZipArchive owns one libzip handle; SArchive
// adds the worker thread that writes and extracts in the background.
//
// One job at a time runs on the worker and uses the handle alone: every
// operation of the VM thread that touches the handle first waits for the
// running job (SArchive::waitJob).
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct zip;
class ZipArchive;

struct ZipEntry {
  ZipArchive* archive = nullptr;  // null in an empty entry
  std::string name;               // folders end with '/'
  int64_t index = -1;
  int64_t time = 0;
  int method = -1;
  uint64_t size = 0, compressedSize = 0;
  uint32_t crc = 0;
  virtual ~ZipEntry() = default;
  bool isFolder() const { return !name.empty() && name.back() == '/'; }
  bool isNull() const { return archive == nullptr; }
};

class ZipArchive {
 public:
  enum Mode { NOT_OPEN = 0, READ_ONLY = 1, WRITE = 2, NEW = 3 };
  enum State { ORIGINAL = 0, CURRENT = 1 };

  ZipArchive(std::string path, std::string password = "");
  virtual ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  bool open(int mode, bool check = false);
  // Commits pending changes and closes: 0, or libzip's error code (the
  // file is then left as it was before, the changes dropped).
  int close();
  void discard();
  bool unlink();
  bool isOpen() const { return handle_ != nullptr; }
  int mode() const { return mode_; }
  const std::string& path() const { return path_; }

  std::string getComment(State state = CURRENT) const;
  bool setComment(const std::string& comment);
  int64_t getNbEntries(State state = CURRENT) const;
  bool hasEntry(const std::string& name, bool excludeFolders = false, bool caseSensitive = true,
                State state = CURRENT) const;
  ZipEntry getEntry(int64_t index, State state = CURRENT) const;
  ZipEntry getEntry(const std::string& name, bool excludeFolders = false, bool caseSensitive = true,
                    State state = CURRENT) const;
  std::vector<ZipEntry> getEntries(State state = CURRENT) const;
  // The entry's bytes (all of them when size is 0) with a NUL after them
  // when asText; false when the entry cannot be read whole.
  bool readEntry(const ZipEntry& entry, std::string* out, bool asText = false, State state = CURRENT,
                 uint64_t size = 0) const;
  std::string getEntryComment(const ZipEntry& entry, State state = CURRENT) const;
  bool setEntryComment(const ZipEntry& entry, const std::string& comment);
  bool addEntry(const std::string& folder);
  bool addData(const std::string& name, const void* data, uint64_t length, bool freeData = false);
  bool addFile(const std::string& name, const std::string& filePath);
  int deleteEntry(const ZipEntry& entry);
  int deleteEntry(const std::string& name);
  int renameEntry(const ZipEntry& entry, const std::string& newName);
  int renameEntry(const std::string& oldName, const std::string& newName);

 private:
  bool addParents(const std::string& name);
  std::string path_;
  zip* handle_ = nullptr;
  int mode_ = NOT_OPEN;
  std::string password_;
};

class SArchive : public ZipArchive {
 public:
  struct Progress {
    std::string name;
    int percentage;
  };
  SArchive(const std::string& path, int mode);
  ~SArchive() override;

  bool AddFile(const std::string& filePath, const std::string& entryName);
  // Start a job; false (nothing started) when the archive is not open or
  // a job runs.
  bool WriteArchive();
  bool UnzipArchive(const std::string& destination);
  bool UnzipFile(const std::string& entryName, const std::string& destination);
  std::vector<std::string> ListOfSubDirs(const std::string& folder);
  std::vector<std::string> ListOfFiles(const std::string& folder);
  void ReadArchive() {}
  bool busy() const { return busy_.load(); }
  // Waits for the running job, if any.
  void waitJob();

  // What the jobs left for the VM thread, in order.
  bool nextWriteResult(int* code);
  bool nextProgress(Progress* out);
  const uint64_t serial;

 private:
  void Process();
  void ProcessUnzip(bool all, const std::string& name);
  void startJob(void (SArchive::*job)(), bool all, const std::string& name);
  void readOnly();
  std::vector<std::string> list(const std::string& folder, bool folders);
  void postProgress(const std::string& name, int percentage);

  std::thread worker_;
  std::atomic<bool> busy_{false};
  std::string destination_;
  std::mutex lock_;  // guards the two queues
  std::deque<int> writeResults_;
  std::deque<Progress> progress_;
};

struct Mmachine;
int KIVOCRzipArchive(Mmachine* m);
int KIVODSzipArchive(Mmachine* m);
int KIVOADDzipArchiveFile(Mmachine* m);
int KIVOWRITEzipArchive(Mmachine* m);
int KIVOEXTRACTzipArchive(Mmachine* m);
int KIVOLISTzipArchiveSubdir(Mmachine* m);
int KIVOLISTzipArchiveFiles(Mmachine* m);
int getZipArchiveCb(Mmachine* m, int64_t a, int64_t b);
int getUnZipArchiveCb(Mmachine* m, int64_t a, int64_t b);
int destroyKIVOzipArchive(Mmachine* m, int64_t handle, int32_t scriptValue);
