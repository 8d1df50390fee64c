/*
 * Defines the shared viewer state, whose mesh pointer is null until assigned.
 */
#include "viewer/viewer_state.h"

ViewerState viewer;
