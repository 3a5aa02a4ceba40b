/*
 * Defines the native functions, types and constants that scripts see as the system package, and
 * starts a virtual machine that can load them. Each table row joins a script name, an argument
 * count or kind mark, a type signature and a C++ function or tagged constant; the two loaders hand
 * whole tables to PKhardpak2. SCinit builds the machine in a fixed order: tape, first globals,
 * partitions, packages, last globals, debug support. It loads packages through the SCsyspackages
 * hook, which must be installed beforehand. The natives written here take their arguments off the
 * machine's stack and leave one result in their place.
 */
#include "kernel/syspack.h"

#include <cstdio>
#include <sys/time.h>
#include <utility>

#include "kernel/channel.h"
#include "kernel/debugpack.h"
#include "kernel/envnatives.h"
#include "kernel/channel_natives.h"
#include "kernel/errreturn.h"
#include "kernel/exelist.h"
#include "kernel/filecopy.h"
#include "kernel/filefacts.h"
#include "kernel/format.h"
#include "kernel/hostinfo.h"
#include "kernel/listing.h"
#include "kernel/lognatives.h"
#include "kernel/machineinfo.h"
#include "kernel/machine.h"
#include "kernel/mix.h"
#include "kernel/object.h"
#include "kernel/objinspect.h"
#include "kernel/package.h"
#include "kernel/packcache.h"
#include "kernel/partition.h"
#include "kernel/pause.h"
#include "kernel/pending_packages.h"
#include "kernel/printers.h"
#include "kernel/proxy.h"
#include "kernel/rights.h"
#include "kernel/settingsfiles.h"
#include "kernel/sysbase64.h"
#include "kernel/switch.h"
#include "kernel/tempfile.h"
#include "support/log.h"

// Wall-clock milliseconds noted by SCinit, kept modulo 2^32 in a signed word, so the value may be
// negative. Elapsed time has to be computed as a difference with the same wraparound, not by
// comparing sizes.
int32_t _globalTickcount = 0;
// Run by SCinit while gcLock is 1, to load the built-in packages. A nonzero result ends the start
// and is passed on unchanged. Left null, the start goes on without loading them, so the hook has
// to be set before SCinit is called.
int (*SCsyspackages)(Mmachine* m) = nullptr;

// `_setuser`: user switching does not exist here; the argument becomes nil.
int SCsetuser(Mmachine* m)
{
  // One argument and one result share the slot, so pp stays where it is.
  MMset(m, 0, NIL);
  return 0;
}
// Room for a text of at most 1023 bytes and its NUL.
char userscript[1024] = "";

