// The natives of the base package "Kivo", by family. Each takes the machine,
// pops its arguments, leaves one result and returns 0, or a non-zero code
// that the interpreter raises.
#pragma once
#include <cstdint>

struct Mmachine;

// maths
int MBmax(Mmachine* m);
int MBmin(Mmachine* m);
int MBabs(Mmachine* m);
int MBround(Mmachine* m);
int MBabsf(Mmachine* m);
int MBPIf(Mmachine* m);
int MBcos(Mmachine* m);
int MBsin(Mmachine* m);
int MBtan(Mmachine* m);
int MBacos(Mmachine* m);
int MBasin(Mmachine* m);
int MBatan(Mmachine* m);
int MBatan2(Mmachine* m);
int MBEf(Mmachine* m);
int MBlog(Mmachine* m);
int MBlog10(Mmachine* m);
int MBexp(Mmachine* m);
int MBpow(Mmachine* m);
int MBsqr(Mmachine* m);
int MBsqrt(Mmachine* m);
int MBrootn(Mmachine* m);
int MBmaxf(Mmachine* m);
int MBminf(Mmachine* m);
int MBmodf(Mmachine* m);
// x rounded to n decimals in double precision (n may be negative); values
// whose scaled magnitude passes 32 bits come back unchanged.
double KLroundScaled(double x, int n);

// random numbers and time
int MBrand(Mmachine* m);
int MBsrand(Mmachine* m);
int MBtime(Mmachine* m);
int MBctime(Mmachine* m);
int MBgmtime(Mmachine* m);
int MBlocaltime(Mmachine* m);

// conversions
int MBitoa(Mmachine* m);
int MBitoh(Mmachine* m);
int MBftoa(Mmachine* m);
int MBftoa5d(Mmachine* m);
int MBftoa4d(Mmachine* m);
int MBftoa3d(Mmachine* m);
int MBftoa2d(Mmachine* m);
int MBftoa1d(Mmachine* m);
int MBatoi(Mmachine* m);
int MBatof(Mmachine* m);
int MBhtoi(Mmachine* m);
int MBstrtoweb(Mmachine* m);
int MBwebtostr(Mmachine* m);
int MButf8tostr(Mmachine* m);
int MBstrtoutf8(Mmachine* m);
// The value of the hexadecimal digits at the start of text (no prefix).
int myhtoi(const char* text);
// The character of a hexadecimal digit (0 to 15, lower case), and the
// value of a hexadecimal character (0 for any other byte).
char hexcar(int n);
int carhex(int c);

// lists, tuples and arrays
int MBtabtolist(Mmachine* m);
int MBtabtolistR(Mmachine* m);
int MBlisttotab(Mmachine* m);
int MBlisttotabR(Mmachine* m);
int MBlcat(Mmachine* m);
int MBhd(Mmachine* m);
int MBtl(Mmachine* m);
int MBsizelist(Mmachine* m);
int MBnth_list(Mmachine* m);
int MBendlist(Mmachine* m);
int MBlistmap(Mmachine* m);
int FUNlist(Mmachine* m);
int KIVOlistextr(Mmachine* m);
int KIVOtupleGet(Mmachine* m);
int KIVOtupleSet(Mmachine* m);
int KIVOtupleSize(Mmachine* m);
int KIVOtupleNew(Mmachine* m);

// strings
int MBstrlen(Mmachine* m);
int MBstrcat(Mmachine* m);
int MBstrcmp(Mmachine* m);
int MBstrcmpi(Mmachine* m);
int MBlisttostr(Mmachine* m);
int MBstrtolist(Mmachine* m);
int MBsubstr(Mmachine* m);
int MBstrdup(Mmachine* m);
int MBnth_char(Mmachine* m);
int MBset_nth_char(Mmachine* m);
int MBstrcatn(Mmachine* m);
int MBstrfind(Mmachine* m);
int MBstrfindi(Mmachine* m);
int MBstrlowercase(Mmachine* m);
int MBstruppercase(Mmachine* m);
int MBctoa(Mmachine* m);
int MBmkscript(Mmachine* m);
int MBstrcatinit(Mmachine* m);
int MBstrcatblit(Mmachine* m);
int MBstrcatlen(Mmachine* m);
int MBstrmd5(Mmachine* m);
int MBstrtrim(Mmachine* m);
int FUNctokivo(Mmachine* m);
int MBstrcpy(Mmachine* m);
int MBmemcpy(Mmachine* m);
int KIVOstrfind2List(Mmachine* m);
int KIVOstrncat(Mmachine* m);
int KIVOstrtruncate(Mmachine* m);
int isCommTooBig(Mmachine* m);

// text extraction and building
int MBstrextr(Mmachine* m);
int MBstrbuild(Mmachine* m);
int MBstrbuild2(Mmachine* m);
int MBlineextr(Mmachine* m);
int MBlinebuild(Mmachine* m);
int MBlinebuild2(Mmachine* m);
int MBlgetinfo(Mmachine* m);
int MBlgetinfoi(Mmachine* m);
int MBlgetinfos(Mmachine* m);
// Splits text in place at blanks outside double quotes, storing the first
// byte of each word in words (a text of n bytes has at most n / 2 + 1);
// the number of words.
int Mcutting(char* text, char** words);

// regular expressions
int MBregexReplace(Mmachine* m);
int MBregexSearch(Mmachine* m);
int MBregexMatch(Mmachine* m);
int MBregexSplit(Mmachine* m);

// packing (mzip, munzip, zip, unzip)
int MZcompress(Mmachine* m);
int MZuncompress(Mmachine* m);
int MGzip(Mmachine* m);
int MGunzip(Mmachine* m);

// files
int FILEOpen(Mmachine* m);
int FILEClose(Mmachine* m);
int FILESeek(Mmachine* m);
int FILETell(Mmachine* m);
int FILESize(Mmachine* m);
int FILERead(Mmachine* m);
int KIVOCopyFile(Mmachine* m);
int GetFileNameFromP(Mmachine* m);
int PtoKivo(Mmachine* m);
// Destroy callback of "OBJTYPFILE": closes the stream and zeroes the block.
int FILEdelete2(Mmachine* m, int64_t handle, int32_t scriptValue);
