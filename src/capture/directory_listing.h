#pragma once
// Lists the working directory a screenful at a time.
void DirectoryListing();