// Rows in table order: every type is declared before the first signature
// that names it (Srv, Chn, Comm and Env before the channel natives, FileTemp
// before the temporary-file natives). Constants carry their tagged words.
const NativeDefinition kivoNative[SC_SYSTEM_ROWS] = {
    /*   0 */ {"I", -3, nullptr, nullptr},
    /*   1 */ {"S", -3, nullptr, nullptr},
    /*   2 */ {"F", -3, nullptr, nullptr},
    /*   3 */ {"P", -3, nullptr, nullptr},
    /*   4 */ {"W", -3, nullptr, nullptr},
    /*   5 */ {"Srv", -3, nullptr, nullptr},
    /*   6 */ {"Chn", -3, nullptr, nullptr},
    /*   7 */ {"Comm", -3, nullptr, nullptr},
    /*   8 */ {"_on", 2, "fun [Chn Comm] I", SCon},
    /*   9 */ {"KIVO_PLATFORM_WINDOWS", -1, "I", KIVO_VALUE(ITOO(1))},
    /*  10 */ {"KIVO_PLATFORM_LINUX", -1, "I", KIVO_VALUE(ITOO(2))},
    /*  11 */ {"KIVO_PLATFORM_ANDROID", -1, "I", KIVO_VALUE(ITOO(3))},
    /*  12 */ {"KIVO_PLATFORM_APPLE", -1, "I", KIVO_VALUE(ITOO(4))},
    /*  13 */ {"KIVO_PLATFORM_IOS", -1, "I", KIVO_VALUE(ITOO(5))},
    /*  14 */ {"_script", 1, "fun [S] I", SCscript},
    /*  15 */ {"_scriptc", 2, "fun [Chn S] I", SCscriptc},
    /*  16 */ {"_scriptc2", 3, "fun [Chn S u0] u0", SCscriptc2},
    /*  17 */ {"_load", 1, "fun [S] I", SPloadpak},
    /*  18 */ {"_channel", 0, "fun [] Chn", SCchannel},
    /*  19 */ {"Env", 0, nullptr, nullptr},
    /*  20 */ {"_closemachine", 0, "fun [] I", SCclosemachine},
    /*  21 */ {"_envchannel", 1, "fun [Chn] Env", SCenvchannel},
    /*  22 */ {"_setenv", 2, "fun [Chn Env] I", SCsetenv},
    /*  23 */ {"_openchannel", 3, "fun [S S Env] Chn", SCopenchannel},
    /*  24 */ {"_setserver", 3, "fun [Env I S] Srv", SCsetserver},
    /*  25 */ {"_closeserver", 1, "fun [Srv] I", SCcloseserver},
    /*  26 */ {"_closechannel", 0, "fun [] I", SCclosechannel},
    /*  27 */ {"_killchannel", 1, "fun [Chn] I", SCkillchannel},
    /*  28 */ {"_checkpack", 1, "fun [S] P", SPcheckpack},
    /*  29 */ {"_storepack", 2, "fun [S S] I", SPstorepack},
    /*  30 */ {"_storepack2", 2, "fun [S S] I", SPstorepack2},
    /*  31 */ {"_getpack", 1, "fun [P] S", SPgetpack},
    /*  32 */ {"_deletepack", 1, "fun [P] P", SPdeletepack},
    /*  33 */ {"_uncypherpack", 2, "fun [S S] I", SPuncypherpack},
    /*  34 */ {"_loadhard", 1, "fun [S] I", SCloadhard},
    /*  35 */ {"_waitingfifo", 1, "fun [Chn] I", SCwaitingfifo},
    /*  36 */ {"_sizewaitingfifo", 1, "fun [Chn] I", SCsizewaitingfifo},
    /*  37 */ {"_channeltime", 1, "fun [Chn] I", SCchanneltime},
    /*  38 */ {"_getlongname", 3, "fun [S S S] S", SPgetlongname},
    /*  39 */ {"_servertime", 1, "fun [Srv] I", SCservertime},
    /*  40 */ {"_channelname", 1, "fun [Chn] S", SCchannelname},
    /*  41 */ {"_channelIP", 1, "fun [Chn] S", SCchannelIP},
    /*  42 */ {"_channelport", 1, "fun [Chn] I", SCchannelport},
    /*  43 */ {"_gethostbyname", 1, "fun [S] S", SCgethostbyname},
    /*  44 */ {"_getnamebyIP", 1, "fun [S] S", SCgetnamebyIP},
    /*  45 */ {"_fooS", 1, "fun [S] S", _fooS},
    /*  46 */ {"_fooId", 1, "fun [u0] u0", _fooId},
    /*  47 */ {"_fooI", 1, "fun [u0] u0", _fooI},
    /*  48 */ {"_hostname", 0, "fun [] S", SChostname},
    /*  49 */ {"_hostIP", 0, "fun [] S", SChostIP},
    /*  50 */ {"_refine", 1, "fun [S] S", SPrefinePartition},
    /*  51 */ {"C_Rights", -1, "I", KIVO_VALUE(ITOO(KIVO_RIGHT_C))},
    /*  52 */ {"S_Rights", -1, "I", KIVO_VALUE(ITOO(KIVO_RIGHT_S))},
    /*  53 */ {"D_Rights", -1, "I", KIVO_VALUE(ITOO(KIVO_RIGHT_D))},
    /*  54 */ {"M_Rights", -1, "I", KIVO_VALUE(ITOO(KIVO_RIGHT_M))},
    /*  55 */ {"R_Rights", -1, "I", KIVO_VALUE(ITOO(KIVO_RIGHT_R))},
    /*  56 */ {"W_Rights", -1, "I", KIVO_VALUE(ITOO(KIVO_RIGHT_W))},
    /*  57 */ {"K_Rights", -1, "I", KIVO_VALUE(ITOO(KIVO_RIGHT_K))},
    /*  58 */ {"_getrights", 0, "fun [] I", SCgetrights},
    /*  59 */ {"_setrights", 1, "fun [I] I", SCsetrights},
    /*  60 */ {"_sizememory", 0, "fun [] I", SCsizememory},
    /*  61 */ {"_newmachine", 4, "fun [S S I I] I", SCnewmachine},
    /*  62 */ {"_newmachineS", 3, "fun [P I I] I", SCnewmachineS},
    /*  63 */ {"_newmachineP", 3, "fun [P I I] I", SCnewmachineS},
    /*  64 */ {"_masterchannel", -1, "Chn", KIVO_VALUE(NIL)},
    /*  65 */ {"_setsocklife", 1, "fun [Chn] Chn", SCsetsocklife},
    /*  66 */ {"_showconsole", 0, "fun [] I", SCshowconsole},
    /*  67 */ {"_hideconsole", 0, "fun [] I", SChideconsole},
    /*  68 */ {"_signenv", 1, "fun [Env] S", SCsignenv},
    /*  69 */ {"_signmachine", 0, "fun [] S", SCsignmachine},
    /*  70 */ {"_shareaction", 4, "fun [S [[S S] r1] P S] I", SCshareaction},
    /*  71 */ {"_getDeviceScreenDensity", 0, "fun [] F", SCgetDeviceScreenDensity},
    /*  72 */ {"_openbrowserhttp", 1, "fun [S] S", SCopenbrowserhttp},
    /*  73 */ {"_openbrowserhttpP", 1, "fun [P] P", SCopenbrowserhttpP},
    /*  74 */ {"_openbrowserhttpFile", 1, "fun [P] P", SCopenbrowserhttpP},
    /*  75 */ {"_version", 0, "fun [] I", SCversion},
    /*  76 */ {"_getress", 1, "fun [S] S", SCgetress},
    /*  77 */ {"_setress", 2, "fun [S S] S", SCsetress},
    /*  78 */ {"_loadressini", 0, "fun [] S", SCloadressini},
    /*  79 */ {"_getmodifypack", 1, "fun [S] W", SPgetmodifypack},
    /*  80 */ {"_createpack", 2, "fun [S W] I", SPcreatepack},
    /*  81 */ {"_appendpack", 2, "fun [S W] I", SPappendpack},
    /*  82 */ {"_WtoP", 1, "fun [W] P", SPWtoP},
    /*  83 */ {"_PtoS", 1, "fun [P] S", SPPtoS},
    /*  84 */ {"_removepkg", 1, "fun [Env] Env", SCremovepkg},
    /*  85 */ {"_setsizefifo", 2, "fun [Chn I] Chn", SCsetsizefifo},
    /*  86 */ {"_chgchn", 2, "fun [Chn Chn] Chn", SCchgchn},
    /*  87 */ {"_fooSList", 1, "fun [[S r1]] [S r1]", _fooSList},
    /*  88 */ {"_saveressini", 1, "fun [S] S", SCsaveressini},
    /*  89 */ {"_loadxkmini", 1, "fun [S] S", SCloadxkmini},
    /*  90 */ {"_savexkmini", 1, "fun [S] S", SCsavexkmini},
    /*  91 */ {"_defineproxy", 3, "fun [S S S] I", SCdefineproxy},
    /*  92 */ {"_setUDP", 3, "fun [Env I S] Chn", SCsetUDP},
    /*  93 */ {"_sendUDP", 2, "fun [S Comm] I", SCsendUDP},
    /*  94 */ {"_fooIList", 1, "fun [[u0 r1]] [u0 r1]", _fooIList},
    /*  95 */ {"_setchannel", 1, "fun [Chn] Chn", SCsetchannel},
    /*  96 */ {"_envfirstname", 1, "fun [Env] S", SCenvfirstname},
    /*  97 */ {"_freememory", 0, "fun [] I", SCfreememory},
    /*  98 */ {"_tickcount", 0, "fun [] I", _tickcount},
    /*  99 */ {"_trimmemory", 0, "fun [] I", SCtrimmemory},
    /* 100 */ {"_getcpuusage", 0, "fun [] I", SCgetcpuusage},
    /* 101 */ {"_getKivoProcesses", 0, "fun [] I", SCgetKivoProcesses},
    /* 102 */ {"_onX", 1, "fun [Comm] Comm", SConX},
    /* 103 */ {"_setX", 1, "fun [Chn] Chn", SCsetX},
    /* 104 */ {"_versionname", 0, "fun [] S", SCversionname},
    /* 105 */ {"_cacheActivate", 0, "fun [] I", SCcacheActivate},
    /* 106 */ {"_isCacheActivated", 0, "fun [] I", SCisCacheActivated},
    /* 107 */ {"_cacheClear", 0, "fun [] I", SCcacheClear},
    /* 108 */ {"_logClear", 0, "fun [] I", SClogClear},
    /* 109 */ {"_versiondate", 0, "fun [] I", SCversiondate},
    /* 110 */ {"_setCookies", 1, "fun [S] S", SPsetCookies},
    /* 111 */ {"_starterScript", 0, "fun [] S", SCstarterScript},
    /* 112 */ {"_sendUDPchn", 3, "fun [Chn S Comm] I", SCsendUDPchn},
    /* 113 */ {"_listoffiles", 1, "fun [S] [S r1]", SClistoffiles},
    /* 114 */ {"_listoffiles2", 1, "fun [S] [S r1]", SClistoffiles2},
    /* 115 */ {"_listofsubdir", 1, "fun [S] [S r1]", SClistofsubdir},
    /* 116 */ {"_listofsubdir2", 1, "fun [S] [S r1]", SClistofsubdir2},
    /* 117 */ {"_username", 0, "fun [] S", SCusername},
    /* 118 */ {"_computername", 0, "fun [] S", SCcomputername},
    /* 119 */ {"_copyFile", 2, "fun [P S] I", SCcopyFile},
    /* 120 */ {"execch", 3, "fun [Chn fun u0 u1 u0] u1", SCexecch},
    /* 121 */ {"switch", 2, "fun [[[u0 u1] r1] u0] u1", SCswitch},
    /* 122 */ {"switchstr", 2, "fun [[[S u0] r1] S] u0", SCswitchstr},
    /* 123 */ {"switchstri", 2, "fun [[[S u0] r1] S] u0", SCswitchstri},
    /* 124 */ {"_reduceCapacity", 1, "fun [I] I", SCreduceCapacity},
    /* 125 */ {"_fileSign", 1, "fun [P] S", SPfileSign},
    /* 126 */ {"_test_exist", 1, "fun [S] I", SCtest_exist},
    /* 127 */ {"_setLogMask", 1, "fun [I] I", SCsetLogMask},
    /* 128 */ {"_fileSize", 1, "fun [P] I", SPfileSize},
    /* 129 */ {"_isFirstKivo", 0, "fun [] I", SCisFirstKivo},
    /* 130 */ {"_platform", 0, "fun [] I", SCplatform},
    /* 131 */ {"_screendepth", 0, "fun [] I", SCscreendepth},
    /* 132 */ {"_refine_nth", 2, "fun [S I] S", SPrefineNthPartition},
    /* 133 */ {"_movecache", 1, "fun [S] S", SCmovecache},
    /* 134 */ {"_hostIPall", 0, "fun [][S r1]", SChostIPall},
    /* 135 */ {"_setLocalIPnumber", 1, "fun [I] I", SCsetLocalIPnumber},
    /* 136 */ {"_autodetectproxy", 0, "fun [] [S S S]", SCautodetectproxy},
    /* 137 */ {"_definesocks", 2, "fun [S S] I", SCdefinesocks},
    /* 138 */ {"_startExe", 3, "fun [S S S] S", SCstartExe},
    /* 139 */ {"_refreshExe", 0, "fun [] I", SCrefreshExe},
    /* 140 */ {"_getExe", 1, "fun [S] [S r1]", SCgetExe},
    /* 141 */ {"_addExe", 2, "fun [S P] I", SCaddExe},
    /* 142 */ {"_delExe", 2, "fun [S S] I", SCdelExe},
    /* 143 */ {"_mix8", 2, "fun [[[I S] r1] I] [S I]", SCmix8},
    /* 144 */ {"_mix16", 2, "fun [[[I S] r1] I] [S I]", SCmix16},
    /* 145 */ {"_definesocksVersion", 1, "fun [S] I", SCdefinesocksVersion},
    /* 146 */ {"_definesocksAuthentication", 1, "fun [S] I", SCdefinesocksAuthentication},
    /* 147 */ {"base64_encode", 1, "fun [S] S", SCbase64_encode},
    /* 148 */ {"base64_decode", 1, "fun [S] S", SCbase64_decode},
    /* 149 */ {"_setuser", 1, "fun [S] I", SCsetuser},
    /* 150 */ {"_getmodifdate", 1, "fun [P] [I I I I I I I I]", SPGetModifDate},
    /* 151 */ {"_testpak", 1, "fun [S] S", SPtestpak},
    /* 152 */ {"_testpakS", 1, "fun [S] S", SPtestpakS},
    /* 153 */ {"_loadS", 1, "fun [S] I", SPloadpakS},
    /* 154 */ {"_filemd5", 1, "fun [P] S", SPfilemd5},
    /* 155 */ {"_isStartMode", 0, "fun [] I", SCisStartMode},
    /* 156 */ {"_addPartition", 2, "fun [S I] I", SPaddPartition},
    /* 157 */ {"_removeLastPartition", 0, "fun [] I", SPremovePartition},
    /* 158 */ {"_setActivePartition", 2, "fun [S I] I", SPsetActivePartition},
    /* 159 */ {"_fooF", 1, "fun [F] F", _fooF},
    /* 160 */ {"_fooFList", 1, "fun [[F r1]] [F r1]", _fooFList},
    /* 161 */ {"_fooFn", 2, "fun [F I] F", _fooFn},
    /* 162 */ {"_fooIdList", 1, "fun [[I r1]] [I r1]", _fooIdList},
    /* 163 */ {"_fooITab", 1, "fun [tab I] tab I", _fooITab},
    /* 164 */ {"_fooIdTab", 1, "fun [tab I] tab I", _fooIdTab},
    /* 165 */ {"_fooFTab", 1, "fun [tab F] tab F", _fooFTab},
    /* 166 */ {"_fooSTab", 1, "fun [tab S] tab S", _fooSTab},
    /* 167 */ {"memoryInfos", 0, "fun [] [I I I I I I I I]", KIVOmemoryInfos},
    /* 168 */ {"powerInfos", 0, "fun [] [I I I I I]", KIVOpowerInfos},
    /* 169 */ {"memoryMinMax", 0, "fun [] [I I]", KIVOmemoryMinMax},
    /* 170 */ {"osInfos", 0, "fun [] [S S S S]", KIVOosInfos},
    /* 171 */ {"getUserName", 0, "fun [] S", KIVOgetUserName},
    /* 172 */ {"getUserRealName", 0, "fun [] S", KIVOgetUserRealName},
    /* 173 */ {"getKivoPath", 0, "fun [] S", KIVOgetKivoPath},
    /* 174 */ {"sleep", 1, "fun [I] I", KIVOsleep},
    /* 175 */ {"_backupFile", 2, "fun [P I] I", KIVObackupFile},
    /* 176 */ {"_getWebSite", 0, "fun [] S", KIVOgetWebSite},
    /* 177 */ {"sprintf", 2, "fun [S u0] S", KIVOsprintf},
    /* 178 */ {"printf", 3, "fun [S u0 I] S", KIVOprintf},
    /* 179 */ {"FileTemp", -3, nullptr, nullptr},
    /* 180 */ {"SEEK_SET", -1, "I", KIVO_VALUE(ITOO(SEEK_SET))},
    /* 181 */ {"SEEK_CUR", -1, "I", KIVO_VALUE(ITOO(SEEK_CUR))},
    /* 182 */ {"SEEK_END", -1, "I", KIVO_VALUE(ITOO(SEEK_END))},
    /* 183 */ {"_FILEOpenTemp", 1, "fun [Chn] FileTemp", KIVO_FILEOpenTemp},
    /* 184 */ {"_FILECloseTemp", 1, "fun [FileTemp] I", KIVO_FILECloseTemp},
    /* 185 */ {"_FILEReadTemp", 2, "fun [FileTemp I] S", KIVO_FILEReadTemp},
    /* 186 */ {"_FILESizeTemp", 1, "fun [FileTemp] I", KIVO_FILESizeTemp},
    /* 187 */ {"_FILETellTemp", 1, "fun [FileTemp] I", KIVO_FILETellTemp},
    /* 188 */ {"_FILESeekTemp", 3, "fun [FileTemp I I] I", KIVO_FILESeekTemp},
    /* 189 */ {"_FILEWriteTemp", 2, "fun [FileTemp S] I", KIVO_FILEWriteTmp},
    /* 190 */ {"_FILESignTemp", 1, "fun [FileTemp] S", KIVO_FILESignTemp},
    /* 191 */ {"_logList", 0, "fun [] [S r1]", SClogList},
    /* 192 */ {"_logRead", 1, "fun [S] S", SClogRead},
    /* 193 */ {"_releaseBuild", 0, "fun [] [S S]", KIVOcompilerBuilt},
    /* 194 */ {"_OBJfather", 2, "fun [u0 u1] u1", KIVOobjFather},
    /* 195 */ {"_OBJinfos", 1, "fun [u0] [Chn I S I I I S [[I I S] r1] I I]", KIVOobjInfos},
    /* 196 */ {"_OBJgetCB", 4, "fun [u0 I u1 u2] [u1 u2]", KIVOobjGetCB},
    /* 197 */ {"_OBJgetFromSys", 2, "fun [u0 u1] u1", KIVOobjGetFromSys},
    /* 198 */ {"_OBJcmp", 2, "fun [u0 u1] I", KIVOobjCmp},
    /* 199 */ {"_OBJsetCB", 5, "fun [u0 I u1 u2 I] I", KIVOobjSetCBfromNum},
    /* 200 */ {"_OBJsetCBfromOld", 5, "fun [u0 u1 u1 u2 I] I", KIVOobjSetCBfromOld},
    /* 201 */ {"_OBJsetCBfromOldAll", 5, "fun [u0 u1 u1 u2 I] I", KIVOobjSetCBfromOldAll},
    /* 202 */ {"_envList", 1, "fun [Chn] [[S S I S] r1]", KIVOenvList},
    /* 203 */ {"_envHasFun", 2, "fun [Chn S] [S S I S]", KIVOenvHasFun},
    /* 204 */ {"_envPkgIsLoaded", 2, "fun [Chn S] I", KIVOenvPkgIsLoaded},
    /* 205 */ {"_envListInPkg", 2, "fun [Chn S] [[S S I] r1]", KIVOenvListInPkg},
    /* 206 */ {"_isPrimary", 0, "fun [] I", KIVOisPrimary},
    /* 207 */ {"_errGetLast", 0, "fun [] I", _errGetLast},
    /* 208 */ {"_errGetLastEx", 0, "fun [] [I S I S]", _errGetLastEx},
    /* 209 */ {"_errReset", 0, "fun [] I", _errReset},
};

