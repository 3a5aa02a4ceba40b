// File and folder dialogs through the desktop's file-chooser portal on the
// D-Bus session bus. Each question uses a bus connection of its own, so the
// dialog's worker thread never shares one.
#pragma once
#include <atomic>
#include <string>
#include <utility>
#include <vector>

struct PortalFilter {
  std::string name;                   // UTF-8
  std::vector<std::string> patterns;  // "*.png" ...
};

struct PortalQuestion {
  int mode = 0;  // 0 open, 1 save, 2 folder
  bool multiple = false;
  std::vector<PortalFilter> filters;
  std::string folder;  // proposed folder; empty for none
  std::string name;    // proposed file name of a save dialog
};

enum PortalAnswer { PORTAL_CHOSEN, PORTAL_CANCELLED, PORTAL_FAILED, PORTAL_ABSENT };

// Asks the portal and waits for the user's answer, or for *cancel (which
// closes the portal's request). The chosen paths in order, decoded from
// their URIs. PORTAL_ABSENT when no portal answered, with the reason in *why.
PortalAnswer D2portalAsk(const PortalQuestion& q, std::vector<std::string>* paths, const std::atomic<bool>* cancel,
                         std::string* why);

// A file path from a file URI ("file:///a%20b" gives "/a b"); other text as it is.
std::string D2pathFromUri(const std::string& uri);
