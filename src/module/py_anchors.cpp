#include "module/registration.hpp"

namespace corvane::py {

int register_anchors(PyObject*) { return 0; }

}  // namespace corvane::py
