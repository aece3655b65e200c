// The program's resource table as a reference, for tests that read and set
// its resources.
#pragma once

#include "registry/resource_table.h"

inline resource_table_t& rt() { return *resource_table; }
