/*
 * Defines the shared lost-link flag, which starts as false.
 */
#include "scene/ResultLinkLost.h"

bool ResultLinkLost = false;
