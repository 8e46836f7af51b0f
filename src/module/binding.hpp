#pragma once
// The Python face's binding layer: guarded entries, argument parsing by
// position and keyword, conversions with the exact errors callers see, and the
// result-class machinery (instance layout, borrow flag, read-only getters, text
// forms, release, type checks, creation). Formulas never see a Python object.
//
// A module function:
//
//   PyObject* py_compute_fall_factor(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
//       static constexpr Signature sig{"compute_fall_factor", {"fall_distance", "rope_out"}};
//       return call(sig, args, nargs, kw, [](double fall_distance, double rope_out) { ... });
//   }
//
// Parameter kinds follow the body's C++ parameter types (FromPython below;
// the body may be a lambda or a plain function);
// results go through ToPython. Optional trailing parameters take their defaults
// from defaults(...). A result class is a plain record with a ClassDef.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "mechanics/formula_result.hpp"
#include "mechanics/sample_list.hpp"
#include "platform/failure.hpp"
#include "platform/text_format.hpp"

namespace corvane::py {

using corvane::format;

// ---------------------------------------------------------------------------
// Errors and the guarded entry

// The exception class of internal failures (derived from BaseException).
PyObject* panic_exception_type();

// Sets PanicException with `message`.
void raise_panic(const char* message);

// Sets the type-mismatch TypeError: "'{}' object is not an instance of '{}'"
// (or "'None' is not an instance of '{}'"). Always returns null.
PyObject* type_mismatch(PyObject* obj, const char* expected);

// Sets OverflowError "out of range integral type conversion attempted".
void raise_integral_overflow();

// Sets `kind` with a message; always returns null.
PyObject* raise(PyObject* kind, const std::string& message);

// Adds `suffix` to the message of a pending error of exactly `kind`, the
// original as its cause, so that a message can go on to say what to change;
// any other error passes unchanged.
void append_to_error(PyObject* kind, const std::string& suffix);

// Handles whatever escaped a body: InternalFailure becomes PanicException,
// std::bad_alloc MemoryError, anything else PanicException with a fixed text.
// A failure while doing so aborts with "uncaught panic at ffi boundary"; the
// interpreter's end of the thread (see `guarded`) passes.
void raise_current_exception();

// Runs `body` (returning a new reference or null with an error set) so that no
// C++ exception reaches the interpreter. The one unwinding let through is the
// interpreter's own end of a thread: a thread that takes the interpreter lock
// back while the interpreter shuts down is ended on the spot (a forced
// unwind). A body meets that when it released the lock, and also when it
// runs Python code (an argument's __float__, a finaliser that an allocation
// starts), which gives the lock up now and then; so no entry is noexcept,
// which would turn that end into an abort.
template <class F>
PyObject* guarded(F&& body) {
    try {
        return body();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        raise_current_exception();
        return nullptr;
    }
}

// Same for bodies that return 0 / -1 (execution slot, registration).
template <class F>
int guarded_status(F&& body) {
    try {
        return body();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        raise_current_exception();
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Long native work

// Whether this thread has its interpreter thread state now. It has none
// inside an AllowThreads scope, nor while the interpreter ends it (see
// `guarded`): a Python object that it owns must then be left alone, as freeing
// it would run the interpreter without its lock. Leaking it is harmless: the
// interpreter is shutting down.
bool thread_has_interpreter() noexcept;

// Releases the interpreter lock for its scope and takes it back on every
// exit, an exception included. Code inside must not touch any Python object:
// other threads run Python meanwhile. Taking the lock back may end the thread
// (see `guarded`): every frame from here out to the interpreter lets that
// unwinding pass.
class AllowThreads {
public:
    AllowThreads() : state_(PyEval_SaveThread()) {}
    ~AllowThreads() noexcept(false) { PyEval_RestoreThread(state_); }
    AllowThreads(const AllowThreads&) = delete;
    AllowThreads& operator=(const AllowThreads&) = delete;

private:
    PyThreadState* state_;
};

// How long a released run goes on before it takes the lock back to run the
// signal handlers: a few milliseconds, longer while taking the lock back
// keeps it waiting (another thread busy in Python holds the lock up to its
// switch interval), so that the waits cost at most a tenth of the run.
inline constexpr std::int64_t kSignalCheckIntervalNs = 5'000'000;
inline constexpr std::int64_t kSignalCheckIntervalMaxNs = 100'000'000;
inline constexpr std::int64_t kSignalCheckWaitShare = 10;

// Nanoseconds of a monotonic clock.
std::int64_t monotonic_ns() noexcept;

enum class RunEnd : std::uint8_t {
    // Every unit ran.
    Completed,
    // A unit returned false.
    Stopped,
    // A signal handler raised (Ctrl-C's KeyboardInterrupt): its exception is
    // set, and the units done stay done.
    Interrupted,
};

// Runs unit(i) for i = 0 .. count - 1 with the interpreter lock released,
// taking it back between two units every few milliseconds to run the signal
// handlers. A unit is never cut short.
template <class Unit>
RunEnd run_released(std::uint64_t count, Unit&& unit) {
    std::uint64_t i = 0;
    std::int64_t interval = kSignalCheckIntervalNs;
    while (i < count) {
        std::int64_t released_until = 0;
        {
            AllowThreads released;
            const std::int64_t deadline = monotonic_ns() + interval;
            do {
                if (!unit(i)) return RunEnd::Stopped;
                ++i;
                released_until = monotonic_ns();
            } while (i < count && released_until < deadline);
        }
        const std::int64_t waited = monotonic_ns() - released_until;
        interval = std::clamp(kSignalCheckWaitShare * waited, kSignalCheckIntervalNs, kSignalCheckIntervalMaxNs);
        if (PyErr_CheckSignals() < 0) return RunEnd::Interrupted;
    }
    return RunEnd::Completed;
}

// ---------------------------------------------------------------------------
// Signatures and argument parsing

struct Signature {
    static constexpr std::size_t kMaxParams = 12;

    const char* name = nullptr;
    std::array<const char*, kMaxParams> params{};
    std::size_t nparams = 0;
    std::size_t required = 0;
    const char* class_name = nullptr;

    constexpr Signature(const char* fn, std::initializer_list<const char*> ps,
                        std::size_t required_count = kMaxParams + 1, const char* cls = nullptr)
        : name(fn), class_name(cls) {
        for (const char* p : ps) params[nparams++] = p;
        required = required_count > nparams ? nparams : required_count;
    }

    std::string display_name() const;
};

// Matches positional and keyword arguments to parameters. On success slots[i]
// holds a borrowed reference for every given parameter and null otherwise.
bool parse_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** slots);

// Turns a pending conversion TypeError, and with `overflow_too` an
// OverflowError, into the same kind with "argument '{}': {}" and the original
// as its cause; other kinds pass unchanged.
void prefix_argument_error(const char* param, bool overflow_too = false);

// ---------------------------------------------------------------------------
// Result classes

template <class R>
struct ClassDef;  // specialised per record type

template <class R, class = void>
struct HasClassDef : std::false_type {};
template <class R>
struct HasClassDef<R, std::void_t<decltype(ClassDef<R>::name)>> : std::true_type {};

template <class R, class M>
struct Attribute {
    const char* name;
    M R::*member;
    const char* doc;
};

template <class R, class M>
constexpr Attribute<R, M> attribute(const char* name, M R::*member, const char* doc = nullptr) {
    return Attribute<R, M>{name, member, doc};
}

// Layout of every result object: header, the record, the borrow flag
// (0 free, n > 0 shared borrows, -1 exclusive).
template <class R>
struct Instance {
    PyObject_HEAD
    R record;
    std::atomic<Py_ssize_t> borrow;
};

// A borrow of one object's flag, released on scope exit. `ok()` tells whether
// it was granted and, when not, sets the conflict's RuntimeError.
template <bool Exclusive>
class Borrow {
public:
    explicit Borrow(std::atomic<Py_ssize_t>& flag) : flag_(&flag) {
        Py_ssize_t cur = Exclusive ? 0 : flag_->load(std::memory_order_relaxed);
        if constexpr (Exclusive) {
            if (!flag_->compare_exchange_strong(cur, -1, std::memory_order_acquire)) flag_ = nullptr;
        } else {
            // Shared borrows stack up; only an exclusive holder (-1) refuses them.
            do {
                if (cur == -1) {
                    flag_ = nullptr;
                    return;
                }
            } while (!flag_->compare_exchange_weak(cur, cur + 1, std::memory_order_acquire));
        }
    }
    ~Borrow() {
        if (!flag_) return;
        if constexpr (Exclusive)
            flag_->store(0, std::memory_order_release);
        else
            flag_->fetch_sub(1, std::memory_order_release);
    }
    bool ok() const {
        if (flag_) return true;
        PyErr_SetString(PyExc_RuntimeError, Exclusive ? "Already borrowed" : "Already mutably borrowed");
        return false;
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

private:
    std::atomic<Py_ssize_t>* flag_;
};

using SharedBorrow = Borrow<false>;
using ExclusiveBorrow = Borrow<true>;

namespace detail {

template <class R, class = void>
struct HasMethods : std::false_type {};
template <class R>
struct HasMethods<R, std::void_t<decltype(ClassDef<R>::methods())>> : std::true_type {};

template <class R, class = void>
struct HasGeneratedSlots : std::false_type {};
template <class R>
struct HasGeneratedSlots<R, std::void_t<decltype(ClassDef<R>::generated_slots(
                                std::declval<std::vector<PyType_Slot>&>()))>> : std::true_type {};

template <class R, class = void>
struct HasClassAttributes : std::false_type {};
template <class R>
struct HasClassAttributes<R, std::void_t<decltype(ClassDef<R>::class_attributes())>> : std::true_type {};

template <class R, class = void>
struct HasText : std::false_type {};
template <class R>
struct HasText<R, std::void_t<decltype(ClassDef<R>::text(std::declval<const R&>()))>> : std::true_type {};

template <class R, class = void>
struct HasConstructor : std::false_type {};
template <class R>
struct HasConstructor<R, std::void_t<decltype(&ClassDef<R>::construct)>> : std::true_type {};

struct TypeBuild {
    std::string full_name;
    const char* doc;
    Py_ssize_t basicsize;
    bool instantiable;
    std::vector<PyType_Slot> slots;
    std::vector<PyGetSetDef> getset;
};

// Creates the type object from the assembled build; null with an error set.
PyObject* create_type(TypeBuild& build);

// Stores the class attributes, wrapping failures as the registration expects.
int store_class_attribute(PyObject* type, const char* class_name, const char* attr, PyObject* value);

// Reports a type-build failure outside registration and stops the call.
[[noreturn]] void type_build_failed(const char* class_name);

}  // namespace detail

template <class R>
PyObject* new_class_object(R&& record);

// The class's type object, built on first use; null with an error set.
template <class R>
PyTypeObject* ensure_type();

// The class's type object; an internal failure when it cannot be built.
template <class R>
PyTypeObject* type_object() {
    PyTypeObject* t = ensure_type<R>();
    if (!t) detail::type_build_failed(ClassDef<R>::name);
    return t;
}

template <class R>
Instance<R>* instance_of(PyObject* obj) {
    return reinterpret_cast<Instance<R>*>(obj);
}

// The object as an instance of R's class, or null with the type mismatch set.
template <class R>
Instance<R>* downcast_class_object(PyObject* obj) {
    if (PyObject_TypeCheck(obj, type_object<R>())) return instance_of<R>(obj);
    type_mismatch(obj, ClassDef<R>::name);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Conversions from Python

template <class T, class = void>
struct FromPython;

bool convert_float(PyObject* obj, double& out);
bool convert_u64(PyObject* obj, std::uint64_t& out);
bool convert_u32(PyObject* obj, std::uint32_t& out);
bool convert_u8(PyObject* obj, std::uint8_t& out);
bool convert_bool(PyObject* obj, bool& out);
bool convert_str(PyObject* obj, std::string& out);
// Checks the sequence kind; on success returns a new iterator and a length hint.
PyObject* sequence_iterator(PyObject* obj, Py_ssize_t& hint);
bool check_tuple(PyObject* obj, std::size_t n);
// A sequence of exactly n items: the type mismatch naming "Sequence", or the
// sequence-length ValueError.
bool check_sequence_length(PyObject* obj, std::size_t n);

template <>
struct FromPython<double> {
    static bool convert(PyObject* o, double& out) {
        if (PyFloat_CheckExact(o)) {
            out = PyFloat_AS_DOUBLE(o);
            return true;
        }
        return convert_float(o, out);
    }
};
template <>
struct FromPython<std::uint64_t> {
    static bool convert(PyObject* o, std::uint64_t& out) { return convert_u64(o, out); }
};
template <>
struct FromPython<std::uint32_t> {
    static bool convert(PyObject* o, std::uint32_t& out) { return convert_u32(o, out); }
};
template <>
struct FromPython<std::uint8_t> {
    static bool convert(PyObject* o, std::uint8_t& out) { return convert_u8(o, out); }
};
template <>
struct FromPython<bool> {
    static bool convert(PyObject* o, bool& out) { return convert_bool(o, out); }
};
template <>
struct FromPython<std::string> {
    static bool convert(PyObject* o, std::string& out) { return convert_str(o, out); }
};

template <class T>
struct FromPython<std::vector<T>> {
    static bool convert(PyObject* o, std::vector<T>& out) {
        Py_ssize_t hint = 0;
        PyObject* it = sequence_iterator(o, hint);
        if (!it) return false;
        out.clear();
        // The reported length is only a hint: never let it size a huge block.
        constexpr Py_ssize_t kMaxReserve = 1 << 16;
        out.reserve(static_cast<std::size_t>(hint < kMaxReserve ? hint : kMaxReserve));
        while (PyObject* item = PyIter_Next(it)) {
            T value{};
            bool ok = FromPython<T>::convert(item, value);
            Py_DECREF(item);
            if (!ok) {
                Py_DECREF(it);
                return false;
            }
            out.push_back(std::move(value));
        }
        Py_DECREF(it);
        return !PyErr_Occurred();
    }
};

// Exactly N items of any sequence (a list, a tuple, an array), each converted
// as T; another length is a ValueError "expected a sequence of length N (got n)".
template <class T, std::size_t N>
struct FromPython<std::array<T, N>> {
    static bool convert(PyObject* o, std::array<T, N>& out) {
        if (!check_sequence_length(o, N)) return false;
        for (std::size_t i = 0; i < N; ++i) {
            PyObject* item = PySequence_GetItem(o, static_cast<Py_ssize_t>(i));
            if (!item) return false;
            bool ok = FromPython<T>::convert(item, out[i]);
            Py_DECREF(item);
            if (!ok) return false;
        }
        return true;
    }
};

template <class... Ts>
struct FromPython<std::tuple<Ts...>> {
    static bool convert(PyObject* o, std::tuple<Ts...>& out) {
        if (!check_tuple(o, sizeof...(Ts))) return false;
        return convert_items(o, out, std::index_sequence_for<Ts...>{});
    }
    template <std::size_t... I>
    static bool convert_items(PyObject* o, std::tuple<Ts...>& out, std::index_sequence<I...>) {
        return (FromPython<Ts>::convert(PyTuple_GET_ITEM(o, I), std::get<I>(out)) && ...);
    }
};

// A class object argument: an instance of the class (or a subclass), whose
// record is copied under a shared borrow.
template <class R>
struct FromPython<R, std::enable_if_t<HasClassDef<R>::value>> {
    static bool convert(PyObject* o, R& out) {
        Instance<R>* inst = downcast_class_object<R>(o);
        if (!inst) return false;
        SharedBorrow borrow(inst->borrow);
        if (!borrow.ok()) return false;
        out = inst->record;
        return true;
    }
};

// ---------------------------------------------------------------------------
// Conversions to Python (new references; null with an error set on failure)

template <class T, class = void>
struct ToPython;

// What a method without a result returns.
template <>
struct ToPython<std::monostate> {
    static PyObject* convert(std::monostate) { Py_RETURN_NONE; }
};
template <>
struct ToPython<double> {
    static PyObject* convert(double v) { return PyFloat_FromDouble(v); }
};
template <>
struct ToPython<bool> {
    static PyObject* convert(bool v) { return PyBool_FromLong(v); }
};
template <>
struct ToPython<std::int32_t> {
    static PyObject* convert(std::int32_t v) { return PyLong_FromLong(v); }
};
template <>
struct ToPython<std::uint32_t> {
    static PyObject* convert(std::uint32_t v) { return PyLong_FromUnsignedLong(v); }
};
template <>
struct ToPython<std::uint64_t> {
    static PyObject* convert(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
};
template <>
struct ToPython<std::string> {
    static PyObject* convert(const std::string& v) {
        return PyUnicode_FromStringAndSize(v.data(), static_cast<Py_ssize_t>(v.size()));
    }
};
template <class A, class B>
struct ToPython<std::pair<A, B>> {
    static PyObject* convert(const std::pair<A, B>& v) {
        PyObject* a = ToPython<A>::convert(v.first);
        if (!a) return nullptr;
        PyObject* b = ToPython<B>::convert(v.second);
        if (!b) {
            Py_DECREF(a);
            return nullptr;
        }
        PyObject* t = PyTuple_New(2);
        if (!t) {
            Py_DECREF(a);
            Py_DECREF(b);
            return nullptr;
        }
        PyTuple_SET_ITEM(t, 0, a);
        PyTuple_SET_ITEM(t, 1, b);
        return t;
    }
};
// A new list holding each element converted; null if any conversion fails.
template <class Range>
PyObject* list_from(const Range& items) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(std::size(items)));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& v : items) {
        PyObject* item = ToPython<std::remove_cvref_t<decltype(v)>>::convert(v);
        if (!item) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i++, item);
    }
    return list;
}

template <class T, std::size_t N>
struct ToPython<std::array<T, N>> {
    static PyObject* convert(const std::array<T, N>& v) { return list_from(v); }
};
template <class T>
struct ToPython<std::vector<T>> {
    static PyObject* convert(const std::vector<T>& v) { return list_from(v); }
};
template <>
struct ToPython<mechanics::SampleList> {
    static PyObject* convert(const mechanics::SampleList& v) { return list_from(v); }
};
// A record becomes a new object of its class (a copy when converted from a
// stored field, so each read gives fresh objects).
template <class R>
struct ToPython<R, std::enable_if_t<HasClassDef<R>::value>> {
    static PyObject* convert(const R& v) { return new_class_object<R>(R(v)); }
    static PyObject* convert(R&& v) { return new_class_object<R>(std::move(v)); }
};
template <class T>
struct ToPython<mechanics::FormulaResult<T>> {
    static PyObject* convert(mechanics::FormulaResult<T>&& r) {
        if (!r.ok()) return raise(PyExc_ValueError, r.error().message);
        return ToPython<T>::convert(std::move(r).value());
    }
};

template <class T>
PyObject* to_python(T&& value) {
    return ToPython<std::remove_cvref_t<T>>::convert(std::forward<T>(value));
}

// ---------------------------------------------------------------------------
// Calling a body with converted arguments

template <class... D>
struct Defaults {
    std::tuple<D...> values;
};

template <class... D>
constexpr Defaults<D...> defaults(D... values) {
    return Defaults<D...>{std::tuple<D...>(values...)};
}

namespace detail {

template <class F>
struct Callable : Callable<decltype(&F::operator())> {};
template <class C, class Ret, class... Args>
struct Callable<Ret (C::*)(Args...) const> {
    using args = std::tuple<std::remove_cvref_t<Args>...>;
};
template <class C, class Ret, class... Args>
struct Callable<Ret (C::*)(Args...)> {
    using args = std::tuple<std::remove_cvref_t<Args>...>;
};
template <class Ret, class... Args>
struct Callable<Ret (*)(Args...)> {
    using args = std::tuple<std::remove_cvref_t<Args>...>;
};

template <std::size_t Skip, class... Ts, std::size_t... I>
std::tuple<std::tuple_element_t<Skip + I, std::tuple<Ts...>>...> tail_impl(std::tuple<Ts...>,
                                                                           std::index_sequence<I...>);
template <std::size_t Skip, class... Ts>
auto tail_of(std::tuple<Ts...> t) -> decltype(tail_impl<Skip>(t, std::make_index_sequence<sizeof...(Ts) - Skip>{}));

// Converts slot I into std::get<I>(values): a missing optional parameter takes
// its default; any conversion error gets the parameter prefix.
template <std::size_t I, class Args, class Defs>
bool convert_slot(const Signature& sig, PyObject* const* slots, Args& values, const Defs& defs) {
    using T = std::tuple_element_t<I, Args>;
    PyObject* obj = slots[I];
    if (obj == nullptr) {
        if constexpr (I >= std::tuple_size_v<Args> - std::tuple_size_v<decltype(defs.values)>) {
            constexpr std::size_t first_default =
                std::tuple_size_v<Args> - std::tuple_size_v<decltype(defs.values)>;
            std::get<I>(values) = static_cast<T>(std::get<I - first_default>(defs.values));
            return true;
        } else {
            fail("required argument missing after parsing");
        }
    }
    if (FromPython<T>::convert(obj, std::get<I>(values))) return true;
    // An index or count below 0 or beyond 2^64 - 1 names its argument too,
    // as which of several it was is otherwise a guess; the narrow integer
    // kinds keep their fixed range message.
    prefix_argument_error(sig.params[I], std::is_same_v<T, std::uint64_t>);
    return false;
}

template <class Args, class Defs, std::size_t... I>
bool convert_all(const Signature& sig, PyObject* const* slots, Args& values, const Defs& defs,
                 std::index_sequence<I...>) {
    return (convert_slot<I>(sig, slots, values, defs) && ...);
}

template <class Prefix, class F, class Defs>
PyObject* invoke(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                 const Defs& defs, F& body, Prefix&& prefix) {
    using Args = typename Callable<std::decay_t<F>>::args;
    constexpr std::size_t n = std::tuple_size_v<Args> - Prefix::size;
    // The common call passes every parameter by position: the argument
    // vector is then the parameter list as it stands, with nothing to check.
    PyObject* parsed[Signature::kMaxParams + 1];
    PyObject* const* slots = args;
    if (kwnames != nullptr || static_cast<std::size_t>(nargs) != n || sig.nparams != n) {
        std::fill_n(parsed, Signature::kMaxParams + 1, nullptr);
        if (!parse_arguments(sig, args, nargs, kwnames, parsed)) return nullptr;
        slots = parsed;
    }
    return prefix.apply([&](auto&&... leading) -> PyObject* {
        using Tail = decltype(tail_of<Prefix::size>(std::declval<Args>()));
        Tail values{};
        if (!convert_all(sig, slots, values, defs, std::make_index_sequence<n>{})) return nullptr;
        return std::apply(
            [&](auto&... a) -> PyObject* { return to_python(body(leading..., std::move(a)...)); }, values);
    });
}

struct NoPrefix {
    static constexpr std::size_t size = 0;
    template <class G>
    PyObject* apply(G&& g) {
        return g();
    }
};

// The borrow is held from before the first conversion to the end of the
// body, so Python code that a conversion runs (a __float__, an __index__)
// meets it if it calls back into the same object.
template <class R, bool Exclusive = false>
struct SelfPrefix {
    static constexpr std::size_t size = 1;
    PyObject* self;
    template <class G>
    PyObject* apply(G&& g) {
        Instance<R>* inst = downcast_class_object<R>(self);
        if (!inst) return nullptr;
        Borrow<Exclusive> borrow(inst->borrow);
        if (!borrow.ok()) return nullptr;
        if constexpr (Exclusive)
            return g(inst->record);
        else
            return g(static_cast<const R&>(inst->record));
    }
};

}  // namespace detail

// A module function with all parameters required.
template <class F>
PyObject* call(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, F&& body) {
    return guarded([&] { return detail::invoke(sig, args, nargs, kwnames, Defaults<>{}, body, detail::NoPrefix{}); });
}

// A module function whose trailing parameters have defaults.
template <class F, class... D>
PyObject* call(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               const Defaults<D...>& defs, F&& body) {
    return guarded([&] { return detail::invoke(sig, args, nargs, kwnames, defs, body, detail::NoPrefix{}); });
}

// A method with parameters: the body gets the record (read under a shared
// borrow) first.
template <class R, class F>
PyObject* call_method(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, F&& body) {
    return guarded(
        [&] { return detail::invoke(sig, args, nargs, kwnames, Defaults<>{}, body, detail::SelfPrefix<R>{self}); });
}

// A method with parameters that changes the record: the body gets it under
// the exclusive borrow first. The body may release the interpreter lock.
template <class R, class F>
PyObject* call_method_mut(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames, F&& body) {
    return guarded([&] {
        return detail::invoke(sig, args, nargs, kwnames, Defaults<>{}, body, detail::SelfPrefix<R, true>{self});
    });
}

// A method without parameters.
template <class R, class F>
PyObject* call_noargs(PyObject* self, F&& body) {
    return guarded([&]() -> PyObject* {
        Instance<R>* inst = downcast_class_object<R>(self);
        if (!inst) return nullptr;
        SharedBorrow borrow(inst->borrow);
        if (!borrow.ok()) return nullptr;
        return to_python(body(static_cast<const R&>(inst->record)));
    });
}

namespace detail {

// The (positional tuple, keyword dict) of a constructor call as the vector
// form that argument parsing takes: positional items, then keyword values,
// with their names in a tuple.
class ArgumentVector {
public:
    ArgumentVector(PyObject* args, PyObject* kwargs);
    // A conversion's Python code may see the thread ended (see `guarded`).
    ~ArgumentVector() {
        if (thread_has_interpreter()) Py_XDECREF(kwnames_);
    }
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    // False with the error set when the names could not be gathered.
    bool ok() const { return ok_; }
    PyObject* const* data() const { return items_.data(); }
    Py_ssize_t nargs() const { return nargs_; }
    PyObject* kwnames() const { return kwnames_; }

private:
    std::vector<PyObject*> items_;
    Py_ssize_t nargs_ = 0;
    PyObject* kwnames_ = nullptr;
    bool ok_ = true;
};

}  // namespace detail

// Accepts every argument a constructor is given.
struct AcceptAll {
    template <class... A>
    std::optional<std::string> operator()(const A&...) const {
        return std::nullopt;
    }
};

// A constructor (the type's new slot): the arguments are parsed and converted
// as for a method, then `check` looks at them (a message it returns is raised
// as ValueError and no object is made), then the record is built in place as
// R(converted...) inside a new object with its borrow flag cleared.
template <class R, class... A, class Check = AcceptAll>
PyObject* construct_object(const Signature& sig, PyTypeObject* type, PyObject* args, PyObject* kwargs,
                           Check check = {}) {
    return guarded([&]() -> PyObject* {
        detail::ArgumentVector vec(args, kwargs);
        if (!vec.ok()) return nullptr;
        PyObject* slots[Signature::kMaxParams + 1] = {};
        if (!parse_arguments(sig, vec.data(), vec.nargs(), vec.kwnames(), slots)) return nullptr;
        std::tuple<A...> values{};
        if (!detail::convert_all(sig, slots, values, Defaults<>{}, std::index_sequence_for<A...>{})) return nullptr;
        if (const std::optional<std::string> refused = std::apply(check, values)) {
            return raise(PyExc_ValueError, *refused);
        }
        PyObject* obj = type->tp_alloc(type, 0);
        if (!obj) return nullptr;
        Instance<R>* inst = instance_of<R>(obj);
        try {
            std::apply([&](A&... a) { new (&inst->record) R(a...); }, values);
        } catch (...) {
            // No record to drop: free the bare object and its type reference.
            type->tp_free(obj);
            Py_DECREF(type);
            throw;
        }
        new (&inst->borrow) std::atomic<Py_ssize_t>(0);
        return obj;
    });
}

using FastcallFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// Static function and method records. Macros rather than functions so the
// tables are constant-initialised data: loading the module runs no
// initialiser of ours. Module functions are fast calls with keywords; the flag
// word also carries the static bit, which module functions ignore.
#define CORVANE_PY_CAST_FASTCALL(fn) \
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(static_cast<::corvane::py::FastcallFn>(fn)))
#define CORVANE_FUNCTION_DEF(name, fn, doc) \
    PyMethodDef { name, CORVANE_PY_CAST_FASTCALL(fn), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, doc }
#define CORVANE_METHOD_DEF(name, fn, doc) \
    PyMethodDef { name, CORVANE_PY_CAST_FASTCALL(fn), METH_FASTCALL | METH_KEYWORDS, doc }
#define CORVANE_NOARGS_METHOD_DEF(name, fn, doc) \
    PyMethodDef { name, static_cast<PyCFunction>(fn), METH_NOARGS, doc }

// ---------------------------------------------------------------------------
// Module registration

// Appends `name` to the module's __all__ and sets the attribute.
int add_name(PyObject* module, const char* name, PyObject* obj);

// Creates the built-in function bound to the module and adds it.
int add_function(PyObject* module, PyMethodDef* def);

template <class R>
int add_class(PyObject* module) {
    PyTypeObject* t = ensure_type<R>();
    if (!t) return -1;
    return add_name(module, ClassDef<R>::name, reinterpret_cast<PyObject*>(t));
}

// ---------------------------------------------------------------------------
// Class machinery (templates)

namespace detail {

template <class R>
PyObject* new_class_object_of_type(PyTypeObject* type, R&& record) {
    PyObject* obj = type->tp_alloc(type, 0);
    if (!obj) return nullptr;
    Instance<R>* inst = instance_of<R>(obj);
    new (&inst->record) R(std::move(record));
    new (&inst->borrow) std::atomic<Py_ssize_t>(0);
    return obj;
}

template <class R, std::size_t I>
PyObject* get_attribute(PyObject* self, void*) {
    return guarded([&]() -> PyObject* {
        Instance<R>* inst = instance_of<R>(self);
        SharedBorrow borrow(inst->borrow);
        if (!borrow.ok()) return nullptr;
        const auto& attr = std::get<I>(ClassDef<R>::attributes);
        return to_python(inst->record.*(attr.member));
    });
}

template <class R>
PyObject* text_form(PyObject* self) {
    static_assert(HasText<R>::value);
    return guarded([&]() -> PyObject* {
        Instance<R>* inst = downcast_class_object<R>(self);
        if (!inst) return nullptr;
        SharedBorrow borrow(inst->borrow);
        if (!borrow.ok()) return nullptr;
        std::string text = ClassDef<R>::text(static_cast<const R&>(inst->record));
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    });
}

void report_unraisable(PyObject* obj) noexcept;

template <class R>
void release(PyObject* self) noexcept {
    try {
        instance_of<R>(self)->record.~R();
    } catch (...) {
        raise_current_exception();
        report_unraisable(self);
    }
    PyTypeObject* tp = Py_TYPE(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

template <class R, std::size_t... I>
void add_getters(std::vector<PyGetSetDef>& out, std::index_sequence<I...>) {
    (out.push_back(PyGetSetDef{const_cast<char*>(std::get<I>(ClassDef<R>::attributes).name), &get_attribute<R, I>,
                               nullptr, const_cast<char*>(std::get<I>(ClassDef<R>::attributes).doc), nullptr}),
     ...);
}

template <class R>
PyTypeObject* build_type() {
    TypeBuild b;
    b.full_name = std::string("builtins.") + ClassDef<R>::name;
    b.doc = ClassDef<R>::doc;
    b.basicsize = static_cast<Py_ssize_t>(sizeof(Instance<R>));
    b.instantiable = HasConstructor<R>::value;
    if constexpr (HasGeneratedSlots<R>::value) ClassDef<R>::generated_slots(b.slots);
    if constexpr (HasText<R>::value) b.slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&text_form<R>)});
    b.slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&release<R>)});
    if constexpr (HasMethods<R>::value) b.slots.push_back({Py_tp_methods, ClassDef<R>::methods()});
    if constexpr (HasConstructor<R>::value) b.slots.push_back({Py_tp_new, reinterpret_cast<void*>(ClassDef<R>::construct)});
    constexpr std::size_t nattr = std::tuple_size_v<std::remove_cvref_t<decltype(ClassDef<R>::attributes)>>;
    add_getters<R>(b.getset, std::make_index_sequence<nattr>{});
    PyObject* type = create_type(b);
    if (!type) return nullptr;
    if constexpr (HasClassAttributes<R>::value) {
        for (auto& [attr_name, value] : ClassDef<R>::class_attributes()) {
            PyObject* obj = new_class_object_of_type<R>(reinterpret_cast<PyTypeObject*>(type), R(value));
            if (store_class_attribute(type, ClassDef<R>::name, attr_name, obj) < 0) {
                Py_DECREF(type);
                return nullptr;
            }
        }
    }
    return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace detail

template <class R>
PyTypeObject* ensure_type() {
    // Built under the interpreter lock once per process; never released.
    static PyTypeObject* cached = nullptr;
    if (!cached) cached = detail::build_type<R>();
    return cached;
}

template <class R>
PyObject* new_class_object(R&& record) {
    return detail::new_class_object_of_type<R>(type_object<R>(), std::move(record));
}

}  // namespace corvane::py
