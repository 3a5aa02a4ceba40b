// The user's settings files and the machine's named resources. The
// settings files are plain text for scripts: the kernel creates them with
// their default texts, hands their whole text over and writes back what
// scripts give, on the primary machine only.
#pragma once
#include <string>

struct Mmachine;

extern const char SCuserSettingsText[];      // "xkmuser.ini" when created
extern const char SCresourceSettingsText[];  // "xkmress.ini" when created

// The settings directory with its final "/": the executable's when the
// machine runs stand-alone, else the documents directory.
std::string SCsettingsDir();

int SCgetress(Mmachine* m);      // fun [S] S
int SCsetress(Mmachine* m);      // fun [S S] S
int SCsizeress(Mmachine* m);     // the number of resources (not a native)
int SCloadressini(Mmachine* m);  // fun [] S
int SCsaveressini(Mmachine* m);  // fun [S] S
int SCloadxkmini(Mmachine* m);   // fun [S] S
int SCsavexkmini(Mmachine* m);   // fun [S] S
