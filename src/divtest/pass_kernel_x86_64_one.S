// The test loop's passes on the x87, for x86-64: the same six steps as runPass (test_loop.h),
// each after its break check, run pass after pass until one of them has to leave. See
// pass_kernel.h for the contract.
//
// The pass count is an integer in %rcx, stored into the record every pass. In the exact kernels
// the refresh counter is the count plus the frame's refresh base (less one between steps 1 and
// 4): nothing of it is done in a pass, and every exit stores it into the record as a single.
// In the others the x87 holds it, st(0), with its step, st(1), and the redraw threshold, st(2),
// below it; a pass adds, stores and reads it back, and every exit drops the three. Redirected
// input is taken the same way: a pass's poll takes the next byte by counting it, and the exits
// store the next byte's address (the frame's input base plus the count, less one before a poll
// is done); the pass whose poll must read ESC or finds no byte left ends the stretch, and its
// poll is the C++ loop's. The stretch leaves at step 5 of the pass whose count is its end.
//
// No fwait: an unmasked exception of one instruction is raised at the next x87 instruction,
// which is always one of these, the exits' own included. So a compare never branches on an
// unordered result: a NaN is an invalid operation, unmasked in the run's control word, and it
// stops the program at the next x87 instruction, before the jump's target does anything.
//
// One x87 pass kernel for x86-64, included by pass_kernel.S once for each kind: named
// KERNEL_NAME; KERNEL_EXACT 1 counts the refresh counter with the pass count, 0 on the x87 from
// its stores read back; KERNEL_INPUT 0 polls the keyboard buffer (its write and read positions:
// a key waits when they differ), 1 redirected input.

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
	pushq %r12
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %r12, 0
	movq FRAME_BREAK_REQUEST(%rdi), %rbx
	movq FRAME_OPERANDS(%rdi), %rsi
	movq FRAME_COUNTERS(%rdi), %rdx
	movq FRAME_KEYS_FIRST(%rdi), %r8
	movq FRAME_STRETCH_END(%rdi), %r12
	movq COUNTER_ITERATION_COUNT(%rdx), %rcx
	// The product must have the dividend's bits, unless they are a NaN's: then it is never equal
	// to them (a NaN's product is a NaN, never +0), and every pass takes the x87's compare.
	movq OPERAND_DIVIDEND(%rsi), %r11
	leaq (%r11,%r11), %rax              // the sign dropped: above the infinities' is a NaN
	movabsq $0xFFE0000000000000, %r9
	cmpq %r9, %rax
	jbe 1f
	xorl %r11d, %r11d
1:
#if KERNEL_INPUT
	movq FRAME_INPUT_BASE(%rdi), %r10
#else
	movq FRAME_KEYS_SECOND(%rdi), %r9
	movl (%r9), %r9d                    // the read position, which only poll() moves
#endif
#if !KERNEL_EXACT
	flds FRAME_REDRAW_THRESHOLD(%rdi)
	flds FRAME_REFRESH_STEP(%rdi)
	flds COUNTER_REFRESH_COUNTER(%rdx)
#endif
	// The loop goes back by a jump of its own: a taken compare-and-branch on memory is the
	// slower one (make bench). The pass starts a cache line.
	.p2align 6
L(pass):
	cmpb $0, (%rbx)
	jne L(break1)
	// 1: iterationCount := iterationCount + 1
	incq %rcx
	movq %rcx, COUNTER_ITERATION_COUNT(%rdx)
	cmpb $0, (%rbx)
	jne L(break2)
	// 2: product := (dividend / divisor) * divisor, both read from the record
	fldl OPERAND_DIVIDEND(%rsi)
	fdivl OPERAND_DIVISOR(%rsi)
	fmull OPERAND_DIVISOR(%rsi)
	fstpl COUNTER_PRODUCT(%rdx)
	cmpb $0, (%rbx)
	jne L(break3)
	// 3: the product against the dividend, exactly: the same bits are the same value; any other
	// case is the x87's compare.
	cmpq COUNTER_PRODUCT(%rdx), %r11
	jne L(compare)
L(compared):
	cmpb $0, (%rbx)
	jne L(break4)
	// 4: refreshCounter := refreshCounter + 1, rounded to single as it is stored
#if !KERNEL_EXACT
	fadd %st(1), %st
	fstps COUNTER_REFRESH_COUNTER(%rdx)
	flds COUNTER_REFRESH_COUNTER(%rdx)
