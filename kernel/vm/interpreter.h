// The bytecode interpreter: runs function values on the machine's stack.
//
// A run starts with the arguments and then the function value pushed (or,
// for kCallTuple, the function and then an argument tuple) and ends when the
// outermost call returns, its one result in place of what was pushed. Runs
// nest: a native called from a run may start another run on the same stack.
//
// Stack indices are those of the machine (tapeEnd[i], i <= -1; larger is
// deeper). A call frame sits at indices bp .. bp + FRAMESIZE - 1:
//   bp + 0  caller's pc      bp + 3  link table of the running function
//   bp + 1  caller's bp      bp + 4  code block of the running function
//   bp + 2  caller's fp      bp + 5  the running function value
//   bp + 6, bp + 7  developer mode: two debug words (nil)
// Local i is the word at fp - i: the arguments first (local 0, the first
// argument, deepest), then the local variables down to the frame. Operands
// grow from bp - 1 toward the heap. fp and bp are 0 outside any call, which
// no stack word can be.
#pragma once
#include <cstdint>

struct Mmachine;

// Runs in progress at once, the outermost included: one more fails at its
// start with "runs nested more than 256 deep" and MERRMEM, leaving the stack
// as it was given. Far beyond what reflexes and command texts nest, far
// below what the VM thread's stack holds.
constexpr int KIVO_RUN_NESTING_MAX = 256;

struct Interpreter {
  Mmachine* m;
  int32_t pc;  // byte offset of the next instruction in the running code block
  int32_t fp;  // stack index of local 0 of the running call
  int32_t bp;  // stack index of the running call's frame

  explicit Interpreter(Mmachine* machine);
  ~Interpreter() {}

  // Runs _exec(op) with this interpreter current, then makes the previous one
  // current again whatever happens. 1 after a normal end, else the run's code.
  int exec(int op);
  // The run itself; op is the first instruction: kCall (8) or kCallTuple (7).
  // 1, the code of a failure (also left in the machine's errorFlag), or -2
  // when the life test failed (errorFlag untouched).
  int _exec(int op);
  // The dispatch loop of _exec; failures leave it as exceptions. One copy
  // per developer mode, so the plain one carries no developer test and
  // its frame size is a constant.
  int loop(int op);
  template <bool Dev>
  int loopIn(int op);

  // Logs "[depth] package#function" (mask 8) for every frame outward.
  void printCallStack() const;
  // bp and fp of the frame `depth` steps outward; see interpreter.cpp.
  static bool getCallStackRegisters(const Interpreter* interpreter, int depth, int32_t* bpOut,
                                    int32_t* fpOut);

  static Interpreter* current;  // the interpreter running now, or null
  static int nesting;           // runs in progress: balanced by exec itself
};

// Runs op on a fresh interpreter; 1 or the run's negative code.
int Minterpreter2(Mmachine* m, int op);
// Minterpreter2(m, kCall): the entry for natives, reflexes and plug-ins.
int Minterpreter(Mmachine* m);

// The VM's state as at process start (the interpreter seam filled), then
// KIVOresetMachine.
void KIVOresetVm();
// The call stack of the current interpreter, or "[]" when none runs.
void printCallStack();

// Seams for services linked in by other layers, one record; each defaults
// to a stand-in, and KIVOresetVm puts the stand-ins back.
struct MinterpreterSeams {
  // The life-socket test, asked every 1,000,000 instructions: 0 while alive.
  int (*testLife)();
  // Non-zero once the process is ending (SIGINT, SIGTERM, a quit event):
  // asked with the life test, which then ends the run as a failed one, and
  // by the compiler before each declaration, which then fails the load.
  int (*quit)();
  // Channel-message builders of kCom (stack: tuple, descriptor) and kComV
  // (stack: name, tuple, descriptor): leave one result, return 0 or a code
  // to raise. The stand-ins leave nil.
  int (*com)(Mmachine* m);
  int (*comV)(Mmachine* m);
};
extern MinterpreterSeams MinterpreterHooks;
inline auto& MinterpreterTestLife = MinterpreterHooks.testLife;
inline auto& MinterpreterQuit = MinterpreterHooks.quit;
inline auto& MinterpreterCom = MinterpreterHooks.com;
inline auto& MinterpreterComV = MinterpreterHooks.comV;
