/*
 * One process-wide value, initialised statically before main starts running.
 */
#include "scene/GameTimeLimit.h"

int32_t GameTimeLimit = 180;
