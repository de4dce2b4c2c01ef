// The test loop's passes on the x87, for x86-64: the same six steps as runPass (test_loop.h),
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
//
// One x87 pass kernel for x86-64, included by pass_kernel.S once for each kind: named
// KERNEL_NAME; KERNEL_EXACT 1 goes on from the stored counters as held, 0 from their stores read
// back; KERNEL_INPUT 0 polls the keyboard buffer (its write and read positions: a key waits when
// they differ), 1 redirected input (the addresses of the poll's next byte and of the end of those
// read).

#define L(label) KERNEL_CAT(KERNEL_CAT(.L, label), KERNEL_CAT(_, KERNEL_NAME))

	.globl KERNEL_NAME
	.hidden KERNEL_NAME
	.type KERNEL_NAME, @function
	.p2align 5
KERNEL_NAME:
	.cfi_startproc
	pushq %rbx
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %rbx, 0
	movq FRAME_BREAK_REQUEST(%rdi), %rbx
	movq FRAME_OPERANDS(%rdi), %rsi
	movq FRAME_COUNTERS(%rdi), %rdx
	movq FRAME_KEYS_FIRST(%rdi), %r8
	movq FRAME_KEYS_SECOND(%rdi), %r9
#if KERNEL_INPUT
	movq (%r8), %r10                    // the next byte, held; stored back on every poll
	movq (%r9), %r11                    // the end, which only poll() moves
#else
	movl (%r9), %r9d                    // the read position, which only poll() moves
#endif
	movabsq $0xFFE0000000000000, %rcx   // an infinity's bits, shifted left by one
	flds FRAME_REDRAW_THRESHOLD(%rdi)
	flds FRAME_REFRESH_STEP(%rdi)
	fldl FRAME_ITERATION_STEP(%rdi)
	flds COUNTER_REFRESH_COUNTER(%rdx)
	fldl COUNTER_ITERATION_COUNT(%rdx)
	movl FRAME_REDRAW_THRESHOLD(%rdi), %edi  // the threshold's bits
	cmpb $0, (%rbx)
	jne L(break1)
	.p2align 4
L(pass):
	// 1: iterationCount := iterationCount + 1, rounded to double as it is stored
	fadd %st(2), %st
#if KERNEL_EXACT
	fstl COUNTER_ITERATION_COUNT(%rdx)
#else
	fstpl COUNTER_ITERATION_COUNT(%rdx)
	fldl COUNTER_ITERATION_COUNT(%rdx)
#endif
	cmpb $0, (%rbx)
	jne L(break2)
	// 2: product := (dividend / divisor) * divisor, both read from the record
	fldl OPERAND_DIVIDEND(%rsi)
	fdivl OPERAND_DIVISOR(%rsi)
	fmull OPERAND_DIVISOR(%rsi)
	fstpl COUNTER_PRODUCT(%rdx)
	cmpb $0, (%rbx)
	jne L(break3)
	// 3: the product against the dividend, exactly. The same bits are the same value unless
	// they are a NaN's; any other case is the x87's compare.
	movq COUNTER_PRODUCT(%rdx), %rax
	cmpq OPERAND_DIVIDEND(%rsi), %rax
	jne L(compare)
	addq %rax, %rax                     // the sign dropped: above the infinities' is a NaN
	cmpq %rcx, %rax
	ja L(compare)
L(compared):
	cmpb $0, (%rbx)
	jne L(break4)
	// 4: refreshCounter := refreshCounter + 1, rounded to single as it is stored
	fxch %st(1)
	fadd %st(3), %st
#if KERNEL_EXACT
	fsts COUNTER_REFRESH_COUNTER(%rdx)
#else
	fstps COUNTER_REFRESH_COUNTER(%rdx)
	flds COUNTER_REFRESH_COUNTER(%rdx)
#endif
	cmpb $0, (%rbx)
	jne L(break5)
	// 5: the redraw when the refreshCounter has reached the threshold
#if KERNEL_EXACT && !KERNEL_INPUT
	// A whole number below the threshold, stored as it is held: its bits decide. (Beside the
	// poll of redirected input, which stores its position every pass, the x87's compare is the
	// faster one: make bench.)
	fxch %st(1)
	cmpl %edi, COUNTER_REFRESH_COUNTER(%rdx)
	je L(redraw)
#else
	fcomi %st(4), %st
	fxch %st(1)
	je L(redraw)
#endif
	cmpb $0, (%rbx)
	jne L(break6)
	// 6: the key poll; ESC ends the loop, anything else is dropped
#if KERNEL_INPUT
	cmpq %r11, %r10
	je L(poll)
	movzbl (%r10), %eax
	incq %r10
	movq %r10, (%r8)
	cmpb $27, %al
	je L(cancelled)
#else
	cmpl (%r8), %r9d
	jne L(poll)
#endif
	cmpb $0, (%rbx)
	je L(pass)
L(break1):
	movl $1, %eax
	jmp L(leave)
L(break2):
	movl $2, %eax
	jmp L(leave)
L(break3):
	movl $3, %eax
	jmp L(leave)
L(break4):
	movl $4, %eax
	jmp L(leave)
L(break5):
	movl $5, %eax
	jmp L(leave)
L(break6):
	movl $6, %eax
	jmp L(leave)
L(redraw):
	movl $KERNEL_EXIT_REDRAW, %eax
	jmp L(leave)
L(poll):
	movl $KERNEL_EXIT_POLL, %eax
	jmp L(leave)
L(mismatch):
	movl $KERNEL_EXIT_MISMATCH, %eax
	jmp L(leave)
// Step 3 when the bits are not the dividend's or are a NaN's: the x87's compare, whose invalid
// operation on a NaN stops the program at the next instruction.
L(compare):
	fldl OPERAND_DIVIDEND(%rsi)
	fldl COUNTER_PRODUCT(%rdx)
	fcomip %st(1), %st
	fstp %st(0)
	jne L(mismatch)
	jmp L(compared)
L(cancelled):
	movl $KERNEL_EXIT_CANCELLED, %eax
L(leave):
	fstp %st(0)
	fstp %st(0)
	fstp %st(0)
	fstp %st(0)
	fstp %st(0)
	popq %rbx
	.cfi_adjust_cfa_offset -8
	.cfi_restore %rbx
	ret
	.cfi_endproc
	.size KERNEL_NAME, . - KERNEL_NAME

#undef L
