#pragma once

/** Marks the definition of one of our own audio callbacks as real-time: in a
    build with RealtimeSanitizer (clang 20 or newer, -fsanitize=realtime) every
    allocation, lock or system call made while it runs is reported. Elsewhere
    it is nothing. The framework's players around the callbacks take a lock by
    design, so only our callbacks carry it, on their definitions.
*/
#if defined(__clang__) && __clang_major__ >= 20
#define OSTRA_NONBLOCKING [[clang::nonblocking]]
#else
#define OSTRA_NONBLOCKING
#endif
