// Anonymous temporary files (`FileTemp`): a pointer block holding an open
// tmpfile() stream, registered as an object of type OBJTYPFILETEMP in the
// channel it was made in. That type is never registered, so the object has
// no destroy callback: only `_FILECloseTemp` and the end of the process
// close the file. Closing clears the pointer; every native reports a
// cleared pointer as "file is NULL". VM thread only.
#pragma once

struct Mmachine;

constexpr int OBJTYPFILETEMP = 0;

int KIVO_FILEOpenTemp(Mmachine* m);   // `_FILEOpenTemp`, fun [Chn] FileTemp
int KIVO_FILECloseTemp(Mmachine* m);  // `_FILECloseTemp`, fun [FileTemp] I
int KIVO_FILEReadTemp(Mmachine* m);   // `_FILEReadTemp`, fun [FileTemp I] S
int KIVO_FILESizeTemp(Mmachine* m);   // `_FILESizeTemp`, fun [FileTemp] I
int KIVO_FILETellTemp(Mmachine* m);   // `_FILETellTemp`, fun [FileTemp] I
int KIVO_FILESeekTemp(Mmachine* m);   // `_FILESeekTemp`, fun [FileTemp I I] I
int KIVO_FILEWriteTmp(Mmachine* m);   // `_FILEWriteTemp`, fun [FileTemp S] I
int KIVO_FILESignTemp(Mmachine* m);   // `_FILESignTemp`, fun [FileTemp] S
