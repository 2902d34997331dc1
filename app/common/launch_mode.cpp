/*
 * Defines the process-wide launch word, which is 0 until it is written.
 */
#include "launch_mode.h"

int LaunchMode = 0;
