/*
 * Builds an engine exception and its full text: the constructor may log it, and what() and
 * GetFullDescription() share one cached string.
 */
#include "plugins/qv7engine/core/qv7_exception.h"

#include <OgreException.h>
#include <OgreLogManager.h>

namespace QV7 {

SException::SException(const std::string& description, const std::string& source, const char* kind,
                       const char* file, int64_t line, bool log)
    : line_(line), kind_(kind ? kind : ""), description_(description), source_(source), file_(file ? file : ""),
      log_(log)
{
  if (!log) return;
  // A failing log must not lose the exception being made.
  try {
    if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr())
      logs->logMessage(GetFullDescription(), Ogre::LML_NORMAL, false);
  } catch (const Ogre::Exception&) {
  }
}

SException::SException(const std::string& description, const std::string& source, bool log)
    : SException(description, source, nullptr, nullptr, 0, log)
{
}

// The cached text is not copied, so the copy composes its own when asked; copying logs nothing.
SException::SException(const SException& other)
    : std::exception(other), line_(other.line_), kind_(other.kind_), description_(other.description_),
      source_(other.source_), file_(other.file_), log_(other.log_)
{
}

SException& SException::operator=(const SException& other)
{
  if (this != &other) {
    line_ = other.line_;
    kind_ = other.kind_;
    description_ = other.description_;
    source_ = other.source_;
    file_ = other.file_;
    log_ = other.log_;
    // The fields have just changed, so the cached text goes too, or what() would still describe
    // the old exception.
    fullDescription_.clear();
  }
  return *this;
}

// The pointer refers to the cached string and dies with this object or on assignment to it.
const char* SException::what() const noexcept { return GetFullDescription().c_str(); }

const std::string& SException::GetFullDescription() const
{
  if (fullDescription_.empty()) {
    std::string text = "QV7 EXCEPTION(" + kind_ + "): " + description_ + " in " + source_;
    if (line_ > 0) text += " at " + file_ + " (line " + std::to_string(line_) + ")";
    fullDescription_ = std::move(text);
  }
  return fullDescription_;
}

}  // namespace QV7
