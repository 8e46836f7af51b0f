#include "module/registration.hpp"

namespace corvane::py {

int register_two_body(PyObject*) { return 0; }

}  // namespace corvane::py
