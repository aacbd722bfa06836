#include <gtest/gtest.h>
#include "platform/d3dx.h"
