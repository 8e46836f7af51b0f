// Registration groups "failure event", "sim frame", "sim frame data" and
// "pendulum result": the world's result classes, one group each.
#include "module/registration.hpp"
#include "world/py_records.hpp"

namespace corvane::py {

int register_failure_event(PyObject* m) { return add_class<world::FailureEvent>(m); }
int register_sim_frame(PyObject* m) { return add_class<world::SimFrame>(m); }
int register_sim_frame_data(PyObject* m) { return add_class<world::SimFrameData>(m); }
int register_pendulum_result(PyObject* m) { return add_class<world::PendulumResult>(m); }

}  // namespace corvane::py
