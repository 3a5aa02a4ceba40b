#include "kernel/lib/base.h"

#include "kernel/channel_natives.h"
#include "kernel/event.h"
#include "kernel/lib/comm.h"
#include "kernel/lib/natives.h"
#include "kernel/lib/threads.h"
#include "kernel/lib/ziparchive.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "support/log.h"

// Rows in registration order: the numbering is part of the package.
const NativeDefinition base[KIVO_BASE_ROWS] = {
    /*   0 */ {"ObjBuff", -3, nullptr, nullptr},
    /*   1 */ {"ObjThread", -3, nullptr, nullptr},
    /*   2 */ {"ObjZipArchive", -3, nullptr, nullptr},
    /*   3 */ {"ObjSysCommand", -3, nullptr, nullptr},
    /*   4 */ {"rand", 0, "fun [] I", MBrand},
    /*   5 */ {"srand", 1, "fun [I] I", MBsrand},
    /*   6 */ {"max", 2, "fun [I I] I", MBmax},
    /*   7 */ {"min", 2, "fun [I I] I", MBmin},
    /*   8 */ {"abs", 1, "fun [I] I", MBabs},
    /*   9 */ {"itoa", 1, "fun [I] S", MBitoa},
    /*  10 */ {"itoh", 1, "fun [I] S", MBitoh},
    /*  11 */ {"round", 2, "fun [F I] F", MBround},
    /*  12 */ {"ftoa", 1, "fun [F] S", MBftoa},
    /*  13 */ {"ftoa5d", 1, "fun [F] S", MBftoa5d},
    /*  14 */ {"ftoa4d", 1, "fun [F] S", MBftoa4d},
    /*  15 */ {"ftoa3d", 1, "fun [F] S", MBftoa3d},
    /*  16 */ {"ftoa2d", 1, "fun [F] S", MBftoa2d},
    /*  17 */ {"ftoa1d", 1, "fun [F] S", MBftoa1d},
    /*  18 */ {"absf", 1, "fun [F] F", MBabsf},
    /*  19 */ {"PIf", 0, "fun [] F", MBPIf},
    /*  20 */ {"cos", 1, "fun [F] F", MBcos},
    /*  21 */ {"sin", 1, "fun [F] F", MBsin},
    /*  22 */ {"tan", 1, "fun [F] F", MBtan},
    /*  23 */ {"acos", 1, "fun [F] F", MBacos},
    /*  24 */ {"asin", 1, "fun [F] F", MBasin},
    /*  25 */ {"atan", 1, "fun [F] F", MBatan},
    /*  26 */ {"atan2", 2, "fun [F F] F", MBatan2},
    /*  27 */ {"Ef", 0, "fun [] F", MBEf},
    /*  28 */ {"log", 1, "fun [F] F", MBlog},
    /*  29 */ {"log10", 1, "fun [F] F", MBlog10},
    /*  30 */ {"exp", 1, "fun [F] F", MBexp},
    /*  31 */ {"pow", 2, "fun [F F] F", MBpow},
    /*  32 */ {"sqr", 1, "fun [F] F", MBsqr},
    /*  33 */ {"sqrt", 1, "fun [F] F", MBsqrt},
    /*  34 */ {"rootn", 2, "fun [F F] F", MBrootn},
    /*  35 */ {"maxf", 2, "fun [F F] F", MBmaxf},
    /*  36 */ {"minf", 2, "fun [F F] F", MBminf},
    /*  37 */ {"modf", 2, "fun [F F] F", MBmodf},
    /*  38 */ {"tabtolist", 1, "fun [tab u0] [u0 r1]", MBtabtolist},
    /*  39 */ {"tabtolistR", 1, "fun [tab u0] [u0 r1]", MBtabtolistR},
    /*  40 */ {"listtotab", 1, "fun [[u0 r1]] tab u0", MBlisttotab},
    /*  41 */ {"listtotabR", 1, "fun [[u0 r1]] tab u0", MBlisttotabR},
    /*  42 */ {"atoi", 1, "fun [S] I", MBatoi},
    /*  43 */ {"atof", 1, "fun [S] F", MBatof},
    /*  44 */ {"htoi", 1, "fun [S] I", MBhtoi},
    /*  45 */ {"strlen", 1, "fun [S] I", MBstrlen},
    /*  46 */ {"strcat", 2, "fun [S S] S", MBstrcat},
    /*  47 */ {"strcmp", 2, "fun [S S] I", MBstrcmp},
    /*  48 */ {"strcmpi", 2, "fun [S S] I", MBstrcmpi},
    /*  49 */ {"listtostr", 1, "fun [[I r1]] S", MBlisttostr},
    /*  50 */ {"strtolist", 1, "fun [S] [I r1]", MBstrtolist},
    /*  51 */ {"substr", 3, "fun [S I I] S", MBsubstr},
    /*  52 */ {"strdup", 1, "fun [S] S", MBstrdup},
    /*  53 */ {"nth_char", 2, "fun [S I] I", MBnth_char},
    /*  54 */ {"set_nth_char", 3, "fun [S I I] S", MBset_nth_char},
    /*  55 */ {"strcatn", 1, "fun [[S r1]] S", MBstrcatn},
    /*  56 */ {"strfind", 3, "fun [S S I] I", MBstrfind},
    /*  57 */ {"strfindi", 3, "fun [S S I] I", MBstrfindi},
    /*  58 */ {"strlowercase", 1, "fun [S] S", MBstrlowercase},
    /*  59 */ {"struppercase", 1, "fun [S] S", MBstruppercase},
    /*  60 */ {"ctoa", 1, "fun [I] S", MBctoa},
    /*  61 */ {"mkscript", 1, "fun [Comm] S", MBmkscript},
    /*  62 */ {"strextr", 1, "fun [S] [[S r1] r1]", MBstrextr},
    /*  63 */ {"strbuild", 1, "fun [[[S r1] r1]] S", MBstrbuild},
    /*  64 */ {"strbuild2", 1, "fun [[[S r1] r1]] S", MBstrbuild2},
    /*  65 */ {"lineextr", 1, "fun [S] [S r1]", MBlineextr},
    /*  66 */ {"linebuild", 1, "fun [[S r1]] S", MBlinebuild},
    /*  67 */ {"linebuild2", 1, "fun [[S r1]] S", MBlinebuild2},
    /*  68 */ {"strcatinit", 1, "fun [I] S", MBstrcatinit},
    /*  69 */ {"strcatblit", 2, "fun [S S] S", MBstrcatblit},
    /*  70 */ {"strcatlen", 1, "fun [S] I", MBstrcatlen},
    /*  71 */ {"strmd5", 1, "fun [S] S", MBstrmd5},
    /*  72 */ {"strtrim", 1, "fun [S] S", MBstrtrim},
    /*  73 */ {"lgetinfo", 2, "fun [[[S r1] r1] S] S", MBlgetinfo},
    /*  74 */ {"lgetinfoi", 2, "fun [[[S r1] r1] S] S", MBlgetinfoi},
    /*  75 */ {"lgetinfos", 2, "fun [[[S r1] r1] S] [S r1]", MBlgetinfos},
    /*  76 */ {"lcat", 2, "fun [[u0 r1] [u0 r1]] [u0 r1]", MBlcat},
    /*  77 */ {"time", 0, "fun [] I", MBtime},
    /*  78 */ {"ctime", 1, "fun [I] S", MBctime},
    /*  79 */ {"gmtime", 1, "fun [I] [I I I I I I I I]", MBgmtime},
    /*  80 */ {"localtime", 1, "fun [I] [I I I I I I I I]", MBlocaltime},
    /*  81 */ {"hd", 1, "fun [[u0 r1]] u0", MBhd},
    /*  82 */ {"tl", 1, "fun [[u0 r1]] [u0 r1]", MBtl},
    /*  83 */ {"sizelist", 1, "fun [[u0 r1]] I", MBsizelist},
    /*  84 */ {"nth_list", 2, "fun [[u0 r1] I] u0", MBnth_list},
    /*  85 */ {"endlist", 2, "fun [[u0 r1] I] [u0 r1]", MBendlist},
    /*  86 */ {"strtoweb", 1, "fun [S] S", MBstrtoweb},
    /*  87 */ {"webtostr", 1, "fun [S] S", MBwebtostr},
    /*  88 */ {"utf8tostr", 1, "fun [S] S", MButf8tostr},
    /*  89 */ {"strtoutf8", 1, "fun [S] S", MBstrtoutf8},
    /*  90 */ {"listmap", 2, "fun [fun [u0] u1 [u0 r1]] [u1 r1]", MBlistmap},
    /*  91 */ {"mzip", 1, "fun [S] S", MZcompress},
    /*  92 */ {"munzip", 1, "fun [S] S", MZuncompress},
    /*  93 */ {"zip", 1, "fun [S] S", MGzip},
    /*  94 */ {"unzip", 1, "fun [S] S", MGunzip},
    /*  95 */ {"_funlist", 1, "fun [Env] [Sold I I Sold r1]", FUNlist},
    /*  96 */ {"_CtoKivo", 1, "fun [Sold] S", FUNctokivo},
    /*  97 */ {"_isCommTooBig", 1, "fun [Comm] I", isCommTooBig},
    /*  98 */ {"strcpy", 3, "fun [S I I] S", MBstrcpy},
    /*  99 */ {"memcpy", 5, "fun [S I S I I] I", MBmemcpy},
    /* 100 */ {"listextr", 3, "fun [[u0 r1] I I] [u0 r1]", KIVOlistextr},
    /* 101 */ {"strfind2List", 3, "fun [S S I] [I r1]", KIVOstrfind2List},
    /* 102 */ {"strncat", 3, "fun [S S I] S", KIVOstrncat},
    /* 103 */ {"strtruncate", 2, "fun [S I] S", KIVOstrtruncate},
    /* 104 */ {"tupleGet", 3, "fun [u0 I u1] u1", KIVOtupleGet},
    /* 105 */ {"tupleSet", 3, "fun [u0 I u1] u0", KIVOtupleSet},
    /* 106 */ {"tupleSize", 1, "fun [u0] I", KIVOtupleSize},
    /* 107 */ {"tupleNew", 3, "fun [I u0 u1] u1", KIVOtupleNew},
    /* 108 */ {"startThread", 3, "fun [Chn fun [ObjThread u0] u1 u0] ObjThread", KIVOstartThread},
    /* 109 */ {"stopThread", 1, "fun [ObjThread] I", KIVOstopThread},
    /* 110 */ {"callSysCommand", 6,
               "fun [Chn S fun [ObjSysCommand u0 S] u1 u0 fun [ObjSysCommand u2 S] u3 u2] ObjSysCommand", KIVOcallSysCommand},
    /* 111 */ {"killSysCommand", 1, "fun [ObjSysCommand] I", KIVOkillSysCommand},
    /* 112 */ {"_CRzipArchive", 2, "fun [Chn W] ObjZipArchive", KIVOCRzipArchive},
    /* 113 */ {"_DSzipArchive", 1, "fun [ObjZipArchive] I", KIVODSzipArchive},
    /* 114 */ {"_ADDzipArchiveFile", 3, "fun [ObjZipArchive P S] ObjZipArchive", KIVOADDzipArchiveFile},
    /* 115 */ {"_WRITEzipArchive", 3, "fun [ObjZipArchive fun [ObjZipArchive u0 I] u1 u0] ObjZipArchive", KIVOWRITEzipArchive},
    /* 116 */ {"_ExtractzipArchive", 4, "fun [ObjZipArchive S fun [ObjZipArchive u0 S I] u1 u0] ObjZipArchive",
               KIVOEXTRACTzipArchive},
    /* 117 */ {"_ListzipArchiveSubDirs", 2, "fun [ObjZipArchive S] [S r1]", KIVOLISTzipArchiveSubdir},
    /* 118 */ {"_ListzipArchiveFiles", 2, "fun [ObjZipArchive S] [S r1]", KIVOLISTzipArchiveFiles},
    /* 119 */ {"_FILEOpen", 2, "fun [Chn P] File", FILEOpen},
    /* 120 */ {"_FILEClose", 1, "fun [File] I", FILEClose},
    /* 121 */ {"_FILESeek", 3, "fun [File I I] I", FILESeek},
    /* 122 */ {"_FILETell", 1, "fun [File] I", FILETell},
    /* 123 */ {"_FILESize", 1, "fun [File] I", FILESize},
    /* 124 */ {"_FILERead", 2, "fun [File I] S", FILERead},
    /* 125 */ {"_CopyFile", 2, "fun [P W] I", KIVOCopyFile},
    /* 126 */ {"_GetFileNameFromP", 1, "fun [P] S", GetFileNameFromP},
    /* 127 */ {"_GetFileNameFromW", 1, "fun [W] S", GetFileNameFromP},  // one function under two names
    /* 128 */ {"_PtoKivo", 1, "fun [P] S", PtoKivo},
    /* 129 */ {"regexReplace", 3, "fun [S S S] S", MBregexReplace},
    /* 130 */ {"regexSearch", 2, "fun [S S] [S r1]", MBregexSearch},
    /* 131 */ {"regexMatch", 2, "fun [S S] I", MBregexMatch},
    /* 132 */ {"regexSplit", 2, "fun [S S] [S r1]", MBregexSplit},
    /* 133 */ {"File", -3, nullptr, nullptr},
};