#endif
	cmpb $0, (%rbx)
	jne L(break5)
	// 5: the redraw when the refreshCounter has reached the threshold; the stretch's end
#if !KERNEL_EXACT
	fcomi %st(2), %st
	fnop                                // raises the compare's invalid operation, if any
	je L(redraw)
#endif
	cmpq %r12, %rcx
	je L(stretchEnd)
	cmpb $0, (%rbx)
	jne L(break6)
	// 6: the key poll; ESC ends the loop, anything else is dropped. Redirected input needs
	// nothing here: the pass that reads ESC or finds no byte ends the stretch at step 5. (Its
	// three nops make the pass a little faster, measured: make bench.)
#if !KERNEL_INPUT
	cmpl (%r8), %r9d
	jne L(poll)
#else
	nop
	nop
	nop
#endif
	jmp L(pass)
L(break1):
	movl $1, %eax
	jmp L(leaveAfterPoll)
L(break2):
	movl $2, %eax
	jmp L(leaveBeforeRefresh)
L(break3):
	movl $3, %eax
	jmp L(leaveBeforeRefresh)
L(break4):
	movl $4, %eax
	jmp L(leaveBeforeRefresh)
L(break5):
	movl $5, %eax
	jmp L(leaveBeforePoll)
L(break6):
	movl $6, %eax
	jmp L(leaveBeforePoll)
#if !KERNEL_EXACT
L(redraw):
	movl $KERNEL_EXIT_REDRAW, %eax
	jmp L(leaveBeforePoll)
#endif
// The pass whose count is the stretch's end: the redraw when the refresh counter has reached the
// threshold, else step 6 in C++.
L(stretchEnd):
#if KERNEL_EXACT
	movq FRAME_REFRESH_BASE(%rdi), %rax
	addq %rcx, %rax
	cmpq $KERNEL_REDRAW_PASSES, %rax
	movl $6, %eax
	jne L(leaveBeforePoll)
	movl $KERNEL_EXIT_REDRAW, %eax
#else
	movl $6, %eax
#endif
	jmp L(leaveBeforePoll)
#if !KERNEL_INPUT
L(poll):
	movl $KERNEL_EXIT_POLL, %eax
	jmp L(leaveBeforePoll)
#endif
// Step 3 when the bits are not the dividend's or are a NaN's: the x87's compare, whose invalid
// operation on a NaN stops the program at the next instruction.
L(compare):
	fldl OPERAND_DIVIDEND(%rsi)
	fldl COUNTER_PRODUCT(%rdx)
	fcomip %st(1), %st
	fstp %st(0)
	je L(compared)
	movl $KERNEL_EXIT_MISMATCH, %eax
// The exits: the record's refresh counter and the input's next byte as the pass left them.
L(leaveBeforeRefresh):                  // a pass begun, its refresh counter not yet counted
#if KERNEL_EXACT
	leaq -1(%rcx), %r9
	jmp L(storeRefresh)
#endif
L(leaveBeforePoll):                     // a pass begun, its poll not yet done
#if KERNEL_EXACT
	movq %rcx, %r9
L(storeRefresh):                        // %r9 the count that the refresh counter runs with
	addq FRAME_REFRESH_BASE(%rdi), %r9
	movq %r9, -8(%rsp)
	fildq -8(%rsp)
	fstps COUNTER_REFRESH_COUNTER(%rdx)
#endif
#if KERNEL_INPUT
	leaq -1(%r10,%rcx), %r9
	movq %r9, (%r8)
#endif
	jmp L(leave)
L(leaveAfterPoll):                      // the passes so far done
#if KERNEL_EXACT
	movq FRAME_REFRESH_BASE(%rdi), %r9
	addq %rcx, %r9
	movq %r9, -8(%rsp)
	fildq -8(%rsp)
	fstps COUNTER_REFRESH_COUNTER(%rdx)
#endif
#if KERNEL_INPUT
	leaq (%r10,%rcx), %r9
	movq %r9, (%r8)
#endif
L(leave):
#if !KERNEL_EXACT
	fstp %st(0)
	fstp %st(0)
	fstp %st(0)
#endif
	popq %r12
	.cfi_adjust_cfa_offset -8
	.cfi_restore %r12
	popq %rbx
	.cfi_adjust_cfa_offset -8
	.cfi_restore %rbx
	ret
	.cfi_endproc
	.size KERNEL_NAME, . - KERNEL_NAME

#undef L
