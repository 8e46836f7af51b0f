// The world's Python class. Its objects are the only ones borrowed exclusively
// (by the methods that change the world); read-outs share the borrow.
#include "module/binding.hpp"
#include "module/registration.hpp"

namespace corvane::py {

namespace world_face {

// The state a world object owns. The fall-simulation world is not part of
// this build yet, so no object of the class can be created.
struct WorldObject {};

PyObject* construct(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError,
                    "PyCorvaneWorld: the fall-simulation world is not available in this build");
    return nullptr;
}

}  // namespace world_face

template <>
struct ClassDef<world_face::WorldObject> {
    static constexpr const char* name = "PyCorvaneWorld";
    static constexpr const char* doc = "PyCorvaneWorld(gravity)\n--\n\n";
    static constexpr auto attributes = std::tuple<>();
    static constexpr auto construct = &world_face::construct;
};

int register_world(PyObject* m) { return add_class<world_face::WorldObject>(m); }

}  // namespace corvane::py
