#include "module/registration.hpp"

namespace corvane::py {

int register_sweeps(PyObject*) { return 0; }

}  // namespace corvane::py
