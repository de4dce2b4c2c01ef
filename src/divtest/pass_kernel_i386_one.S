// The test loop's passes on the x87, for 32-bit x86 with the original Pentium's instructions
// only (no fcomi, no cmov): the same six steps as runPass (test_loop.h), each after its break
// check, run pass after pass until one of them has to leave. See pass_kernel.h for the contract.
//
// The pass count's low word is an integer in %ecx, stored into the record every pass; the
// driver keeps a stretch from carrying into the high word. In the exact kernels the refresh
// counter is the count plus the frame's refresh base (less one between steps 1 and 4): nothing
// of it is done in a pass, and every exit stores it into the record as a single. In the others
// the x87 holds it, st(0), with its step, st(1), and the redraw threshold, st(2), below it; a
// pass adds, stores and reads it back, and every exit drops the three. Redirected input is taken
// the same way: a pass's poll takes the next byte by counting it, and the exits store the next
// byte's address (the frame's input base plus the count, less one before a poll is done); the
// pass whose poll must read ESC or finds no byte left ends the stretch, and its poll is the C++
// loop's. The stretch leaves at step 5 of the pass whose count is its end.
//
// No fwait: an unmasked exception of one instruction is raised at the next x87 instruction,
// which is always one of these, the exits' own included. A compare's condition codes reach the
// flags through fnstsw and sahf: C3 is ZF, C2 (unordered) PF, C0 CF; fnstsw does not wait, so
// an unordered result is tested for as well.
//
// One x87 pass kernel for 32-bit x86, included by pass_kernel.S once for each kind: named
// KERNEL_NAME; KERNEL_EXACT 1 counts the refresh counter with the pass count, 0 on the x87 from
// its stores read back; KERNEL_INPUT 0 polls the keyboard buffer (its write and read positions:
// a key waits when they differ), 1 redirected input.

#define L(label) KERNEL_CAT(KERNEL_CAT(.L, label), KERNEL_CAT(_, KERNEL_NAME))

	.globl KERNEL_NAME
	.hidden KERNEL_NAME
	.type KERNEL_NAME, @function
	.p2align 4
KERNEL_NAME:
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
	movl COUNTER_ITERATION_COUNT(%edi), %ecx
#if !KERNEL_INPUT
	movl FRAME_KEYS_FIRST(%ebp), %edx
	movl FRAME_KEYS_SECOND(%ebp), %eax
	pushl (%eax)                        // the read position, which only poll() moves
	.cfi_adjust_cfa_offset 4
#endif
#if !KERNEL_EXACT
	flds FRAME_REDRAW_THRESHOLD(%ebp)
	flds FRAME_REFRESH_STEP(%ebp)
	flds COUNTER_REFRESH_COUNTER(%edi)
#endif
	// The loop goes back by a jump of its own, as the x86-64 kernel's does.
	.p2align 4
L(pass):
	cmpb $0, (%ebx)
	jne L(break1)
	// 1: iterationCount := iterationCount + 1
	incl %ecx
	movl %ecx, COUNTER_ITERATION_COUNT(%edi)
	cmpb $0, (%ebx)
	jne L(break2)
	// 2: product := (dividend / divisor) * divisor, both read from the record
	fldl OPERAND_DIVIDEND(%esi)
	fdivl OPERAND_DIVISOR(%esi)
	fmull OPERAND_DIVISOR(%esi)
	fstpl COUNTER_PRODUCT(%edi)
	cmpb $0, (%ebx)
	jne L(break3)
	// 3: the product against the dividend, exactly (fcom: a NaN is an invalid operation)
	fldl COUNTER_PRODUCT(%edi)
	fcompl OPERAND_DIVIDEND(%esi)
	fnstsw %ax
	sahf
	jne L(mismatch)
	jp L(mismatch)
	cmpb $0, (%ebx)
	jne L(break4)
	// 4: refreshCounter := refreshCounter + 1, rounded to single as it is stored
#if !KERNEL_EXACT
	fadd %st(1), %st
	fstps COUNTER_REFRESH_COUNTER(%edi)
	flds COUNTER_REFRESH_COUNTER(%edi)
#endif
	cmpb $0, (%ebx)
	jne L(break5)
	// 5: the redraw when the refreshCounter has reached the threshold; the stretch's end
#if !KERNEL_EXACT
	fcom %st(2)
	fnstsw %ax
	fnop                                // raises the compare's invalid operation, if any
	sahf
	jp 1f
	je L(redraw)
1:
#endif
	cmpl FRAME_STRETCH_END(%ebp), %ecx
	je L(stretchEnd)
	cmpb $0, (%ebx)
	jne L(break6)
	// 6: the key poll; ESC ends the loop, anything else is dropped. Redirected input needs
	// nothing here: the pass that reads ESC or finds no byte ends the stretch at step 5.
#if !KERNEL_INPUT
	movl (%edx), %eax
	cmpl (%esp), %eax
	jne L(poll)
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
	movl FRAME_REFRESH_BASE(%ebp), %eax
	addl %ecx, %eax
	cmpl $KERNEL_REDRAW_PASSES, %eax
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
L(mismatch):
	movl $KERNEL_EXIT_MISMATCH, %eax
// The exits: the record's refresh counter and the input's next byte as the pass left them.
L(leaveBeforeRefresh):                  // a pass begun, its refresh counter not yet counted
#if KERNEL_EXACT
	leal -1(%ecx), %edx
	jmp L(storeRefresh)
#endif
L(leaveBeforePoll):                     // a pass begun, its poll not yet done
#if KERNEL_EXACT
	movl %ecx, %edx
L(storeRefresh):                        // %edx the count that the refresh counter runs with
	addl FRAME_REFRESH_BASE(%ebp), %edx
	pushl %edx
	.cfi_adjust_cfa_offset 4
	fildl (%esp)
	fstps COUNTER_REFRESH_COUNTER(%edi)
	popl %edx
	.cfi_adjust_cfa_offset -4
#endif
#if KERNEL_INPUT
	movl FRAME_INPUT_BASE(%ebp), %edx
	leal -1(%edx,%ecx), %edx
	movl FRAME_KEYS_FIRST(%ebp), %ecx
	movl %edx, (%ecx)
#endif
	jmp L(leave)
L(leaveAfterPoll):                      // the passes so far done
#if KERNEL_EXACT
	movl FRAME_REFRESH_BASE(%ebp), %edx
	addl %ecx, %edx
	pushl %edx
	.cfi_adjust_cfa_offset 4
	fildl (%esp)
	fstps COUNTER_REFRESH_COUNTER(%edi)
	popl %edx
	.cfi_adjust_cfa_offset -4
#endif
#if KERNEL_INPUT
	movl FRAME_INPUT_BASE(%ebp), %edx
	addl %ecx, %edx
	movl FRAME_KEYS_FIRST(%ebp), %ecx
	movl %edx, (%ecx)
#endif
L(leave):
#if !KERNEL_EXACT
	fstp %st(0)
	fstp %st(0)
	fstp %st(0)
#endif
#if !KERNEL_INPUT
	addl $4, %esp
	.cfi_adjust_cfa_offset -4
#endif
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
	.size KERNEL_NAME, . - KERNEL_NAME

#undef L
