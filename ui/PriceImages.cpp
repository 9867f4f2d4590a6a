/*
 * Defines the picture handles that price drawing shares.
 */
#include "ui/PriceImages.h"

int NumGraph[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int PGraph = -1;
