#pragma once
// Text forms of result objects: templates with "{}" and "{:.N}" placeholders.
//
//   {:.N}  a float in fixed notation with exactly N digits after the point,
//          rounded to nearest (ties to even on the exact binary value);
//          "{:.0}" writes no point.
//   {}     an integer in decimal, a bool as true/false, a text unchanged, a
//          float in the shortest decimal form that reads back to the same
//          value, never with an exponent ("1" for 1.0), and a list of
//          indices as "[a, b]".
// Non-finite floats are "NaN", "inf" and "-inf"; a negative zero keeps its sign.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class FormatArg {
public:
    enum class Kind { Float, Signed, Unsigned, Bool, Text, IndexList };

    FormatArg(double v) : kind_(Kind::Float), f_(v) {}
    FormatArg(float v) : kind_(Kind::Float), f_(v) {}
    FormatArg(int v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(long v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(long long v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(unsigned v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(unsigned long v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(unsigned long long v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(bool v) : kind_(Kind::Bool), b_(v) {}
    FormatArg(std::string_view v) : kind_(Kind::Text), s_(v) {}
    FormatArg(const std::string& v) : kind_(Kind::Text), s_(v) {}
    FormatArg(const char* v) : kind_(Kind::Text), s_(v) {}
    FormatArg(const std::vector<std::uint64_t>& v) : kind_(Kind::IndexList), list_(&v) {}

    void write(std::string& out, int precision) const;

private:
    Kind kind_;
    double f_ = 0;
    long long i_ = 0;
    unsigned long long u_ = 0;
    bool b_ = false;
    std::string_view s_;
    const std::vector<std::uint64_t>* list_ = nullptr;
};

// Fills `tmpl` with `args` in order. "{{" and "}}" stand for literal braces.
// A template with more placeholders than arguments is an internal failure.
std::string format(std::string_view tmpl, std::initializer_list<FormatArg> args);

// The two float renderings on their own.
void write_fixed(std::string& out, double v, int precision);
void write_shortest(std::string& out, double v);

}  // namespace corvane
