/*
 * Glue between the Python C API and the native code: it raises Python errors, including a
 * BaseException-derived panic type for C++ exceptions, and parses positional and keyword arguments
 * against a Signature. It also converts Python objects to C++ scalars, strings and sequences, and
 * registers names, functions and heap types on a module. Converters return false with a Python
 * error pending, which callers can reword through prefix_argument_error or append_to_error.
 * raise_current_exception must run inside a catch handler and turns the active C++ exception into
 * a Python error, so that no exception crosses into the interpreter.
 */
#include "module/binding.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

namespace corvane::py {

namespace {

// Keeps the cause chain of a pending error. 3.11 lacks the single-object
// raised-exception API, so go through fetch/normalize.
PyObject* fetch_normalized() {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    // With no error pending there is nothing to return.
    if (!type) return nullptr;
    PyErr_NormalizeException(&type, &value, &tb);
    // The traceback is attached to the value so dropping tb below loses nothing; the caller owns
    // the returned reference.
    if (tb && value) PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return value;
}

// E.g. 1 picks "was" and 2 picks "were".
const char* display_kind(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// Falls back to tp_name when the qualified name cannot be read, clearing that error so the
// caller's own message is the one raised.
std::string type_qualname(PyObject* obj) {
    PyObject* q = PyType_GetQualName(Py_TYPE(obj));
    if (!q) {
        PyErr_Clear();
        return Py_TYPE(obj)->tp_name;
    }
    const char* s = PyUnicode_AsUTF8(q);
    std::string out = s ? s : Py_TYPE(obj)->tp_name;
    if (!s) PyErr_Clear();
    Py_DECREF(q);
    return out;
}

}  // namespace

// Built once and cached; if creation fails, the pointer stays null, the creation error stays
// pending, and the next call tries again.
PyObject* panic_exception_type() {
    static PyObject* type = nullptr;
    if (!type) {
        type = PyErr_NewExceptionWithDoc(
            "corvane_runtime.PanicException",
            "Raised when the native code called from Python fails.\n\n"
            "Like SystemExit, this exception is derived from BaseException so that it\n"
            "will typically propagate all the way through the stack and cause the\n"
            "Python interpreter to exit.",
            PyExc_BaseException, nullptr);
    }
    return type;
}

void raise_panic(const char* message) {
    PyObject* type = panic_exception_type();
    // Nothing is raised over the pending error, so the caller still sees a Python error.
    if (!type) return;  // the type build's own error stays pending
    PyObject* msg = PyUnicode_FromString(message);
    if (!msg) return;
    PyErr_SetObject(type, msg);
    Py_DECREF(msg);
}

// Always returns nullptr so a function can end with `return raise(...)`; if the message object
// cannot be made, that failure's error is the one left pending.
PyObject* raise(PyObject* kind, const std::string& message) {
    PyObject* msg = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (msg) {
        PyErr_SetObject(kind, msg);
        Py_DECREF(msg);
    }
    return nullptr;
}

PyObject* type_mismatch(PyObject* obj, const char* expected) {
    // E.g. an int passed where 'str' is expected reads "'int' object is not an instance of 'str'";
    // None gets its own wording.
    if (obj == Py_None) return raise(PyExc_TypeError, std::string("'None' is not an instance of '") + expected + "'");
    std::string msg(1, '\'');
    msg.append(type_qualname(obj)).append("' object is not an instance of '").append(expected).append("'");
    return raise(PyExc_TypeError, msg);
}

bool thread_has_interpreter() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    // This is the public getter for the calling thread's state, which returns null instead of
    // failing.
    return PyThreadState_GetUnchecked() != nullptr;
#elif PY_VERSION_HEX >= 0x030C0000
    return _PyThreadState_UncheckedGet() != nullptr;
#else
    // Until 3.12 the current thread state is the lock holder's, whichever
    // thread that is: this thread has the interpreter when that is its own.
    PyThreadState* own = PyGILState_GetThisThreadState();
    return own != nullptr && own == _PyThreadState_UncheckedGet();
#endif
}

// The steady clock's epoch is arbitrary, so only differences between two readings mean anything.
std::int64_t monotonic_ns() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void raise_integral_overflow() {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
}

// Must be called from inside a catch block, since the bare throw rethrows the active exception.
void raise_current_exception() {
    try {
        try {
            throw;
        } catch (const InternalFailure& e) {
            raise_panic(e.what());
        } catch (const std::bad_alloc&) {
            // bad_alloc is tested before std::exception, which it derives from, so it becomes
            // MemoryError rather than a panic.
            PyErr_NoMemory();
        } catch (const std::exception& e) {
            raise_panic(e.what());
        } catch (...) {
            raise_panic("native code panicked without a message");
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Anything thrown while building the Python error ends the process.
        fatal_abort("uncaught panic at ffi boundary");
    }
}

// ---------------------------------------------------------------------------

std::string Signature::display_name() const {
    // Gives "Cls.name()" for methods and "name()" otherwise; every argument error message starts
    // with it.
    std::string out;
    if (class_name) {
        out += class_name;
        out += '.';
    }
    out += name;
    out += "()";
    return out;
}

bool parse_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** slots) {
    // slots must hold sig.nparams entries, all null on entry, because a non-null slot is read as a
    // duplicate; the stored objects are borrowed.
    const std::size_t given = static_cast<std::size_t>(nargs);
    if (given > sig.nparams) {
        std::string msg = sig.display_name() + " takes ";
        // E.g. 2 required of 3 with 4 given: "f() takes from 2 to 3 positional arguments but 4
        // were given".
        if (sig.required < sig.nparams)
            msg += "from " + std::to_string(sig.required) + " to " + std::to_string(sig.nparams);
        else
            msg += std::to_string(sig.nparams);
        msg += " positional arguments but " + std::to_string(given) + " " + display_kind(given, "was", "were") +
               " given";
        raise(PyExc_TypeError, msg);
        return false;
    }
    for (std::size_t i = 0; i < given; ++i) slots[i] = args[i];
    if (kwnames) {
        Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            // Compared as text, never encoded: a name that no codec can
            // encode (a lone surrogate) is still just an unknown keyword.
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            std::size_t idx = sig.nparams;
            for (std::size_t i = 0; i < sig.nparams; ++i) {
                if (PyUnicode_CompareWithASCIIString(key, sig.params[i]) == 0) {
                    idx = i;
                    break;
                }
            }
            if (idx == sig.nparams) {
                PyObject* msg = PyUnicode_FromFormat("%s got an unexpected keyword argument '%U'",
                                                     sig.display_name().c_str(), key);
                if (msg) {
                    PyErr_SetObject(PyExc_TypeError, msg);
                    Py_DECREF(msg);
                }
                return false;
            }
            // A keyword naming a slot already filled, positionally or by an earlier keyword, is
            // rejected.
            if (slots[idx]) {
                raise(PyExc_TypeError,
                      sig.display_name() + " got multiple values for argument '" + sig.params[idx] + "'");
                return false;
            }
            // Keyword values follow the positional ones in args, in the order of kwnames.
            slots[idx] = args[nargs + k];
        }
    }
    std::vector<const char*> missing;
    // Only the first sig.required slots are checked, so required parameters must come before
    // optional ones.
    for (std::size_t i = 0; i < sig.required; ++i)
        if (!slots[i]) missing.push_back(sig.params[i]);
    if (!missing.empty()) {
        std::string msg = sig.display_name() + " missing " + std::to_string(missing.size()) + " required positional " +
                          display_kind(missing.size(), "argument", "arguments") + ": ";
        // Joins two names as "'a' and 'b'" and three as "'a', 'b', and 'c'".
        for (std::size_t i = 0; i < missing.size(); ++i) {
            if (i > 0) {
                if (missing.size() == 2)
                    msg += " and ";
                else if (i + 1 == missing.size())
                    msg += ", and ";
                else
                    msg += ", ";
            }
            msg += "'";
            msg += missing[i];
            msg += "'";
        }
        raise(PyExc_TypeError, msg);
        return false;
    }
    return true;
}

