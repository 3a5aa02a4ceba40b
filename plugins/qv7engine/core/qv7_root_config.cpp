// The engine's keys in the configuration files: QV7Renderer, 3DFSAA, VSYNC,
// QuadBuffer, FocalLength and EyeSeparation, read from xkmuser.ini (or
// xkm.ini beside kivo when there is none). The engine's reader is its own:
// a key is found anywhere in a line stripped of its comment, and its value
// starts one column after the key's length. A file missing a key the engine
// relies on is rewritten with the engine's lines, every other line kept.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace QV7 {

namespace {

// The value of `key` in `line`, when the line holds the key and is longer
// than the key's column.
bool valueOf(const std::string& line, const std::string& key, std::string& value)
{
  const size_t column = key.size() + 1;
  if (line.find(key) == std::string::npos || line.size() <= column) return false;
  value = line.substr(column);
  return true;
}

bool flagOn(std::string value)
{
  for (char& c : value) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return value == "1" || value == "yes" || value == "true" || value == "on";
}

// A float by the stream's rules: leading blanks skipped, 0 when no number
// starts the text.
float floatOf(const std::string& value)
{
  std::istringstream in(value);
  float f = 0;
  in >> f;
  if (in.fail()) f = 0;
  return f;
}

std::string textOf(double value)
{
  std::ostringstream out;
  out << value;
  return out.str();
}

const char* rendererWord(int code)
{
  switch (code) {
    case SRoot::QV7_DIRECTX9: return "DirectX9";
    case SRoot::QV7_DIRECTX11: return "DirectX11";
    case SRoot::QV7_OPENGL: return "OpenGL";
    case SRoot::QV7_VULKAN: return "Vulkan";
    case SRoot::QV7_METAL: return "Metal";
    case SRoot::QV7_TINY: return "Tiny";
    default: return nullptr;
  }
}

const char* extra(const char* name)
{
  const char* v = static_cast<const char*>(QV7ww.SCgetExtra(name));
  return v ? v : "";
}

}  // namespace

void SRoot::ParseConfigFile()
{
  const std::string userFile = std::string(extra("userFilesDir")) + "/xkmuser.ini";
  std::string path = userFile;
  std::ifstream in(path);
  if (!in) {
    path = std::string(extra("kivoExecDir")) + "/xkm.ini";
    in.clear();
    in.open(path);
  }

  int renderer = QV7_RENDER_NONE;
  std::string multisampling;
  bool quadSeen = false, quadBuffer = false, focalSeen = false, eyeSeen = false, rewrite = false;
  if (!in) {
    renderer = QV7_OPENGL;
    rewrite = true;
  } else {
    std::string line, value;
    while (std::getline(in, line)) {
      const size_t hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      if (line.find("QV7Renderer") != std::string::npos) {
        if (line.find("OpenGL") != std::string::npos)
          renderer = QV7_OPENGL;
        else if (line.find("Vulkan") != std::string::npos)
          renderer = QV7_VULKAN;
        else if (line.find("Tiny") != std::string::npos)
          renderer = QV7_TINY;
        else if (line.find("Metal") != std::string::npos)
          renderer = QV7_METAL;
      }
      if (valueOf(line, "3DFSAA", value)) multisampling = value;
      if (valueOf(line, "VSYNC", value) && flagOn(value)) vsync_ = true;
      if (valueOf(line, "QuadBuffer", value)) {
        quadSeen = true;
        quadBuffer = flagOn(value);
      }
      if (valueOf(line, "FocalLength", value)) {
        focalLength_ = floatOf(value);
        focalSeen = true;
      }
      if (valueOf(line, "EyeSeparation", value)) {
        eyeSeparation_ = floatOf(value);
        eyeSeen = true;
      }
    }
    if (renderer == QV7_RENDER_NONE) {
      renderer = QV7_OPENGL;
      rewrite = true;
    }
    if (!quadSeen || !focalSeen || !eyeSeen) rewrite = true;
  }
  in.close();
  if (multisampling.empty()) {
    multisampling = "0";
    rewrite = true;
  }
  multisampling_ = multisampling;
  if (renderSystemCode_ == QV7_RENDER_NONE) SetRenderSystem(static_cast<RenderSystem>(renderer), quadBuffer);
  if (rewrite) WriteConfigFile(path);
}

// Writes beside the file and renames over it, so a failed write leaves the
// file as it was: it holds the kernel's keys too.
void SRoot::WriteConfigFile(const std::string& path)
{
  std::ifstream in(path);
  if (!in) return;
  std::string kept, line;
  bool quadLine = false;
  while (std::getline(in, line)) {
    if (line.find("QV7Renderer") != std::string::npos || line.find("3DFSAA") != std::string::npos ||
        line.find("FocalLength") != std::string::npos || line.find("EyeSeparation") != std::string::npos)
      continue;
    if (line.find("QuadBuffer") != std::string::npos) quadLine = true;
    kept += line + "\n";
  }
  in.close();

  if (const char* word = rendererWord(renderSystemCode_)) kept += std::string("QV7Renderer ") + word + "\n";
  kept += "3DFSAA " + multisampling_ + "\n";
  if (renderSystemCode_ != QV7_RENDER_NONE && !quadLine)
    kept += std::string("QuadBuffer") + (GetQuadBufferEnable() ? " yes" : " no") + "\n";
  kept += "FocalLength " + textOf(focalLength_) + "\n";
  kept += "EyeSeparation " + textOf(eyeSeparation_) + "\n";

  const std::string temporary = path + ".qv7tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << kept;
    out.flush();
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      return;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) std::remove(temporary.c_str());
}

}  // namespace QV7
