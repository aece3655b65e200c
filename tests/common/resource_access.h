// The program's resource table as a reference, for tests that read and set
// its resources: the accessor is the registry's own.
#pragma once

#include "registry/resource_table.h"
