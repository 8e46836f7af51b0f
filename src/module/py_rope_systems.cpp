#include "module/registration.hpp"

namespace corvane::py {

int register_rope_systems(PyObject*) { return 0; }

}  // namespace corvane::py
