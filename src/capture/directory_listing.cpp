// Lists the working directory a screenful at a time.
#include "capture/directory_listing.h"

#include "machine/console.h"

void DirectoryListing() { machine::WriteChar(7); }  // not built yet
