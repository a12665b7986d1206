#pragma once
// A bottom header that reaches up: the include check must name it.

#include "base/Other.h"
#include "engine/High.h"
