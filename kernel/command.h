// The command runner: executes command lines such as received channel
// messages, the channel callbacks ("_connected", "_closed") and the texts of
// the script natives. A line is a function name of the current channel's
// environment followed by one literal per argument: hexadecimal integers,
// double-quoted strings, or nil. There are no expressions.
//
// Lines that cannot be resolved (unknown name, not a function, wrong count
// or literal type) are logged at mask 4 and skipped; only a missing current
// channel (-2), exhausted memory (-1) and errors raised by the called
// function end a run with a code. VM thread only.
#pragma once
#include <string>

struct Mmachine;

class Script {
 public:
  Script(Mmachine* machine, const char* text);
  Script(Mmachine* machine, std::string&& text);
  // A text outside the heap that its caller keeps in place and unchanged
  // until the run ends: read where it lies, not copied.
  struct InPlace {
    const char* text;
  };
  Script(Mmachine* machine, InPlace text);
  // Text that came from a peer may call only receivers: functions whose
  // names begin with "__". Any other name is skipped as an unknown one is,
  // so a peer never reaches the system natives.
  void receivedText(bool on) { receiverOnly_ = on; }
  ~Script() = default;
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // Runs every line. With dropResults a line leaves nothing on the stack;
  // without, each line leaves one value (its result, nil when skipped), but
  // a skipped line also drops what earlier lines of the run left. 0 or the
  // negative code that ended the run.
  int execute(bool dropResults);

 private:
  Mmachine* m_;
  std::string own_;    // the run's own copy: the caller's text may live in the heap
  const char* text_;   // own_'s, or the caller's text in place
  bool receiverOnly_ = false;
};

// Runs a text with results dropped; 0 or the code.
int SCexeccomm(Mmachine* m, const char* text);
// Runs a text received from a peer (receivers only), results dropped.
int SCexecreceived(Mmachine* m, const char* text);
// The same with a text the run takes over.
int SCexecreceived(Mmachine* m, std::string&& text);
// The same with a text run in place (see Script::InPlace).
int SCexecreceivedInPlace(Mmachine* m, const char* text);
