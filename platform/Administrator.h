// Whether this process may administer the system's installation.
//
// "Administrator" means root, or the owner of the machine root folder:
// that user owns the registry, the service database and the installed
// programs' data. While the machine root does not exist yet, the owner of
// the nearest existing folder above it counts (the user who may create
// it). Thread-safe.
#pragma once

namespace platform {

bool IsAdministrator();

}  // namespace platform
