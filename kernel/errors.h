// Failure codes of the machine, their texts, and the error object the
// interpreter throws inside a run.
#pragma once
#include <cstddef>
#include <exception>
#include <string>

enum {
  MERRMEM = -1,      // out of memory
  MERRSYN = -2,      // syntax error
  MERRRET = -3,      // return error (wrong bytecode)
  MERRDIV = -4,      // division by zero
  MERRFILE = -5,     // file or function not found
  MERRLINK = -6,     // link error
  MERRINDEX = -9,    // index too large
  MERREMPTY = -10,   // empty prototype
  MERRWRITE = -11,   // cannot write file
  MERRCLOSED = -12,  // closed machine
  MERRCHN = -13      // channel down
};

// The text of a code, ending with a newline; null for a code without one.
const char* Merrortext(int code);

// Logs where a failure was detected and gives the code back, so a caller
// logs and returns in one step: return merrlog(__LINE__, "memory", MERRMEM);
int merrlog(int line, const char* sourceName, int code);
// Logs the code's text (mask 2); nothing for a code without text. Returns 0.
int Mprinterror(int code);
// Appends the code's text to the NUL-terminated text in buffer, a buffer of
// `size` bytes: the text is cut rather than written past the end. Returns 0.
int Mgeterror(int code, char* buffer, size_t size);

class Exception : public std::exception {
 public:
  explicit Exception(int code);
  // The message is formatted printf-style; a long message is kept whole.
  Exception(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  Exception(const Exception& other) = default;
  Exception& operator=(const Exception& other) = default;
  ~Exception() override = default;

  const char* what() const noexcept override { return message_.c_str(); }
  int code() const { return code_; }
  int length() const { return length_; }

 private:
  int code_;
  int length_;
  std::string message_;
};
