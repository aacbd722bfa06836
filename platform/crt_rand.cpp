#include "platform/crt_rand.h"

#include <cstdint>

static uint32_t state = 1;

constexpr uint32_t MULTIPLIER = 214013u, INCREMENT = 2531011u;

int crt_rand() {
    state = state * MULTIPLIER + INCREMENT;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

void crt_srand(unsigned seed) { state = seed; }

unsigned crt_rand_state() { return state; }

// One step is x -> a x + c (mod 2^32); two steps of (a, c) are one of
// (a a, a c + c). Squaring that step per bit of the count composes any
// number of steps in at most 64 squarings.
void crt_rand_skip(unsigned long long count) {
    uint32_t a = MULTIPLIER, c = INCREMENT;
    for (; count; count >>= 1) {
        if (count & 1) state = state * a + c;
        c = c * a + c;
        a = a * a;
    }
}
