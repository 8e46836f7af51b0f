#pragma once
// The module's registration groups, run by the execution slot in this order.
// Each returns 0 on success, or -1 with a Python error set.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace corvane::py {

int register_core_formulas(PyObject* module);     // 1
int register_anchors(PyObject* module);           // 2
int register_sweeps(PyObject* module);            // 3
int register_failure_event(PyObject* module);     // 4
int register_sim_frame(PyObject* module);         // 5
int register_sim_frame_data(PyObject* module);    // 6
int register_world(PyObject* module);             // 7
int register_pendulum_result(PyObject* module);   // 8
int register_rope_systems(PyObject* module);      // 9
int register_nonlinear_rope(PyObject* module);    // 10
int register_route_friction(PyObject* module);    // 11
int register_two_body(PyObject* module);          // 12

}  // namespace corvane::py
