// Figures several benchmarks take the same way.
#pragma once

#include <sys/types.h>

#include <vector>

// User plus system CPU time of every thread of a running process so far, in seconds; -1
// when there is no such process (any more).
double ProcessCpuSeconds(pid_t pid);

// The middle value of a non-empty list.
double Median(std::vector<double> values);