KIVObaseState kivoBase;

void KIVOresetBaseState() { kivoBase = KIVObaseState{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}; }

static const bool baseStateReset = (KIVOresetBaseState(), true);

int& OBJ_THREAD_KIVO = kivoBase.threadType;
int& OBJ_SYSCOMMAND_KIVO = kivoBase.sysCommandType;
int& OBJ_TYPFILE_KIVO = kivoBase.fileType;
int& OBJ_ZIPARCHIVE_KIVO = kivoBase.zipArchiveType;
int& OBJ_THREAD_KIVO_CB = kivoBase.threadCb;
int& OBJ_SYSCOMMAND_KIVO_CB = kivoBase.sysCommandCb;
int& OBJ_SYSCOMMAND_KIVO_ERROR_CB = kivoBase.sysCommandErrorCb;
int& OBJ_SYSCOMMAND_KIVO_DESTROY_CB = kivoBase.sysCommandDestroyCb;
int& OBJ_ZIPARCHIVE_KIVO_CB = kivoBase.zipArchiveCb;
int& OBJ_UNZIPARCHIVE_KIVO_CB = kivoBase.unzipArchiveCb;

int KIVOloadBase(Mmachine* m)
{
  MBinstallBuilders();
  SCwebEncode = MBstrtoweb;
  // Types and event numbers in a fixed order: scripts and plug-ins see the numbers.
  KLregisterWorkerTypes();

  OBJ_TYPFILE_KIVO = OBJregister(0, 0, FILEdelete2, "OBJTYPFILE");

  OBJ_ZIPARCHIVE_KIVO = OBJregister(2, 0, destroyKIVOzipArchive, "ObjZipArchive");
  OBJ_ZIPARCHIVE_KIVO_CB = OBJgetUserEvent();
  OBJdefEvent(OBJ_ZIPARCHIVE_KIVO_CB, getZipArchiveCb);
  OBJ_UNZIPARCHIVE_KIVO_CB = OBJgetUserEvent();
  OBJdefEvent(OBJ_UNZIPARCHIVE_KIVO_CB, getUnZipArchiveCb);

  return PKhardpak2(m, "Kivo", KIVO_BASE_ROWS, base);
}