// The registry does not exist on this platform: every native pops its
// arguments and answers nil.
template <int Argc>
static int winregNil(Mmachine* m)
{
  // Argc has to equal the count in the row that names this instance, since the call itself does
  // not carry it. For four arguments pp rises by 4 and the push takes one word back, so the stack
  // ends three words shorter: one result in place of four arguments. A smaller Argc would leave
  // arguments behind under the result.
  m->pp += Argc;
  // Each instance used in the table below pops at least one word, so this push lands in a slot
  // that was already part of the stack.
  return MMpush(m, NIL);
}

// Keeps the registry names and signatures known to scripts although calls do nothing. The number
// in each template argument repeats the row's argument count and has to change with it. Nil also
// replaces the whole tuple [I S] of _winreg_getvalue: a script gets no tuple with nil fields.
const NativeDefinition kivoWinReg[SC_WINREG_ROWS] = {
    {"_winreg_createkey", 1, "fun [S] I", winregNil<1>},
    {"_winreg_deletekey", 1, "fun [S] I", winregNil<1>},
    {"_winreg_setvalue", 4, "fun [S S I S] I", winregNil<4>},
    {"_winreg_getvalue", 2, "fun [S S] [I S]", winregNil<2>},
    {"_winreg_delvalue", 2, "fun [S S] I", winregNil<2>},
};

