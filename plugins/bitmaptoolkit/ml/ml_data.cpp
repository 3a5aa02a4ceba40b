// ML: the sample file, an "MLDATA" document of categories, samples and
// features written and read with tinyxml2.
//
// A save writes a temporary file beside the target and renames it over
// the target, so a failed save leaves the old file whole. A load opens
// regular files only (tinyxml2's own open of a FIFO would wait for a
// writer for ever).
#include <tinyxml2.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "plugins/bitmaptoolkit/ml/neural_network.h"
#include "support/files.h"

bool NeuralNetwork::Save(const std::string& path)
{
  std::map<unsigned, std::vector<MlSample>> data;
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    data = data_;
    names = names_;
  }
  if (data.empty()) return true;
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = doc.NewElement("MLDATA");
  doc.InsertEndChild(root);
  for (const auto& [index, samples] : data) {
    tinyxml2::XMLElement* category = doc.NewElement("CATEGORY");
    category->SetAttribute("name", index < names.size() ? names[index].c_str() : "none");
    root->InsertEndChild(category);
    for (const MlSample& s : samples) {
      tinyxml2::XMLElement* sample = doc.NewElement("SAMPLE");
      category->InsertEndChild(sample);
      for (const MlFeature& f : s) {
        tinyxml2::XMLElement* feature = doc.NewElement("FEATURE");
        feature->SetAttribute("x", f.x);
        feature->SetAttribute("y", f.y);
        feature->SetAttribute("z", f.z);
        feature->SetAttribute("time", f.time);
        sample->InsertEndChild(feature);
      }
    }
  }
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  if (doc.SaveFile(temporary.c_str(), false) != tinyxml2::XML_SUCCESS) {
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool NeuralNetwork::Load(const std::string& path, std::string* why)
{
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  FILE* file = kivo_fopen_regular(path.c_str());
  if (!file) {
    if (why) *why = "the file cannot be opened";
    return false;
  }
  const tinyxml2::XMLError parsed = doc.LoadFile(file);
  std::fclose(file);
  if (parsed != tinyxml2::XML_SUCCESS) {
    if (why) *why = doc.ErrorStr() ? doc.ErrorStr() : tinyxml2::XMLDocument::ErrorIDToName(parsed);
    return false;
  }
  // A running training ends first: it reads the data cleared here.
  if (training_.joinable()) training_.join();
  SetTrainingState(UNTRAINED);
  if (detection_.joinable()) detection_.join();
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    data_.clear();
    names_.clear();
  }
  {
    std::lock_guard<std::mutex> hold(detectionLock_);
    buffer_.clear();
    detections_.clear();
    newData_ = false;
    lastAdd_ = 0;
  }
  const tinyxml2::XMLElement* root = doc.FirstChildElement("MLDATA");
  if (!root) return true;
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    for (const tinyxml2::XMLElement* c = root->FirstChildElement("CATEGORY"); c;
         c = c->NextSiblingElement("CATEGORY")) {
      const char* name = c->Attribute("name");
      if (!name) continue;  // a category without a name cannot be reported
      int index = -1;
      for (size_t i = 0; i < names_.size(); i++)
        if (names_[i] == name) index = static_cast<int>(i);
      if (index < 0) {
        names_.push_back(name);
        index = static_cast<int>(names_.size()) - 1;
      }
      for (const tinyxml2::XMLElement* s = c->FirstChildElement("SAMPLE"); s; s = s->NextSiblingElement("SAMPLE")) {
        MlSample sample;
        for (const tinyxml2::XMLElement* f = s->FirstChildElement("FEATURE"); f;
             f = f->NextSiblingElement("FEATURE")) {
          float x = 0, y = 0, z = 0;
          int time = 0;
          f->QueryFloatAttribute("x", &x);
          f->QueryFloatAttribute("y", &y);
          f->QueryFloatAttribute("z", &z);
          f->QueryIntAttribute("time", &time);
          sample.push_back({x, y, z, time});
        }
        window_ = std::max(window_, static_cast<int>(sample.size()));
        data_[static_cast<unsigned>(index)].push_back(std::move(sample));
      }
    }
  }
  Train();
  return true;
}
