// Successor hints for the processor cores' threaded dispatch.
//
// An indirect jump that serves many opcodes is predicted poorly; a compare
// with a direct jump to a handler that often comes next is predicted far
// better. A core lists, for a handler x, the handlers that most often follow
// it as `#define AFTER_x (a, b, ...)` (one to four, in order of trial) and
// ends the handler with DISPATCH_AFTER(x, plain, trying): `plain` (its
// ordinary dispatch) when there is no list, else `trying(a, b, ...)`.
//
// The trying dispatch compares the entry of the *active* dispatch table, so
// a requested stop (a table full of the stop handler) matches no hint and is
// still honoured. The empty asm keeps each handler's own indirect jump after
// its hints: without it the compiler shares one jump among all of them.
#pragma once

#define HINTS_CAT_(a, b) a##b
#define HINTS_CAT(a, b) HINTS_CAT_(a, b)
#define HINTS_PROBE_(...) ~, 1
#define HINTS_SECOND_(a, b, ...) b
#define HINTS_SECOND(...) HINTS_SECOND_(__VA_ARGS__)
// 1 when AFTER_label expands to a parenthesised list, else 0.
#define HAS_HINTS(label) HAS_HINTS_(AFTER_##label)
#define HAS_HINTS_(list) HINTS_SECOND(HINTS_PROBE_ list, 0, ~)
#define HINTS_APPLY(macro, list) macro list

#define DISPATCH_AFTER(label, plain, trying) \
    HINTS_CAT(DISPATCH_AFTER_, HAS_HINTS(label))(label, plain, trying)
#define DISPATCH_AFTER_0(label, plain, trying) plain
#define DISPATCH_AFTER_1(label, plain, trying) HINTS_APPLY(trying, AFTER_##label)

#define TRY_1(a) if (t_ == &&a) goto a;
#define TRY_2(a, b) TRY_1(a) TRY_1(b)
#define TRY_3(a, b, c) TRY_1(a) TRY_2(b, c)
#define TRY_4(a, b, c, d) TRY_1(a) TRY_3(b, c, d)
#define COUNT_HINTS_(a, b, c, d, n, ...) n
#define TRY_EACH(...) HINTS_CAT(TRY_, COUNT_HINTS_(__VA_ARGS__, 4, 3, 2, 1, ~))(__VA_ARGS__)

// Jumps to `entry` (a handler address from the active table), directly when
// it is one of the hinted handlers.
#define JUMP_TRYING(entry, ...)   \
    do {                          \
        void* t_ = (entry);       \
        TRY_EACH(__VA_ARGS__)     \
        asm volatile("");         \
        goto *t_;                 \
    } while (0)