// Answers nil for a row of kivoNative, after naming it in the log. One body can serve functions of
// any signature because the name and the argument count are read from the row itself. The row must
// lie inside the table and be that of a function: a row such as "I" carries the mark -3 in place
// of a count, and adding that to pp would grow the stack, not pop it.
int SCpendingNative(Mmachine* m, int row)
{
  const NativeDefinition& d = kivoNative[row];
  MMechostr(2, "(!) %s is not available in this build: nil\n", d.name);
  // With no arguments, as for _channel, pp stays put and the push below needs a fresh word, so it
  // can fail with -1 when memory is exhausted. With one or more, it reuses a popped slot.
  m->pp += d.argc;
  return MMpush(m, NIL);
}

// Tells whether a row of kivoNative holds its own instance of SCpendingRow. Template arguments
// must be constants, while row is known only at run time, so the pack expands into an array with
// one instance per row and row then picks the one to compare. For a table of three rows the array
// would hold SCpendingRow<0>, SCpendingRow<1> and SCpendingRow<2>.
template <size_t... Rows>
static bool pendingAt(int row, std::index_sequence<Rows...>)
{
  // Static, so the array is shared by all calls and not rebuilt for each. Entry i belongs to row i
  // only because the sequence passed in counts up from 0 without gaps.
  static const NativeFunction stands[] = {SCpendingRow<static_cast<int>(Rows)>...};
  // The range tests must come first: for -1 or SC_SYSTEM_ROWS the && stops there and neither array
  // is read outside its bounds. A type row has a null function, which equals no instance's
  // address, so it answers false. Only the instance with the row's own number counts, so a pending
  // row that moves in the table needs its number changed too.
  return row >= 0 && row < SC_SYSTEM_ROWS && kivoNative[row].function == stands[row];
}

