// The arithmetic trap: an unmasked floating-point exception (or an integer division fault)
// arrives as SIGFPE; the handler tells which exception it was and reports it.
#pragma once

#include <cstdint>

namespace platform {

// Installs the SIGFPE handler. It calls `onError` with the exceptions that stopped the arithmetic,
// as bits of the x87's status word (0x01 invalid operation, 0x04 division by zero, 0x08 overflow;
// never 0), and the address of the faulting instruction (on the x87, the floating-point
// instruction after the one that raised it). On x86 the exceptions are the unmasked ones of the
// x87 status word saved with the signal, and the pending x87 exceptions are cleared there.
// Another fault counts as the one exception it stands for (an integer division as a division by
// zero). `onError` runs in the signal handler, gets `context` and should not return.
// Only a fault of the calling thread's own arithmetic is reported. A SIGFPE sent by a process
// (kill, sigqueue) or raised on another thread gets the action SIGFPE had before, as any other
// fatal signal does.
void installArithmeticTrap(void (*onError)(void* context, std::uint8_t exceptions,
                                           std::uintptr_t faultAddress),
                           void* context);

// Gives SIGFPE back the action it had before installArithmeticTrap; nothing if none was installed.
void removeArithmeticTrap();

}  // namespace platform
