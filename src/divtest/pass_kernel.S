// The x87 pass kernels of the processor this is built for, four kinds from its one kernel
// source (pass_kernel_*_one.S); nothing on other processors. See pass_kernel.h for the contract.
#if defined(__x86_64__)
#define KERNEL_ONE "divtest/pass_kernel_x86_64_one.S"
#elif defined(__i386__)
#define KERNEL_ONE "divtest/pass_kernel_i386_one.S"
#endif

#ifdef KERNEL_ONE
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
#include KERNEL_ONE
#undef KERNEL_NAME
#undef KERNEL_EXACT
#undef KERNEL_INPUT

#define KERNEL_NAME passKernelExactInput
#define KERNEL_EXACT 1
#define KERNEL_INPUT 1
#include KERNEL_ONE
#undef KERNEL_NAME
#undef KERNEL_EXACT
#undef KERNEL_INPUT

#define KERNEL_NAME passKernelReloadKeys
#define KERNEL_EXACT 0
#define KERNEL_INPUT 0
#include KERNEL_ONE
#undef KERNEL_NAME
#undef KERNEL_EXACT
#undef KERNEL_INPUT

#define KERNEL_NAME passKernelReloadInput
#define KERNEL_EXACT 0
#define KERNEL_INPUT 1
#include KERNEL_ONE
#undef KERNEL_NAME
#undef KERNEL_EXACT
#undef KERNEL_INPUT

	.globl passKernelEnd
	.hidden passKernelEnd
passKernelEnd:
#endif

	.section .note.GNU-stack, "", @progbits
