// Everything of the Presentation Manager layer in one include.
#pragma once

#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"
#include "platform/pm/filedlg.h"
#include "platform/pm/help.h"
#include "platform/pm/msgbox.h"
#include "platform/pm/pmdef.h"
#include "platform/pm/pointer.h"
#include "platform/pm/resource.h"
#include "platform/pm/strtable.h"
#include "platform/pm/switchlist.h"
#include "platform/pm/window.h"
#include "platform/pm/winpos.h"
