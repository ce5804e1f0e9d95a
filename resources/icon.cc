/*
 * Wraps the included pixmap's lines and their count as a pointer resource.
 */
#include "resources/icon.h"

#include "resources/vxkit.xpm"

const POINTERRESOURCE VxkitIcon = {
    ID_KITICON,
    vxkit_xpm,
    sizeof vxkit_xpm / sizeof vxkit_xpm[0],
};
