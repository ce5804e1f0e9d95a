// The journal of a change to a product directory: the setup program writes
// it before it changes anything and removes it only when every file of the
// change is in place, so a journal that names an apply or a restore means
// the product's files are in doubt.  Such a product is half-applied: no
// part of the kit may take its level marker (BUNDLE.LST) for its level.
#pragma once

#include <string>

// The journal's name in the product directory, beside the backup store.
#define PRODUCT_JOURNAL_NAME ".vxjournal"
// Its first line; the second names the operation.
#define PRODUCT_JOURNAL_HEADER "VXSETUP JOURNAL 1"
#define PRODUCT_JOURNAL_APPLY "apply"
#define PRODUCT_JOURNAL_RESTORE "restore"
#define PRODUCT_JOURNAL_DELETE "delete"

// True when productDirectory holds a journal of an apply or a restore that
// did not finish, or one that cannot be read (its files are then in doubt
// too).  A delete changes no product file, so its journal does not count.
bool ProductIsHalfApplied(const std::string& productDirectory);
// The same for an open product directory.
bool ProductIsHalfAppliedAt(int productDirectory);
