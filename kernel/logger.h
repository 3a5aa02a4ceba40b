// The package "logger.pkg": log files that scripts keep in the partitions,
// apart from the system log. A log named app writes to app.Mar7 on 7 March
// (placed, and so lower-cased, by the partitions).
#pragma once

struct Mmachine;

int KIVOloadlogger(Mmachine* m);

// Logfile record: [name, mask, time-stamp interval in seconds, time of the
// last time-stamp line in seconds since 1970].
enum { LOG_NAME = 0, LOG_MASK = 1, LOG_INTERVAL = 2, LOG_LAST = 3, LOG_SIZE = 4 };

int LOGopenlog(Mmachine* m);      // fun [S I I] Logfile
int LOGsetlogmask(Mmachine* m);   // fun [Logfile I] Logfile
int LOGgetlogmask(Mmachine* m);   // fun [Logfile] I
int LOGlogsentence(Mmachine* m);  // fun [Logfile S I] I
