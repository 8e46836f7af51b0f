#pragma once
// The module's registration groups, run by the execution slot in this order.
// Each returns 0 on success, or -1 with a Python error set.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace corvane::py {

int register_core_formulas(PyObject* module);
int register_anchors(PyObject* module);
int register_sweeps(PyObject* module);
int register_failure_event(PyObject* module);
int register_sim_frame(PyObject* module);
int register_sim_frame_data(PyObject* module);
int register_world(PyObject* module);
int register_pendulum_result(PyObject* module);
int register_rope_systems(PyObject* module);
int register_nonlinear_rope(PyObject* module);
int register_route_friction(PyObject* module);
int register_two_body(PyObject* module);

}  // namespace corvane::py