// The sequence runs from 0 to SC_SYSTEM_ROWS - 1, so the array in pendingAt follows the size of
// the table without an edit here.
bool SCisPendingRow(int row) { return pendingAt(row, std::make_index_sequence<SC_SYSTEM_ROWS>()); }

// Registers the whole of kivoNative as one package and returns PKhardpak2's result unchanged. The
// tick-count seam is filled first, so the pack cache has its clock before a script can reach it
// through these natives.
int KIVOloadSYS(Mmachine* m)
{
  // The pack cache names its text packages with the tick count.
  SPseams.tickcount = SCtickcountSeam;
  // The count passed is the declared size of the array, not a count of its initializers. With
  // fewer initializers than SC_SYSTEM_ROWS the language fills the rest with zeroed rows, whose
  // name is null; with more, the table does not compile. Adding or removing a row therefore means
  // changing that constant too.
  return PKhardpak2(m, "kivosys.pkg", SC_SYSTEM_ROWS, kivoNative);
}

int KIVOloadWinReg(Mmachine* m) { return PKhardpak2(m, "kivo_winreg.pkg", SC_WINREG_ROWS, kivoWinReg); }

// Pushes n nils, or returns -1 at the first push that fails. Words already pushed stay on the
// stack, so it suits callers that give up altogether on failure, as SCinit does.
static int pushNils(Mmachine* m, int n)
{
  for (int i = 0; i < n; i++)
    if (MMpush(m, NIL) < 0) return -1;
  return 0;
}

