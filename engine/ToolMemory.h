#pragma once
// The memory a tool takes: its own and that of every process it started,
// read from /proc.

#include <cstdint>

#include <sys/types.h>

// Resident bytes of the process and its descendants together; 0 when the
// process is gone. Children are found through each thread's children list,
// so no walk over every process of the machine is needed.
uint64_t ProcessTreeMemory(pid_t root);
