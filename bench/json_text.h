// JSON text written by hand, straight from column pointers, for the references: what a raw
// program would do to build the same answer without a document model in between.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace bench {

// Appends JSON pieces to one string, in the order the chained calls run. Nothing here tracks
// nesting or commas, so the caller places braces, brackets and commas through raw and follows each
// key with a value. The finished text is taken from out, which callers may also reserve ahead or
// move from.
class JsonText {
public:
    std::string out;

    JsonText& raw(std::string_view s) {
        out.append(s);
        return *this;
    }
    // The name is written without escaping, so it must hold no quote, backslash or control
    // character.
    JsonText& key(std::string_view k) {
        out.push_back('"');
        out.append(k);
        out.append("\":");
        return *this;
    }
    JsonText& str(std::string_view s) {
        out.push_back('"');
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            // Plain bytes stay in the pending run, copied in one append when an escape or the end
            // comes. UTF-8 bytes from 0x80 up pass unchanged, which relies on the unsigned cast.
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out.append(s.data() + run, i - run);
            run = i + 1;
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\b': out.append("\\b"); break;
                case '\f': out.append("\\f"); break;
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                case '\t': out.append("\\t"); break;
                default: {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out.append(buf);
                }
            }
        }
        out.append(s.data() + run, s.size() - run);
        out.push_back('"');
        return *this;
    }
    // A null column pointer writes an empty string, and n is then ignored.
    JsonText& str(const unsigned char* p, int n) {
        return str(std::string_view(reinterpret_cast<const char*>(p ? p : reinterpret_cast<const unsigned char*>("")),
                                    p ? static_cast<std::size_t>(n) : 0));
    }
    JsonText& i64(std::int64_t v) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
        return *this;
    }
    // Integral values as integers, others in the shortest form that reads back the same.
    JsonText& num(double v) {
        // Below this bound the cast to an integer is exact: 1200.0 is written as 1200, while 0.5
        // goes on to to_chars.
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.007199254740992e15)
            return i64(static_cast<std::int64_t>(v));
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
        return *this;
    }
    JsonText& boolean(bool b) { return raw(b ? "true" : "false"); }
};

}  // namespace bench
