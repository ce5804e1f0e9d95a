// The icon both dialog programs carry as pointer 1 of their resources.
#pragma once

#include "platform/pm/pointer.h"

#define ID_KITICON 1

extern const POINTERRESOURCE VxkitIcon;
