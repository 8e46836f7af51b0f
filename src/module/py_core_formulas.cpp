#include "module/registration.hpp"

namespace corvane::py {

int register_core_formulas(PyObject*) { return 0; }

}  // namespace corvane::py