namespace {

// Replaces a pending error of exactly `kind` by one of the same kind whose
// message is `before`, its own text, then `after`, the original as its
// cause; an error of another kind, or of a subclass, passes unchanged.
void rewrap_pending(PyObject* kind, const std::string& before, const std::string& after) {
    // ExceptionMatches also accepts subclasses, so the exact-type test below is still needed.
    if (!PyErr_Occurred() || !PyErr_ExceptionMatches(kind)) return;
    PyObject* exc = fetch_normalized();
    if (!exc) return;
    if (Py_TYPE(exc) != reinterpret_cast<PyTypeObject*>(kind)) {
        // A subclass is not "exactly" the kind: pass it on.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
        Py_DECREF(exc);
        return;
    }
    // Joined as text objects: the error's own text may hold anything.
    PyObject* text = PyObject_Str(exc);
    // Each step runs only if the previous one succeeded; the first failure leaves its own error
    // pending and the original is dropped below.
    PyObject* head = text ? PyUnicode_FromStringAndSize(before.data(), static_cast<Py_ssize_t>(before.size())) : nullptr;
    PyObject* tail = head ? PyUnicode_FromStringAndSize(after.data(), static_cast<Py_ssize_t>(after.size())) : nullptr;
    PyObject* front = tail ? PyUnicode_Concat(head, text) : nullptr;
    PyObject* msg = front ? PyUnicode_Concat(front, tail) : nullptr;
    Py_XDECREF(text);
    Py_XDECREF(head);
    Py_XDECREF(tail);
    Py_XDECREF(front);
    PyObject* wrapped = msg ? PyObject_CallOneArg(kind, msg) : nullptr;
    Py_XDECREF(msg);
    if (!wrapped) {
        Py_DECREF(exc);
        return;
    }
    // The wrapper now owns exc, so it is not released here.
    PyException_SetCause(wrapped, exc);  // steals exc
    PyErr_SetObject(kind, wrapped);
    Py_DECREF(wrapped);
}

}  // namespace

