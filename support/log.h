// The run's log: one file per run, every line flushed when written.
// Masks 0 and 2 always pass while logging is on; any other mask passes
// only when it shares a bit with MaskEcho.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Size of the buffers of a formatted message and of a written line, in bytes.
constexpr int LOG_LINE_MAX = 65535;

extern int flaglog;          // logging is on
extern FILE* flog;           // the open log file, or null
extern uint32_t MaskEcho;    // optional masks that pass

int MMechostr(int mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
int MMputs(int mask, const char* text);

// Open the log in logfilespath (key `log yes`) and close it (key `log no`).
void LOGopen();
void LOGclose();

// Builds the line MMechostr writes for a formatted message: the time stamp,
// " : " and the message, with a leading line feed unless the message's
// second-to-last character ends a line. Exposed for tests.
int LOGformatLine(char* out, int outSize, const char* stamp, const char* message);

// Formats a message into out as vsnprintf does, cut at outSize - 1
// characters; the conversions most lines use are formatted here, any other
// format by vsnprintf. Exposed for tests.
int LOGformat(char* out, int outSize, const char* format, va_list args);
