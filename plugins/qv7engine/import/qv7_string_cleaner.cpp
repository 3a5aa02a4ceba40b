/*
 * Cleans names from model files byte by byte and matches the bones of two rigs by name.
 * cleanString chains the single cleaning steps and can end with a number from the shared counter
 * uids, which runs on until resetUID(). For bones the steps build on each other: normalizeBoneName
 * strips a rig's naming habits, getBoneSemantic turns the result into a body-part label, and
 * createBoneMap compares lower-case, normalised and label forms, from strict to loose. Apart from
 * the counter no call changes shared state.
 */
#include "plugins/qv7engine/import/qv7_string_cleaner.h"

#include <algorithm>
#include <array>
#include <set>

namespace QV7 {

uint32_t ALStringCleaner::uids = 0;

bool ALStringCleaner::invalidASCIIChar(unsigned char c)
{
  // A list of what may stay: ASCII letters, digits, '-', '.' and '_'. Path separators, colons,
  // blanks and each byte from 0x80 up count as invalid.
  return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_');
}

std::string ALStringCleaner::cleanString(std::string name, bool uid, bool lower, bool ascii, bool spaces)
{
  if (lower) name = toLowerCase(name);
  // Blanks must become '_' before the ASCII step, which would drop them: "Arm 1" with lower,
  // spaces and ascii set gives "arm_1", not "arm1". The number comes last and without a separator,
  // so a counter at 7 makes it "arm_17".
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
    // The e and a classes are tested first because their bytes are invalid ASCII too and would
    // otherwise be dropped: Latin-1 0xE9 becomes 'e'.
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
  // Only A to Z change, whatever the locale; accented capitals keep their bytes.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Returns the value before the increment, so the first number after a reset is 0.
uint32_t ALStringCleaner::getFirstID() { return uids++; }
void ALStringCleaner::resetUID() { uids = 0; }
std::string ALStringCleaner::getUID() { return std::to_string(getFirstID()); }
std::string ALStringCleaner::curentUID() { return std::to_string(uids); }

namespace {
bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool endsWith(const std::string& s, const std::string& p)
{
  // The size test comes first: for a shorter string the unsigned subtraction would wrap and
  // compare would throw.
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
  // Only the part after the last separator counts, and it is cut before the prefixes are tried,
  // since those match at the start only. "Armature|Bone_Calf_End" goes to "bone_calf_end",
  // "calf_end", "calf" and at last "lowerleg".
  const size_t cut = n.find_last_of(":|/\\");
  if (cut != std::string::npos) n = n.substr(cut + 1);
  for (const char* p : prefixes)
    if (startsWith(n, p)) {
      // The loop stops at the first hit, so one prefix at most is removed, and likewise one suffix
      // below.
      n = n.substr(std::string(p).size());
      break;
    }
  for (const char* s : suffixes)
    if (endsWith(n, s)) {
      n.resize(n.size() - std::string(s).size());
      break;
    }
  // Whole names only: "l_thigh" stays as it is, and getBoneSemantic resolves it once the side is
  // off.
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

namespace QV7 {

std::string ALStringCleaner::getBoneSemantic(const std::string& name)
{
  static const std::set<std::string> chainBones = {"spine", "neck",   "head",  "thumb",  "index", "middle",
                                                   "ring",  "little", "pinky", "finger", "toe"};
  // Looked up after the side has been removed, so it catches words the normaliser saw only as part
  // of a longer name: "leftforearm" leaves "forearm", which gives "left_lower_arm".
  static const std::map<std::string, std::string> synonymMap = {
      {"arm", "upper_arm"}, {"forearm", "lower_arm"}, {"leg", "upper_leg"}, {"calf", "lower_leg"},
      {"shin", "lower_leg"}, {"clavicle", "shoulder"}, {"clav", "shoulder"}};
  const std::string n = normalizeBoneName(name);
  if (n == "hips" || n == "pelvis" || n == "root") return "hips";
  if (n == "chest" || n == "torso") return "spine";
  std::string s = n;
  std::string side;
  // The full words are tested before the single letters, because "left" also begins with 'l' and
  // would lose just that letter.
  if (startsWith(s, "left") || s.find(" left") != std::string::npos) {
    side = "left";
    s.erase(0, std::min<size_t>(4, s.size()));
  } else if (startsWith(s, "right") || s.find(" right") != std::string::npos) {
    side = "right";
    s.erase(0, std::min<size_t>(5, s.size()));
  } else if (!s.empty() && (s[0] == 'l' || s[0] == 'r')) {
    side = s[0] == 'l' ? "left" : "right";
    s.erase(0, 1);
  }
  // Removes the joint left behind by the side: "l_thigh" has become "_thigh" and now "thigh",
  // which ends as "left_upper_leg".
  const size_t first = s.find_first_not_of("_ ");
  s = first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of("_ ") - first + 1);
  const auto synonym = synonymMap.find(s);
  if (synonym != synonymMap.end()) s = synonym->second;
  std::string base = s;
  std::string digits;
  const size_t digit = s.find_first_of("0123456789");
  // A number splits off only when text stands before it: "spine2" gives "spine" and "2", while a
  // name that begins with a digit stays whole.
  if (digit != std::string::npos && digit != 0) {
    base = s.substr(0, digit);
    digits = s.substr(digit);
  }
  // Chain bones keep their number, as "spine1" and "spine2" are different bones. The limb labels
  // below leave it out.
  if (chainBones.count(base)) return side.empty() ? base + digits : side + "_" + base + digits;
  if (base == "upperarm" || base == "up arm" || base == "upper arm") return side + "_upper_arm";
  if (base == "lowerarm" || base == "low arm" || base == "lower arm") return side + "_lower_arm";
  if (base == "hand") return side + "_hand";
  if (base == "upperleg" || base == "up leg" || base == "upper leg" || base == "thigh" || base == "femur")
    return side + "_upper_leg";
  if (base == "lowerleg" || base == "low leg" || base == "lower leg") return side + "_lower_leg";
  if (base == "foot") return side + "_foot";
  if (base.find("toe") != std::string::npos) return side + "_" + s;
  if (base == "shoulder") return side + "_shoulder";
  // Without a side the normalised name is its own label, so a label is empty only when the
  // normalised name is.
  return side.empty() ? n : side + "_" + s;
}

std::map<std::string, std::string> ALStringCleaner::createBoneMap(const std::vector<std::string>& from,
                                                                  const std::vector<std::string>& to)
{
  struct Names {
    std::string lower, normal, label;
  };
  // The three forms are worked out once per name and stored at the name's own index, so the passes
  // below only compare strings.
  auto describe = [](const std::string& n) { return Names{toLowerCase(n), normalizeBoneName(n), getBoneSemantic(n)}; };
  std::vector<Names> a, b;
  for (const std::string& n : from) a.push_back(describe(n));
  for (const std::string& n : to) b.push_back(describe(n));
  std::map<std::string, std::string> map;
  std::vector<bool> used(to.size(), false);
  // Each pass covers all names before a looser one starts, so a loose match cannot take a target
  // that another name matches more strictly. With "Spine" against "spine1" and "spine", pass 0
  // picks "spine", though containment alone would have taken "spine1".
  for (int pass = 0; pass < 4; pass++)
    for (size_t i = 0; i < from.size(); i++) {
      // A name repeated in from keeps its first match. One that no pass matches is absent from the
      // map.
      if (map.count(from[i])) continue;
      for (size_t j = 0; j < to.size(); j++) {
        if (used[j]) continue;
        bool match = false;
        switch (pass) {
          case 0: match = a[i].lower == b[j].lower; break;
          case 1: match = a[i].normal == b[j].normal; break;
          case 2: match = !a[i].label.empty() && a[i].label == b[j].label; break;
          default:
            match = a[i].normal.find(b[j].normal) != std::string::npos ||
                    b[j].normal.find(a[i].normal) != std::string::npos;
        }
        if (match) {
          // The first free target in the order of to wins, and marking it by index lets equal
          // names in to be used separately.
          map[from[i]] = to[j];
          used[j] = true;
          break;
        }
      }
    }
  return map;
}

}  // namespace QV7
