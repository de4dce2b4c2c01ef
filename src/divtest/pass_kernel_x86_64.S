// The test loop's passes on the x87, for x86-64: the same six steps as runPass (main_program.h),
// each after its break check, run pass after pass until one of them has to leave. See
// pass_kernel.h for the contract.
//
// Between passes the x87 holds the two counters, st(0) the iterationCount and st(1) the
// refreshCounter, and each is always equal to its value in the record: a pass stores both, and
// in the exact kernels (a stretch whose stores keep the counters as they are) it goes on from
// the register, in the others from the value read back. So every exit simply drops them.
//
// No fwait: an unmasked exception of one instruction is raised at the next x87 instruction,
// which is always one of these, the exits' pops included.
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
	.p2align 5
\name:
	.cfi_startproc
	pushq %rbx
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %rbx, 0
	movq FRAME_BREAK_REQUEST(%rdi), %rbx
	movq FRAME_OPERANDS(%rdi), %rsi
	movq FRAME_COUNTERS(%rdi), %rdx
	movq FRAME_KEYS_FIRST(%rdi), %r8
	movq FRAME_KEYS_SECOND(%rdi), %r9
.if \input
	movq (%r8), %r10                    // the next byte, held; stored back on every poll
	movq (%r9), %r11                    // the end, which only the poll itself moves
.endif
	flds COUNTER_REFRESH_COUNTER(%rdx)
	fldl COUNTER_ITERATION_COUNT(%rdx)
	cmpb $0, (%rbx)
	jne .Lbreak1\@
	.p2align 4
.Lpass\@:
	// 1: iterationCount := iterationCount + 1, rounded to double as it is stored
	faddl FRAME_ITERATION_STEP(%rdi)
.if \exact
	fstl COUNTER_ITERATION_COUNT(%rdx)
.else
	fstpl COUNTER_ITERATION_COUNT(%rdx)
	fldl COUNTER_ITERATION_COUNT(%rdx)
.endif
	cmpb $0, (%rbx)
	jne .Lbreak2\@
	// 2: product := (dividend / divisor) * divisor, both read from the record
	fldl OPERAND_DIVIDEND(%rsi)
	fdivl OPERAND_DIVISOR(%rsi)
	fmull OPERAND_DIVISOR(%rsi)
	fstpl COUNTER_PRODUCT(%rdx)
	cmpb $0, (%rbx)
	jne .Lbreak3\@
	// 3: the product against the dividend, exactly (a NaN is an invalid operation)
	fldl OPERAND_DIVIDEND(%rsi)
	fldl COUNTER_PRODUCT(%rdx)
	fcomip %st(1), %st
	fstp %st(0)
	jne .Lmismatch\@
	jp .Lmismatch\@
	cmpb $0, (%rbx)
	jne .Lbreak4\@
	// 4: refreshCounter := refreshCounter + 1, rounded to single as it is stored
	fxch %st(1)
	fadds FRAME_REFRESH_STEP(%rdi)
.if \exact
	fsts COUNTER_REFRESH_COUNTER(%rdx)
.else
	fstps COUNTER_REFRESH_COUNTER(%rdx)
	flds COUNTER_REFRESH_COUNTER(%rdx)
.endif
	fxch %st(1)
	cmpb $0, (%rbx)
	jne .Lbreak5\@
	// 5: the redraw when the refreshCounter has reached the threshold
	flds FRAME_REDRAW_THRESHOLD(%rdi)
	fcomip %st(2), %st
	jp 1f
	je .Lredraw\@
1:	cmpb $0, (%rbx)
	jne .Lbreak6\@
	// 6: the key poll; ESC ends the loop, anything else is dropped
.if \input
	cmpq %r11, %r10
	je .Lpoll\@
	movzbl (%r10), %eax
	incq %r10
	movq %r10, (%r8)
	cmpb $27, %al
	je .Lcancelled\@
.else
	movl (%r8), %eax
	cmpl (%r9), %eax
	jne .Lpoll\@
.endif
	cmpb $0, (%rbx)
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
	popq %rbx
	.cfi_adjust_cfa_offset -8
	.cfi_restore %rbx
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
