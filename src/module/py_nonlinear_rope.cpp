#include "module/registration.hpp"

namespace corvane::py {

int register_nonlinear_rope(PyObject*) { return 0; }

}  // namespace corvane::py
