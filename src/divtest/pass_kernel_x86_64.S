// The test loop's passes on the x87, for x86-64: the same six steps as runPass (main_program.h),
// each after its break check, run pass after pass until one of them has to leave. See
// pass_kernel.h for the contract.
//
// Between passes the x87 holds the two counters, st(0) the iterationCount and st(1) the
// refreshCounter, and below them the test's constants, read from the frame once: st(2) the
// iterationCount's step, st(3) the refreshCounter's, st(4) the redraw threshold. Each counter
// is always equal to its value in the record: a pass stores both, and
// in the exact kernels (a stretch whose stores keep the counters as they are) it goes on from
// the register, in the others from the value read back. So every exit simply drops them.
//
// No fwait: an unmasked exception of one instruction is raised at the next x87 instruction,
// which is always one of these, the exits' pops included. So a compare never branches on an
// unordered result: a NaN is an invalid operation, unmasked in the run's control word, and it
// stops the program at the instruction after the compare, before the jump (which thus needs no
// test of the parity flag; each one saved counts, since the pass's branches are what limits it).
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
#include "divtest/pass_kernel_x86_64_one.S"
#undef KERNEL_NAME
#undef KERNEL_EXACT
#undef KERNEL_INPUT

#define KERNEL_NAME passKernelExactInput
#define KERNEL_EXACT 1
#define KERNEL_INPUT 1
#include "divtest/pass_kernel_x86_64_one.S"
#undef KERNEL_NAME
#undef KERNEL_EXACT
#undef KERNEL_INPUT

#define KERNEL_NAME passKernelReloadKeys
#define KERNEL_EXACT 0
#define KERNEL_INPUT 0
#include "divtest/pass_kernel_x86_64_one.S"
#undef KERNEL_NAME
#undef KERNEL_EXACT
#undef KERNEL_INPUT

#define KERNEL_NAME passKernelReloadInput
#define KERNEL_EXACT 0
#define KERNEL_INPUT 1
#include "divtest/pass_kernel_x86_64_one.S"


	.globl passKernelEnd
	.hidden passKernelEnd
passKernelEnd:
