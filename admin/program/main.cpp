// vdq: the administration service. See admin/AdministrationApplication.h.
#include "admin/AdministrationApplication.h"

namespace {

// The one application object, built before the entry runs.
AdministrationApplication theApplication;

}  // namespace

int main(int argc, char** argv) { return theApplication.Main(argc, argv); }
