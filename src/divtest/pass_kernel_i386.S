// The test loop's passes on the x87, for 32-bit x86 with the original Pentium's instructions
// only (no fcomi, no cmov): the same six steps as runPass (main_program.h), each after its break
// check, run pass after pass until one of them has to leave. See pass_kernel.h for the contract.
//
// Between passes the x87 holds the two counters, st(0) the iterationCount and st(1) the
// refreshCounter, and each is always equal to its value in the record: a pass stores both, and
// in the exact kernels (a stretch whose stores keep the counters as they are) it goes on from
// the register, in the others from the value read back. So every exit simply drops them.
//
// No fwait: an unmasked exception of one instruction is raised at the next x87 instruction,
// which is always one of these, the exits' pops included. A compare's condition codes reach the
// flags through fnstsw and sahf: C3 is ZF, C2 (unordered) PF, C0 CF.
#include "divtest/pass_kernel_frame.h"

	.text
	.globl passKernelBegin
	.hidden passKernelBegin
passKernelBegin:

// A kernel: `exact` 1 goes on from the stored counters as held, 0 from their stores read back;
// `input` 0 polls the keyboard buffer (its write and read positions: a key waits when they
// differ), 1 redirected input (the addresses of the poll's next byte and of the end of those
// read).
.macro PASS_KERNEL name, exact, input
	.globl \name
	.hidden \name
	.type \name, @function
	.p2align 4
\name:
	.cfi_startproc
	pushl %ebp
	.cfi_adjust_cfa_offset 4
	.cfi_rel_offset %ebp, 0
	pushl %ebx
	.cfi_adjust_cfa_offset 4
	.cfi_rel_offset %ebx, 0
	pushl %esi
	.cfi_adjust_cfa_offset 4
	.cfi_rel_offset %esi, 0
	pushl %edi
	.cfi_adjust_cfa_offset 4
	.cfi_rel_offset %edi, 0
	movl 20(%esp), %ebp
	movl FRAME_BREAK_REQUEST(%ebp), %ebx
	movl FRAME_OPERANDS(%ebp), %esi
	movl FRAME_COUNTERS(%ebp), %edi
	movl FRAME_KEYS_FIRST(%ebp), %ecx
	movl FRAME_KEYS_SECOND(%ebp), %edx
	flds COUNTER_REFRESH_COUNTER(%edi)
	fldl COUNTER_ITERATION_COUNT(%edi)
	cmpb $0, (%ebx)
	jne .Lbreak1\@
	.p2align 4
.Lpass\@:
	// 1: iterationCount := iterationCount + 1, rounded to double as it is stored
	faddl FRAME_ITERATION_STEP(%ebp)
.if \exact
	fstl COUNTER_ITERATION_COUNT(%edi)
.else
	fstpl COUNTER_ITERATION_COUNT(%edi)
	fldl COUNTER_ITERATION_COUNT(%edi)
.endif
	cmpb $0, (%ebx)
	jne .Lbreak2\@
	// 2: product := (dividend / divisor) * divisor, both read from the record
	fldl OPERAND_DIVIDEND(%esi)
	fdivl OPERAND_DIVISOR(%esi)
	fmull OPERAND_DIVISOR(%esi)
	fstpl COUNTER_PRODUCT(%edi)
	cmpb $0, (%ebx)
	jne .Lbreak3\@
	// 3: the product against the dividend, exactly (fcom: a NaN is an invalid operation)
	fldl COUNTER_PRODUCT(%edi)
	fcompl OPERAND_DIVIDEND(%esi)
	fnstsw %ax
	sahf
	jne .Lmismatch\@
	jp .Lmismatch\@
	cmpb $0, (%ebx)
	jne .Lbreak4\@
	// 4: refreshCounter := refreshCounter + 1, rounded to single as it is stored
	fxch %st(1)
	fadds FRAME_REFRESH_STEP(%ebp)
.if \exact
	fsts COUNTER_REFRESH_COUNTER(%edi)
.else
	fstps COUNTER_REFRESH_COUNTER(%edi)
	flds COUNTER_REFRESH_COUNTER(%edi)
.endif
	cmpb $0, (%ebx)
	jne .Lbreak5\@
	// 5: the redraw when the refreshCounter has reached the threshold
	fcoms FRAME_REDRAW_THRESHOLD(%ebp)
	fnstsw %ax
	fxch %st(1)
	sahf
	jp 1f
	je .Lredraw\@
1:	cmpb $0, (%ebx)
	jne .Lbreak6\@
	// 6: the key poll; ESC ends the loop, anything else is dropped
.if \input
	movl (%ecx), %eax
	cmpl (%edx), %eax
	je .Lpoll\@
	incl (%ecx)
	cmpb $27, (%eax)
	je .Lcancelled\@
.else
	movl (%ecx), %eax
	cmpl (%edx), %eax
	jne .Lpoll\@
.endif
	cmpb $0, (%ebx)
	je .Lpass\@
.Lbreak1\@:
	movl $1, %eax
	jmp .Lleave\@
.Lbreak2\@:
	movl $2, %eax
	jmp .Lleave\@
.Lbreak3\@:
	movl $3, %eax
	jmp .Lleave\@
.Lbreak4\@:
	movl $4, %eax
	jmp .Lleave\@
.Lbreak5\@:
	movl $5, %eax
	jmp .Lleave\@
.Lbreak6\@:
	movl $6, %eax
	jmp .Lleave\@
.Lredraw\@:
	movl $KERNEL_EXIT_REDRAW, %eax
	jmp .Lleave\@
.Lpoll\@:
	movl $KERNEL_EXIT_POLL, %eax
	jmp .Lleave\@
.Lmismatch\@:
	movl $KERNEL_EXIT_MISMATCH, %eax
	jmp .Lleave\@
.Lcancelled\@:
	movl $KERNEL_EXIT_CANCELLED, %eax
.Lleave\@:
	fstp %st(0)
	fstp %st(0)
	popl %edi
	.cfi_adjust_cfa_offset -4
	.cfi_restore %edi
	popl %esi
	.cfi_adjust_cfa_offset -4
	.cfi_restore %esi
	popl %ebx
	.cfi_adjust_cfa_offset -4
	.cfi_restore %ebx
	popl %ebp
	.cfi_adjust_cfa_offset -4
	.cfi_restore %ebp
	ret
	.cfi_endproc
	.size \name, . - \name
.endm

PASS_KERNEL passKernelExactKeys, 1, 0
PASS_KERNEL passKernelExactInput, 1, 1
PASS_KERNEL passKernelReloadKeys, 0, 0
PASS_KERNEL passKernelReloadInput, 0, 1

	.globl passKernelEnd
	.hidden passKernelEnd
passKernelEnd:
