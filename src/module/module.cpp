// Placeholder entry; replaced by the full registration.
#include "module/registration.hpp"