void prefix_argument_error(const char* param, bool overflow_too) {
    if (!PyErr_Occurred()) return;
    PyObject* kind = PyExc_TypeError;
    // An OverflowError is rewrapped only when overflow_too is set; otherwise it passes unchanged,
    // because it is not a TypeError.
    if (overflow_too && PyErr_ExceptionMatches(PyExc_OverflowError)) kind = PyExc_OverflowError;
    // E.g. "must be real number" becomes "argument 'x': must be real number".
    rewrap_pending(kind, std::string("argument '") + param + "': ", "");
}

void append_to_error(PyObject* kind, const std::string& suffix) { rewrap_pending(kind, "", suffix); }

// ---------------------------------------------------------------------------
// Conversions

bool convert_float(PyObject* obj, double& out) {
    // An exact float is read directly; subclasses go through the general path.
    if (PyFloat_CheckExact(obj)) {
        out = PyFloat_AS_DOUBLE(obj);
        return true;
    }
    // An int gives what float(int) gives, value and errors alike, without
    // the float object the interpreter's conversion would make on the way.
    double v = PyLong_CheckExact(obj) ? PyLong_AsDouble(obj) : PyFloat_AsDouble(obj);
    // -1.0 is both a valid value and the API's error sentinel, so it fails only when an error is
    // pending.
    if (v == -1.0 && PyErr_Occurred()) return false;
    out = v;
    return true;
}

bool convert_u64(PyObject* obj, std::uint64_t& out) {
    // Subclasses of int, bool among them, are read as integers; a negative value raises
    // OverflowError.
    if (PyLong_Check(obj)) {
        unsigned long long v = PyLong_AsUnsignedLongLong(obj);
        if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
        out = v;
        return true;
    }
    // Other objects must provide __index__, so a float is refused with a TypeError.
    PyObject* idx = PyNumber_Index(obj);
    if (!idx) return false;
    unsigned long long v = PyLong_AsUnsignedLongLong(idx);
    Py_DECREF(idx);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = v;
    return true;
}

bool convert_u32(PyObject* obj, std::uint32_t& out) {
    std::uint64_t v = 0;
    if (!convert_u64(obj, v)) return false;
    // E.g. 2**32 raises "out of range integral type conversion attempted".
    if (v > std::numeric_limits<std::uint32_t>::max()) {
        raise_integral_overflow();
        return false;
    }
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool convert_u8(PyObject* obj, std::uint8_t& out) {
    long v = PyLong_AsLong(obj);
    if (v == -1 && PyErr_Occurred()) return false;
    // E.g. 256 or -1 raises the same overflow error as the wider conversions.
    if (v < 0 || v > 255) {
        raise_integral_overflow();
        return false;
    }
    out = static_cast<std::uint8_t>(v);
    return true;
}

bool convert_bool(PyObject* obj, bool& out) {
    // Only the two singletons pass here; an int such as 1 is refused below.
    if (obj == Py_True || obj == Py_False) {
        out = obj == Py_True;
        return true;
    }
    // numpy's bool scalars are accepted through their own truth slot.
    PyTypeObject* tp = Py_TYPE(obj);
    bool numpy_bool = false;
    if (PyObject* name = PyType_GetName(tp)) {
        const char* n = PyUnicode_AsUTF8(name);
        if (n && (std::strcmp(n, "bool_") == 0 || std::strcmp(n, "bool") == 0)) {
            if (PyObject* mod = PyObject_GetAttrString(reinterpret_cast<PyObject*>(tp), "__module__")) {
                const char* m = PyUnicode_Check(mod) ? PyUnicode_AsUTF8(mod) : nullptr;
                numpy_bool = m && std::strcmp(m, "numpy") == 0;
                Py_DECREF(mod);
            }
        }
        Py_DECREF(name);
    }
    // Errors from the name and module lookups are cleared so that the type mismatch is the error
    // raised.
    PyErr_Clear();
    if (!numpy_bool) {
        type_mismatch(obj, "bool");
        return false;
    }
    inquiry truth = tp->tp_as_number ? tp->tp_as_number->nb_bool : nullptr;
    if (!truth) {
        raise(PyExc_TypeError, "object of type '" + type_qualname(obj) + "' does not define a '__bool__' conversion");
        return false;
    }
    // A negative result means the slot failed and left its own error pending.
    int r = truth(obj);
    if (r < 0) return false;
    out = r != 0;
    return true;
}

bool convert_str(PyObject* obj, std::string& out) {
    if (!PyUnicode_Check(obj)) {
        type_mismatch(obj, "str");
        return false;
    }
    Py_ssize_t len = 0;
    // The explicit length keeps embedded NUL characters; a string that cannot be encoded, such as
    // one with a lone surrogate, fails with the codec's error.
    const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!s) return false;
    out.assign(s, static_cast<std::size_t>(len));
    return true;
}

