#include "plugins/qv7engine/import/qv7_string_cleaner.h"

#include <array>

namespace QV7 {

uint32_t ALStringCleaner::uids = 0;

bool ALStringCleaner::invalidASCIIChar(unsigned char c)
{
  return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_');
}

std::string ALStringCleaner::cleanString(std::string name, bool uid, bool lower, bool ascii, bool spaces)
{
  if (lower) name = toLowerCase(name);
  if (spaces) name = cleanSpaces(name, true, '_');
  if (ascii) name = cleanASCII(name, false, '_');
  if (uid) name += getUID();
  return name;
}

std::string ALStringCleaner::cleanASCII(std::string s, bool replace, char with)
{
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (invalidCharE(c))
      out += 'e';
    else if (invalidCharA(c))
      out += 'a';
    else if (invalidASCIIChar(c)) {
      if (replace) out += with;
    } else
      out += ch;
  }
  return out;
}

std::string ALStringCleaner::cleanSpaces(std::string s, bool replace, char with)
{
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    if (isSpace(static_cast<unsigned char>(ch))) {
      if (replace) out += with;
    } else
      out += ch;
  }
  return out;
}

std::string ALStringCleaner::toLowerCase(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

uint32_t ALStringCleaner::getFirstID() { return uids++; }
void ALStringCleaner::resetUID() { uids = 0; }
std::string ALStringCleaner::getUID() { return std::to_string(getFirstID()); }
std::string ALStringCleaner::curentUID() { return std::to_string(uids); }

namespace {
bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool endsWith(const std::string& s, const std::string& p)
{
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}
}  // namespace

std::string ALStringCleaner::normalizeBoneName(const std::string& name)
{
  static const std::array<const char*, 13> prefixes = {
      "mixamorig:", "mixamo:", "character_", "armature_", "root_", "bip01_", "bip001_",
      "bip01 ",     "bip001 ", "bone_",      "joint_",    "jnt_",  "$assimpfbx$"};
  static const std::array<const char*, 6> suffixes = {"_end", "_nub", "_master", "_root", "_def", "_geo"};
  std::string n = toLowerCase(name);
  const size_t cut = n.find_last_of(":|/\\");
  if (cut != std::string::npos) n = n.substr(cut + 1);
  for (const char* p : prefixes)
    if (startsWith(n, p)) {
      n = n.substr(std::string(p).size());
      break;
    }
  for (const char* s : suffixes)
    if (endsWith(n, s)) {
      n.resize(n.size() - std::string(s).size());
      break;
    }
  if (n == "forearm")
    n = "lowerarm";
  else if (n == "clav")
    n = "clavicle";
  else if (n == "thigh")
    n = "upperleg";
  else if (n == "calf" || n == "shin" || n == "tibia")
    n = "lowerleg";
  const size_t first = n.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const size_t last = n.find_last_not_of(' ');
  return n.substr(first, last - first + 1);
}

}  // namespace QV7
