#pragma once

// The component as a host reaches it: through its exported class factory.

#include "com/comptr.h"
#include "module/clsdll.h"

namespace component {

// A new ClsDll from DllGetClassObject and the factory's CreateInstance; null when
// either fails.
ComPtr<_ClsDll> newClsDll();

} // namespace component
