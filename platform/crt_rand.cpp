#include "platform/crt_rand.h"

#include <cstdint>

static uint32_t state = 1;

int crt_rand() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

void crt_srand(unsigned seed) { state = seed; }

unsigned crt_rand_state() { return state; }
