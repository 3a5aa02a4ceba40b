// ALStringCleaner: names out of model files made safe as engine resource
// and file names, with a process-wide counter that makes them unique.
//
// Bytes are unsigned, so the accented classes are Latin-1 codes; a UTF-8
// letter's two bytes are both invalid and dropped. The counter is reset by
// the importer between the phases of one import and at its end; imports
// run one at a time on the VM thread, so it is unguarded.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QV7 {

class ALStringCleaner {
 public:
  // Each step only with its flag, in this order: lower case, blanks to
  // '_', Latin-1 e/a mapped and other invalid bytes dropped, the counter's
  // number appended.
  static std::string cleanString(std::string name, bool uid, bool lower, bool ascii, bool spaces);
  static std::string cleanASCII(std::string s, bool replace, char with);
  static std::string cleanSpaces(std::string s, bool replace, char with);
  static std::string toLowerCase(std::string s);
  // The counter's value; the counter moves on by one.
  static uint32_t getFirstID();
  static void resetUID();
  static std::string getUID();
  // The counter's value as text, unchanged.
  static std::string curentUID();
  // A bone name without case, path, rig prefix, end suffix or blanks
  // around it, so that bones of different conventions compare equal.
  static std::string normalizeBoneName(const std::string& name);
  // A body-part label such as "left_upper_arm" or "spine2".
  static std::string getBoneSemantic(const std::string& name);
  // Names of `from` to names of `to`, each of `to` used once: equal in
  // lower case, then normalised, then by label, then by containment.
  static std::map<std::string, std::string> createBoneMap(const std::vector<std::string>& from,
                                                          const std::vector<std::string>& to);

  static bool invalidASCIIChar(unsigned char c);
  static bool invalidCharE(unsigned char c) { return c >= 0xE8 && c <= 0xEB; }
  static bool invalidCharA(unsigned char c) { return c >= 0xE0 && c <= 0xE6; }
  static bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

 private:
  static uint32_t uids;
};

}  // namespace QV7
