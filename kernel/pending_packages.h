// Package loaders of the machine start whose packages are not in this
// build yet. Each registers nothing and answers 0, so the start goes on.
#pragma once

struct Mmachine;

int KIVOloadHTTPserver(Mmachine* m);  // the HTTP server package
int IniTELNET(Mmachine* m);           // telnet client and raw TCP server
int IniUPNP(Mmachine* m);             // registers nothing even when built
