// Facts about a file named by a readable path (its length, MD5 digest and
// modification date) and about the process's user and host.
#pragma once

struct Mmachine;

int SPfileSize(Mmachine* m);      // `_fileSize`, fun [P] I
int SPfilemd5(Mmachine* m);       // `_filemd5`, fun [P] S
int SPGetModifDate(Mmachine* m);  // `_getmodifdate`, fun [P] [I I I I I I I I]
int SCusername(Mmachine* m);      // `_username`, fun [] S
int SCcomputername(Mmachine* m);  // `_computername`, fun [] S
