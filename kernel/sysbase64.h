// The base64 natives of the system package.
#pragma once

struct Mmachine;

int SCbase64_encode(Mmachine* m);  // fun [S] S
int SCbase64_decode(Mmachine* m);  // fun [S] S
