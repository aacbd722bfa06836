#include "tests/platform_gl/gl_test.h"
