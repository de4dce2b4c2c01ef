// Where the x87 pass kernel finds what it works on: the offsets of its frame and of the record's
// fields, shared by its assembly and by the C++ that fills the frame (which checks them).
#ifndef QUOTRUN_DIVTEST_PASS_KERNEL_FRAME_H
#define QUOTRUN_DIVTEST_PASS_KERNEL_FRAME_H

#if defined(__x86_64__)
#define KERNEL_POINTER 8
#else
#define KERNEL_POINTER 4
#endif

// The frame: five addresses, the stretch's bounds, then the test's two constants.
#define FRAME_OPERANDS 0                    /* &dividend; the divisor follows it */
#define FRAME_COUNTERS (1 * KERNEL_POINTER) /* &iterationCount; product, refreshCounter follow */
#define FRAME_BREAK_REQUEST (2 * KERNEL_POINTER) /* the break check's one-byte request flag */
#define FRAME_KEYS_FIRST (3 * KERNEL_POINTER)    /* the key poll's source, two addresses */
#define FRAME_KEYS_SECOND (4 * KERNEL_POINTER)
#define FRAME_STRETCH_END (5 * KERNEL_POINTER)  /* the count whose pass leaves at step 5 */
#define FRAME_INPUT_BASE (6 * KERNEL_POINTER)   /* redirected: the next byte less the count */
#define FRAME_REFRESH_BASE (7 * KERNEL_POINTER) /* exact: the refresh counter less the count */
#define FRAME_REFRESH_STEP (8 * KERNEL_POINTER) /* single 1 */
#define FRAME_REDRAW_THRESHOLD (8 * KERNEL_POINTER + 4) /* single 25000 */

// The passes from one redraw to the next, as an integer.
#define KERNEL_REDRAW_PASSES 25000

// The record's fields from the two addresses of the frame.
#define OPERAND_DIVIDEND 0
#define OPERAND_DIVISOR 8
#define COUNTER_ITERATION_COUNT 0
#define COUNTER_PRODUCT 8
#define COUNTER_REFRESH_COUNTER 16

// Why the kernel returned: 1 to 6, a request at the break check of that step of a pass (not yet
// taken; 6 also at the stretch's end when no redraw is due, its check and poll the C++ loop's);
// or one of these.
#define KERNEL_EXIT_REDRAW 7   /* step 5 found the threshold reached: the redraw is due */
#define KERNEL_EXIT_POLL 8     /* step 6 (its check done) must call the key poll itself */
#define KERNEL_EXIT_MISMATCH 9 /* step 3 found the product unequal to the dividend */

#endif
