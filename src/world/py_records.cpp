// Registration of the world's result classes (groups 4, 5, 6 and 8).
#include "module/registration.hpp"
#include "world/py_records.hpp"

namespace corvane::py {

int register_failure_event(PyObject* m) { return add_class<world::FailureEvent>(m); }
int register_sim_frame(PyObject* m) { return add_class<world::SimFrame>(m); }
int register_sim_frame_data(PyObject* m) { return add_class<world::SimFrameData>(m); }
int register_pendulum_result(PyObject* m) { return add_class<world::PendulumResult>(m); }

}  // namespace corvane::py
