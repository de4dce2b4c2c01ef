// checkedKernelCall(kernel, frame, record): see checked_call.h.
#include "support/divtest/checked_call.h"

#if defined(__x86_64__)

	.text
	.globl checkedKernelCall
	.hidden checkedKernelCall
	.type checkedKernelCall, @function
	.p2align 4
checkedKernelCall:
	.cfi_startproc
	pushq %rbx
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %rbx, 0
	pushq %rbp
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %rbp, 0
	pushq %r12
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %r12, 0
	pushq %r13
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %r13, 0
	pushq %r14
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %r14, 0
	pushq %r15
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %r15, 0
	pushq %rdx                          // the record, kept over the call; the stack aligned
	.cfi_adjust_cfa_offset 8
	movq %rdi, %rax
	movq %rsi, %rdi
	movq CALL_BEFORE + 0(%rdx), %rbx
	movq CALL_BEFORE + 8(%rdx), %rbp
	movq CALL_BEFORE + 16(%rdx), %r12
	movq CALL_BEFORE + 24(%rdx), %r13
	movq CALL_BEFORE + 32(%rdx), %r14
	movq CALL_BEFORE + 40(%rdx), %r15
	call *%rax
	movq (%rsp), %rdx
	movq %rbx, CALL_AFTER + 0(%rdx)
	movq %rbp, CALL_AFTER + 8(%rdx)
	movq %r12, CALL_AFTER + 16(%rdx)
	movq %r13, CALL_AFTER + 24(%rdx)
	movq %r14, CALL_AFTER + 32(%rdx)
	movq %r15, CALL_AFTER + 40(%rdx)
	fnstenv CALL_X87_ENVIRONMENT(%rdx)  // which masks every exception: given back at once
	fldenv CALL_X87_ENVIRONMENT(%rdx)
	popq %rdx
	.cfi_adjust_cfa_offset -8
	popq %r15
	.cfi_adjust_cfa_offset -8
	.cfi_restore %r15
	popq %r14
	.cfi_adjust_cfa_offset -8
	.cfi_restore %r14
	popq %r13
	.cfi_adjust_cfa_offset -8
	.cfi_restore %r13
	popq %r12
	.cfi_adjust_cfa_offset -8
	.cfi_restore %r12
	popq %rbp
	.cfi_adjust_cfa_offset -8
	.cfi_restore %rbp
	popq %rbx
	.cfi_adjust_cfa_offset -8
	.cfi_restore %rbx
	ret
	.cfi_endproc
	.size checkedKernelCall, . - checkedKernelCall

#elif defined(__i386__)

	.text
	.globl checkedKernelCall
	.hidden checkedKernelCall
	.type checkedKernelCall, @function
	.p2align 4
checkedKernelCall:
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
	movl 20(%esp), %eax                 // the kernel
	movl 24(%esp), %ecx                 // the frame
	movl 28(%esp), %edx                 // the record, kept over the call
	subl $4, %esp                       // so that the stack is aligned at the call
	.cfi_adjust_cfa_offset 4
	pushl %edx
	.cfi_adjust_cfa_offset 4
	pushl %ecx
	.cfi_adjust_cfa_offset 4
	movl CALL_BEFORE + 0(%edx), %ebx
	movl CALL_BEFORE + 4(%edx), %esi
	movl CALL_BEFORE + 8(%edx), %edi
	movl CALL_BEFORE + 12(%edx), %ebp
	call *%eax
	movl 4(%esp), %edx
	movl %ebx, CALL_AFTER + 0(%edx)
	movl %esi, CALL_AFTER + 4(%edx)
	movl %edi, CALL_AFTER + 8(%edx)
	movl %ebp, CALL_AFTER + 12(%edx)
	fnstenv CALL_X87_ENVIRONMENT(%edx)  // which masks every exception: given back at once
	fldenv CALL_X87_ENVIRONMENT(%edx)
	addl $12, %esp
	.cfi_adjust_cfa_offset -12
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
	.size checkedKernelCall, . - checkedKernelCall

#endif

	.section .note.GNU-stack, "", @progbits