PyObject* sequence_iterator(PyObject* obj, Py_ssize_t& hint) {
    // A str is refused even though it is a sequence.
    if (PyUnicode_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
        return nullptr;
    }
    if (!PySequence_Check(obj)) {
        type_mismatch(obj, "Sequence");
        return nullptr;
    }
    // The size only sizes a reserve, so an unknown size becomes 0 instead of an error; the caller
    // owns the returned iterator.
    hint = PySequence_Size(obj);
    if (hint < 0) {
        PyErr_Clear();
        hint = 0;
    }
    return PyObject_GetIter(obj);
}

bool check_tuple(PyObject* obj, std::size_t n) {
    if (!PyTuple_Check(obj)) {
        type_mismatch(obj, "tuple");
        return false;
    }
    std::size_t got = static_cast<std::size_t>(PyTuple_GET_SIZE(obj));
    if (got != n) {
        raise(PyExc_ValueError,
              "expected tuple of length " + std::to_string(n) + ", but got tuple of length " + std::to_string(got));
        return false;
    }
    return true;
}

bool check_sequence_length(PyObject* obj, std::size_t n) {
    if (!PySequence_Check(obj)) {
        type_mismatch(obj, "Sequence");
        return false;
    }
    Py_ssize_t got = PySequence_Size(obj);
    // A failed size query returns with its error pending.
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) != n) {
        raise(PyExc_ValueError,
              "expected a sequence of length " + std::to_string(n) + " (got " + std::to_string(got) + ")");
        return false;
    }
    return true;
}

namespace detail {

ArgumentVector::ArgumentVector(PyObject* args, PyObject* kwargs) {
    // Builds the same layout parse_arguments reads: positional values, then the keyword values,
    // with their names in kwnames_.
    nargs_ = args ? PyTuple_GET_SIZE(args) : 0;
    const Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    items_.reserve(static_cast<std::size_t>(nargs_ + nkw));
    for (Py_ssize_t i = 0; i < nargs_; ++i) items_.push_back(PyTuple_GET_ITEM(args, i));
    if (nkw == 0) return;
    kwnames_ = PyTuple_New(nkw);
    if (!kwnames_) {
        // The tuple allocation failed and its error stays pending; the keywords are left out.
        ok_ = false;
        return;
    }
    Py_ssize_t pos = 0, k = 0;
    PyObject *key = nullptr, *value = nullptr;
    // The dict outlives the call, so its values are borrowed like the tuple's items.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
        // The tuple steals a reference, so the borrowed key needs its own.
        Py_INCREF(key);
        PyTuple_SET_ITEM(kwnames_, k++, key);
        items_.push_back(value);
    }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Module registration

int add_name(PyObject* module, const char* name, PyObject* obj) {
    // Adds the name to the module's __all__, creating an empty list when the attribute is missing;
    // any other lookup error, or an __all__ that is not a list, returns -1.
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        all = PyList_New(0);
        if (!all) return -1;
        if (PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_DECREF(all);
            return -1;
        }
    }
    if (!PyList_Check(all)) {
        type_mismatch(all, "list");
        Py_DECREF(all);
        return -1;
    }
    PyObject* pyname = PyUnicode_FromString(name);
    if (!pyname) {
        Py_DECREF(all);
        return -1;
    }
    if (PyList_Append(all, pyname) < 0) {
        Py_DECREF(pyname);
        Py_DECREF(all);
        PyErr_Clear();
        // A failed append goes to fail instead of returning -1.
        fail("could not append __name__ to __all__");
    }
    Py_DECREF(all);
    // SetAttr does not steal obj, so the caller keeps its own reference.
    int rc = PyObject_SetAttr(module, pyname, obj);
    Py_DECREF(pyname);
    return rc;
}