// Starts machine m on a new tape and returns 0 when it is ready. Otherwise it returns -1 when the
// tape or a global slot could not be made, or the code of the package hook or of DBGInit. A
// failure does not undo the steps already taken; a later call starts over, so state that may be
// left from an earlier one, such as gcLock and Cachepack, is set again here.
int SCinit(Mmachine* m, int32_t words)
{
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // The product is made in 64 bits, since seconds times 1000 soon outgrow 32, and then cut to its
  // low 32 bits through an unsigned type. For 3,000,000 seconds the count is 3,000,000,000, which
  // fits the unsigned word but is stored as -1,294,967,296; at 5,000,000 seconds it has wrapped to
  // 705,032,704.
  _globalTickcount = static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000));
  MMechostr(0, "Log and console display mask : 0x%x\n", MaskEcho);
  MMechostr(8, "Virtual Machine initialization\n");
  // Comes before every other step that uses m: the pushes and the packages need the tape made
  // here. Any failure code becomes -1.
  if (MMinimachine(m, words) != 0) return -1;
  m->gcLock = 0;  // a start that failed before may have left it set
  OBJinit();
  // The first three globals. Slots are told apart by position alone, so these pushes, the words
  // left by package loading and the five nils further down must keep their order and number.
  if (pushNils(m, 3) < 0) return -1;

  MMechostr(8, "Looking for Kivo Partitions\n");
  // Cleared before the scan, so that a second start does not carry over the pointer of an earlier
  // one.
  Cachepack = nullptr;
  SPinitpack();
  MMechostr(8, "Kivo Partitions scan complete\n");
  SClocalIPnumber = 0;
  MMechostr(8, "\n> Loading Kivo system packages\n\n");

  // The lock covers the whole run of the hook and is released only after success. The error return
  // leaves it at 1, which the reset near the top of this function undoes at the next start.
  m->gcLock = 1;
  // A missing hook counts as success. The hook's own code is passed on as it came, unlike that of
  // MMinimachine.
  if (int code = SCsyspackages ? SCsyspackages(m) : 0; code != 0) return code;
  m->gcLock = 0;
  MMechostr(8, "\n\nKivo system packages loaded = %d\n\n\n", indexHard);
  MMechostr(8, "------------------------------------\n\n");

  // The words pushed since the tape was made become the ten global slots.
  if (pushNils(m, 5) < 0) return -1;
  // Taken only after the last global is pushed. Pushing lowers pp, so the globals lie above this
  // mark and the working words go below it; taken earlier, it would count the last five nils as
  // working stack.
  m->stackBottom = m->pp;
  // Runs last, on a machine whose globals and stack mark are in place, and its result becomes that
  // of the whole start.
  return DBGInit(m);
}
