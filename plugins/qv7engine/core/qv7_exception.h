// QV7::SException, the engine's own exception: a broken rule of the
// engine's object model (a name taken in a registry, an index past a list).
// Fifteen kinds, each a class that only names itself. The engine natives
// catch it beside OGRE's exception; the engine classes let it pass.
//
// The full description is composed on first use and cached:
//   QV7 EXCEPTION(<kind>): <description> in <source>[ at <file> (line <n>)]
// the place only for a line above 0.
#pragma once
#include <cstdint>
#include <exception>
#include <string>

namespace QV7 {

class SException : public std::exception {
 public:
  // Logs the full description to OGRE's default log (one message, normal
  // level) when log is true. A null kind or file is an empty text.
  SException(const std::string& description, const std::string& source, const char* kind, const char* file,
             int64_t line, bool log);
  SException(const std::string& description, const std::string& source, bool log);
  SException(const SException& other);
  SException& operator=(const SException& other);
  ~SException() override = default;

  const char* what() const noexcept override;
  virtual const std::string& GetFullDescription() const;
  virtual const std::string& GetSource() const { return source_; }
  virtual const std::string& GetFile() const { return file_; }
  virtual int64_t GetLine() const { return line_; }
  virtual const std::string& GetDescription() const { return description_; }
  const std::string& GetKind() const { return kind_; }
  bool GetLogged() const { return log_; }

 private:
  int64_t line_ = 0;
  std::string kind_;
  std::string description_;
  std::string source_;
  std::string file_;
  bool log_ = false;
  mutable std::string fullDescription_;  // empty until first asked for
};

#define QV7_EXCEPTION_KIND(KIND)                                                                  \
  class KIND : public SException {                                                                \
   public:                                                                                        \
    KIND(const std::string& description, const std::string& source, const char* file, int64_t line, \
         bool log)                                                                                \
        : SException(description, source, #KIND, file, line, log)                                 \
    {                                                                                             \
    }                                                                                             \
  };
QV7_EXCEPTION_KIND(SExceptionUnimplemented)
QV7_EXCEPTION_KIND(SExceptionFileNotFound)
QV7_EXCEPTION_KIND(SExceptionIO)
QV7_EXCEPTION_KIND(SExceptionItemIdentity)
QV7_EXCEPTION_KIND(SExceptionItemNotFound)
QV7_EXCEPTION_KIND(SExceptionInternalError)
QV7_EXCEPTION_KIND(SExceptionExternalAPIError)
QV7_EXCEPTION_KIND(SExceptionInvalidParameters)
QV7_EXCEPTION_KIND(SExceptionNullReference)
QV7_EXCEPTION_KIND(SExceptionBadCast)
QV7_EXCEPTION_KIND(SExceptionWriteData)
QV7_EXCEPTION_KIND(SExceptionWriteOnly)
QV7_EXCEPTION_KIND(SExceptionReadData)
QV7_EXCEPTION_KIND(SExceptionReadOnly)
QV7_EXCEPTION_KIND(SExceptionOutOfBound)
#undef QV7_EXCEPTION_KIND

// Throws kind KIND from the current place, logged.
#define QV7_THROW(KIND, description, source) throw QV7::KIND((description), (source), __FILE__, __LINE__, true)

}  // namespace QV7
