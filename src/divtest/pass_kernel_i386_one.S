// The test loop's passes on the x87, for 32-bit x86 with the original Pentium's instructions
// only (no fcomi, no cmov): the same six steps as runPass (test_loop.h), each after its break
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
//
// One x87 pass kernel for 32-bit x86, included by pass_kernel.S once for each kind: named
// KERNEL_NAME; KERNEL_EXACT 1 goes on from the stored counters as held, 0 from their stores read
// back; KERNEL_INPUT 0 polls the keyboard buffer (its write and read positions: a key waits when
// they differ), 1 redirected input (the addresses of the poll's next byte and of the end of those
// read).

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
	movl FRAME_KEYS_FIRST(%ebp), %ecx
	movl FRAME_KEYS_SECOND(%ebp), %edx
	flds FRAME_REDRAW_THRESHOLD(%ebp)
	flds FRAME_REFRESH_STEP(%ebp)
	fldl FRAME_ITERATION_STEP(%ebp)
	flds COUNTER_REFRESH_COUNTER(%edi)
	fldl COUNTER_ITERATION_COUNT(%edi)
	cmpb $0, (%ebx)
	jne L(break1)
	.p2align 4
L(pass):
	// 1: iterationCount := iterationCount + 1, rounded to double as it is stored
	fadd %st(2), %st
#if KERNEL_EXACT
	fstl COUNTER_ITERATION_COUNT(%edi)
#else
	fstpl COUNTER_ITERATION_COUNT(%edi)
	fldl COUNTER_ITERATION_COUNT(%edi)
#endif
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
	fxch %st(1)
	fadd %st(3), %st
#if KERNEL_EXACT
	fsts COUNTER_REFRESH_COUNTER(%edi)
#else
	fstps COUNTER_REFRESH_COUNTER(%edi)
	flds COUNTER_REFRESH_COUNTER(%edi)
#endif
	cmpb $0, (%ebx)
	jne L(break5)
	// 5: the redraw when the refreshCounter has reached the threshold
	fcom %st(4)
	fnstsw %ax
	fxch %st(1)
	sahf
	jp 1f
	je L(redraw)
1:	cmpb $0, (%ebx)
	jne L(break6)
	// 6: the key poll; ESC ends the loop, anything else is dropped
#if KERNEL_INPUT
	movl (%ecx), %eax
	cmpl (%edx), %eax
	je L(poll)
	incl (%ecx)
	cmpb $27, (%eax)
	je L(cancelled)
#else
	movl (%ecx), %eax
	cmpl (%edx), %eax
	jne L(poll)
#endif
	cmpb $0, (%ebx)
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
L(cancelled):
	movl $KERNEL_EXIT_CANCELLED, %eax
L(leave):
	fstp %st(0)
	fstp %st(0)
	fstp %st(0)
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
	.size KERNEL_NAME, . - KERNEL_NAME

#undef L
