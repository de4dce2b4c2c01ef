// The test loop's passes on the x87, for 32-bit x86 with the original Pentium's instructions
// only (no fcomi, no cmov): the same six steps as runPass (main_program.h), each after its break
// check, run pass after pass until one of them has to leave. See pass_kernel.h for the contract.
//
// Between passes the x87 holds the two counters, st(0) the iterationCount and st(1) the
// refreshCounter, and below them the test's constants, read from the frame once: st(2) the
// iterationCount's step, st(3) the refreshCounter's, st(4) the redraw threshold. Each counter
// is always equal to its value in the record: a pass stores both, and
// in the exact kernels (a stretch whose stores keep the counters as they are) it goes on from
// the register, in the others from the value read back. So every exit simply drops them.
//
// No fwait: an unmasked exception of one instruction is raised at the next x87 instruction,
// which is always one of these, the exits' pops included. A compare's condition codes reach the
// flags through fnstsw and sahf: C3 is ZF, C2 (unordered) PF, C0 CF; fnstsw does not wait, so
// an unordered result is tested for as well.
#include "divtest/pass_kernel_frame.h"

	.text
	.globl passKernelBegin
	.hidden passKernelBegin
passKernelBegin:

#define KERNEL_CAT2(a, b) a##b
#define KERNEL_CAT(a, b) KERNEL_CAT2(a, b)

#define KERNEL_NAME passKernelExactKeys
#define KERNEL_EXACT 1
#define KERNEL_INPUT 0
#include "divtest/pass_kernel_i386_one.S"
#undef KERNEL_NAME
#undef KERNEL_EXACT
#undef KERNEL_INPUT

#define KERNEL_NAME passKernelExactInput
#define KERNEL_EXACT 1
#define KERNEL_INPUT 1
#include "divtest/pass_kernel_i386_one.S"
#undef KERNEL_NAME
#undef KERNEL_EXACT
#undef KERNEL_INPUT

#define KERNEL_NAME passKernelReloadKeys
#define KERNEL_EXACT 0
#define KERNEL_INPUT 0
#include "divtest/pass_kernel_i386_one.S"
#undef KERNEL_NAME
#undef KERNEL_EXACT
#undef KERNEL_INPUT

#define KERNEL_NAME passKernelReloadInput
#define KERNEL_EXACT 0
#define KERNEL_INPUT 1
#include "divtest/pass_kernel_i386_one.S"


	.globl passKernelEnd
	.hidden passKernelEnd
passKernelEnd:
