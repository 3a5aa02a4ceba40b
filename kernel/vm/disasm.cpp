/*
 * Turns bytecode into a text listing, one instruction a line with its offset, name and operand.
 * Both entry points end in listing: MMdisasm hands it a plain byte range, while MMdisasmBlock
 * first finds the code block behind a tagged word and gives an empty string when there is none.
 */
#include "kernel/vm/disasm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/machine.h"
#include "kernel/vm/opcodes.h"
#include "kernel/vm/progblock.h"

namespace {

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...)
{
  // Longer output is cut to 63 characters, so text of arbitrary length goes through appendBytes
  // instead.
  char text[64];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  out += text;
}

void appendBytes(std::string& out, const uint8_t* bytes, int32_t count)
{
  out += '"';
  for (int32_t i = 0; i < count; i++) {
    const uint8_t c = bytes[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 32 || c > 126) {
      appendf(out, "\\x%02x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Listing of code[0, length); `padded` stops at a tail of fewer than four
// zero bytes (the padding of a block's last word).
std::string listing(const uint8_t* code, int32_t length, bool padded)
{
  std::string out;
  for (int32_t pc = 0; pc < length;) {
    // A block's size is in whole words, so six bytes of code leave two zeros that would otherwise
    // be listed as instructions. A tail with a nonzero byte is still decoded.
    if (padded && length - pc < 4) {
      bool zeros = true;
      for (int32_t i = pc; i < length; i++) zeros = zeros && code[i] == 0;
      if (zeros) break;
    }
    const int op = code[pc];
    const char* name = opName(op);
    appendf(out, "%4d  ", pc);
    if (!name) {
      appendf(out, "(byte %d)\n", op);
      // An unknown opcode has no known length, so decoding resumes at the very next byte.
      pc++;
      continue;
    }
    const int32_t size = opInstructionSize(code, length, pc);
    out += name;
    // Checked before an operand is read, so a cut-off instruction never causes a read past the
    // end.
    if (size < 0) {
      out += " (truncated)\n";
      break;
    }
    const uint8_t* operand = code + pc + 1;
    switch (opOperandClass(op)) {
      case kOperandByte: appendf(out, " %d", operand[0]); break;
      case kOperandShort: appendf(out, " %d", opReadU16(operand)); break;
      case kOperandInt: appendf(out, " %d", opReadI32(operand)); break;
      case kOperandFloat: appendf(out, " %g", static_cast<double>(OTOF(opReadI32(operand)))); break;
      case kOperandTarget: appendf(out, " ->%d", opReadI32(operand)); break;
      case kOperandBytes:
        out += ' ';
        // The size covers the opcode, a four-byte count and the text: a size of 8 leaves 3 bytes
        // to print.
        appendBytes(out, operand + 4, size - 5);
        break;
      default: break;
    }
    out += '\n';
    pc += size;
  }
  return out;
}

}  // namespace

std::string MMdisasm(const uint8_t* code, int32_t length) { return listing(code, length, false); }

std::string MMdisasmBlock(Mmachine* m, int32_t word)
{
  if (!ISREF(word)) return "";
  int32_t p = OTOP(word);
  if (MMtype(m, p) == MM_VALUES) {
    // The size test comes first, as it guards the slot reads.
    if (MMsize(m, p) <= PROG_CODE || MMstart(m, p)[PROG_LOCALS] == NIL) return "";
    word = MMstart(m, p)[PROG_CODE];
    if (!ISREF(word)) return "";
    p = OTOP(word);
  }
  if (MMtype(m, p) != MM_RAW) return "";
  return listing(reinterpret_cast<const uint8_t*>(MMstart(m, p)), 4 * MMsize(m, p), true);
}
