// The x87 pass kernel of the processor this is built for; nothing elsewhere.
#if defined(__x86_64__)
#include "divtest/pass_kernel_x86_64.S"
#elif defined(__i386__)
#include "divtest/pass_kernel_i386.S"
#endif

	.section .note.GNU-stack, "", @progbits