int add_function(PyObject* module, PyMethodDef* def) {
    PyObject* modname = PyObject_GetAttrString(module, "__name__");
    if (!modname) return -1;
    // Binds the definition to the module and records the module's __name__ as the function's
    // module.
    PyObject* fn = PyCFunction_NewEx(def, module, modname);
    Py_DECREF(modname);
    if (!fn) return -1;
    PyObject* fname = PyObject_GetAttrString(fn, "__name__");
    if (!fname) {
        Py_DECREF(fn);
        return -1;
    }
    if (!PyUnicode_Check(fname)) {
        type_mismatch(fname, "str");
        Py_DECREF(fname);
        Py_DECREF(fn);
        return -1;
    }
    const char* n = PyUnicode_AsUTF8(fname);
    // add_name stores its own reference, so the local one is released below.
    int rc = n ? add_name(module, n, fn) : -1;
    Py_DECREF(fname);
    Py_DECREF(fn);
    return rc;
}

// ---------------------------------------------------------------------------
// Type objects

namespace detail {

PyObject* create_type(TypeBuild& build) {
    // A later slot of the same kind replaces an earlier one.
    std::vector<PyType_Slot> slots;
    // E.g. two tp_new entries keep only the later one, in the earlier one's position.
    for (const PyType_Slot& s : build.slots) {
        bool replaced = false;
        for (PyType_Slot& t : slots)
            if (t.slot == s.slot) {
                t = s;
                replaced = true;
            }
        if (!replaced) slots.push_back(s);
    }
    // The zeroed entry ends the getter table.
    build.getset.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
    slots.push_back({Py_tp_doc, const_cast<char*>(build.doc)});
    slots.push_back({Py_tp_getset, build.getset.data()});
    slots.push_back({0, nullptr});
    // The type's name string must outlive the type on older interpreters.
    const char* name = (new std::string(build.full_name))->c_str();
    unsigned flags = Py_TPFLAGS_DEFAULT;
    // Such a type cannot be instantiated from Python.
    if (!build.instantiable) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    // The getter table is referenced by the type for the rest of the process.
    auto* getset = new std::vector<PyGetSetDef>(std::move(build.getset));
    // The getset slot sits just before the terminator; it is repointed because build.getset was
    // moved into the heap copy, and that copy lives for the rest of the process.
    slots[slots.size() - 2].pfunc = getset->data();
    PyType_Spec spec{name, static_cast<int>(build.basicsize), 0, flags, slots.data()};
    return PyType_FromSpec(&spec);
}

namespace {

// Raises RuntimeError "An error occurred while initializing `{what}`" caused by
// the pending error, wrapped once more in "... initializing class {name}".
void raise_class_init_error(const char* class_name, const std::string& what) {
    // Builds the chain outer → first → cause; PyException_SetCause steals each cause, and an
    // unattached one is released.
    PyObject* cause = fetch_normalized();
    raise(PyExc_RuntimeError, "An error occurred while initializing `" + what + "`");
    PyObject* first = fetch_normalized();
    if (first && cause)
        PyException_SetCause(first, cause);
    else
        Py_XDECREF(cause);
    raise(PyExc_RuntimeError, std::string("An error occurred while initializing class ") + class_name);
    PyObject* outer = fetch_normalized();
    if (outer && first)
        PyException_SetCause(outer, first);
    else
        Py_XDECREF(first);
    if (outer) {
        // Restores the outer error so it is pending when this returns.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(outer)), outer);
        Py_DECREF(outer);
    }
}

}  // namespace

int store_class_attribute(PyObject* type, const char* class_name, const char* attr, PyObject* value) {
    // A null value means building it failed with an error pending; a non-null value's reference is
    // consumed on both paths.
    if (!value) {
        raise_class_init_error(class_name, std::string(class_name) + "." + attr);
        return -1;
    }
    int rc = PyObject_SetAttrString(type, attr, value);
    Py_DECREF(value);
    if (rc < 0) {
        raise_class_init_error(class_name, std::string(class_name) + ".__dict__");
        return -1;
    }
    return 0;
}

void type_build_failed(const char* class_name) {
    // Reports the pending error as unraisable, which also clears it, before failing.
    PyErr_WriteUnraisable(nullptr);
    fail(std::string("failed to create type object for `") + class_name + "`");
}

void report_unraisable(PyObject* obj) noexcept { PyErr_WriteUnraisable(obj); }

}  // namespace detail

}  // namespace corvane::py
