#pragma once
// An engine header that reaches down, as it may.

#include "base/Low.h"
