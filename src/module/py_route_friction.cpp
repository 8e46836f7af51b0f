#include "module/registration.hpp"

namespace corvane::py {

int register_route_friction(PyObject*) { return 0; }

}  // namespace corvane::py
