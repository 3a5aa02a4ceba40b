// Package loaders of the machine start whose packages are not in this
// build. Each registers nothing and answers 0, so the start goes on.
#pragma once

struct Mmachine;

int IniUPNP(Mmachine* m);  // registers nothing even when built
