// Whether a verified update fits what it is about to be applied to, checked
// before it is handed on: for a workstation, the product of the setting
// ProductDirectory (its component and language, and a level no older unless
// going back is asked for).  A Code Server update is left to codepush's own
// checks, and a product without a BUNDLE.LST header has nothing to hold the
// update to.
#pragma once

#include <string>

// True when the update in directory fits; false with the cause in words,
// naming both sides ("the update is for component 5765XY, this product is
// component 5765AB").  An update without a BUNDLE.LST header fits no
// product that has one.
bool FetchedUpdateFits(const std::string& directory, bool forCodeServer, bool allowOlder,
                       std::string& cause);
