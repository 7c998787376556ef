/*
 * Turns the happenings of a run into terminal lines, listener records and JSON lines. The field
 * makers encode a value as JSON when the field is built, beside the plain form for a listener, so
 * a trace line only has to be joined together. say prints its line, puts the text in front of the
 * fields and hands them to emit; trace goes to emit directly. The clock is a pointer read anew for
 * each line, so what it points to must outlive its use here.
 */
#include "story.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace gwsim {

namespace {

// The length of the sequence at text[i] that the terminal may get as it
// is: printable ASCII, or well-formed UTF-8 (RFC 3629) of a code point
// other than a C1 control; 0 for any other byte.
size_t keptAt(const std::string &text, size_t i) {
    // Indexed by the sequence length. 0xc2 0x85 has the right form but decodes to 0x85, below
    // 0xa0, and is refused.
    static constexpr uint32_t kLeast[] = {0, 0, 0xa0, 0x800, 0x10000};  // shorter is overlong; C1 below 0xa0
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    if (lead < 0x80) {
        return lead < 0x20 || lead == 0x7f ? 0 : 1;
    }
    // 0x80 to 0xbf only continue a sequence, 0xc0 and 0xc1 could only begin overlong ones, and a
    // lead above 0xf4 would pass 0x10ffff.
    if (lead < 0xc2 || lead > 0xf4) {
        return 0;
    }
    const size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    if (i + length > text.size()) {
        return 0;
    }
    // The shift leaves the payload bits of the lead, 0x0f for three bytes: 0xe2 0x82 0xac gives
    // 0x2, then 0x82, then 0x20ac.
    uint32_t code = lead & (0x7fu >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(i + k) & 0x3fu);
    }
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    return code < kLeast[length] || code > 0x10ffff || surrogate ? 0 : length;
}

}  // namespace

std::string terminalText(const std::string &text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t kept = keptAt(text, i);
        if (kept == 0) {
            // Only one byte is escaped before the scan goes on, so a good sequence right after a
            // bad byte is still kept.
            const auto b = static_cast<unsigned char>(text[i++]);
            out += {'\\', 'x', kHex[b >> 4], kHex[b & 0x0f]};
        } else {
            out.append(text, i, kept);
            i += kept;
        }
    }
    return out;
}

std::string jsonQuote(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

Field str(std::string key, const std::string &value) { return {std::move(key), jsonQuote(value), value, {}, {}}; }
Field num(std::string key, long long value) {
    return {std::move(key), std::to_string(value), std::to_string(value), {}, {}};
}
Field flag(std::string key, bool value) {
    return {std::move(key), value ? "true" : "false", value ? "true" : "false", {}, {}};
}

Field strings(std::string key, const std::vector<std::string> &values) {
    std::string out = "[";
    for (const std::string &v : values) {
        // Even an empty string adds its two quotes, so a length above 1 means that an element is
        // already there and a comma is due.
        out += (out.size() > 1 ? "," : "") + jsonQuote(v);
    }
    return {std::move(key), out + "]", "", values, {}};
}

Field pairs(std::string key, const std::vector<std::pair<std::string, std::string>> &values) {
    std::string out = "{";
    for (const auto &[k, v] : values) {
        out += (out.size() > 1 ? "," : "") + jsonQuote(k) + ":" + jsonQuote(v);
    }
    return {std::move(key), out + "}", "", {}, values};
}

// The first match wins. say puts its own text field in front, so a later field with the key "text"
// does not hide it.
const Field *Record::field(const std::string &key) const {
    for (const Field &f : fields) {
        if (f.key == key) {
            return &f;
        }
    }
    return nullptr;
}

// Also "" for a field made by strings or pairs, whose content is in list or items.
std::string Record::value(const std::string &key) const {
    const Field *f = field(key);
    return f != nullptr ? f->value : "";
}

std::string secondsText(uint64_t millis) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu.%03llu", static_cast<unsigned long long>(millis / 1000),
                  static_cast<unsigned long long>(millis % 1000));
    return buf;
}

Story::~Story() {
    if (trace_ != nullptr) {
        std::fclose(trace_);
    }
}

bool Story::openTrace(const std::string &path, std::string *error) {
    trace_ = std::fopen(path.c_str(), "w");
    if (trace_ == nullptr) {
        *error = "cannot write the trace " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void Story::say(int depth, const std::string &kind, const std::string &text, std::vector<Field> fields) {
    if (out_ != nullptr) {
        const std::string stamp = clock_ != nullptr ? secondsText(*clock_) : "";
        // Without a clock the stamp is blank but keeps its ten columns, so the lines stay aligned.
        // The empty string padded to depth * 4 makes the indent, 8 columns at depth 2.
        std::fprintf(out_, "[%10s] %*s%s\n", stamp.c_str(), depth * 4, "", terminalText(text).c_str());
    }
    if (!listener_ && trace_ == nullptr) {
        return;  // the soak's story: nobody takes the fields
    }
    std::vector<Field> all;
    all.reserve(fields.size() + 1);
    all.push_back(str("text", text));
    std::move(fields.begin(), fields.end(), std::back_inserter(all));
    emit(depth, kind, text, all);
}

void Story::trace(const std::string &kind, std::vector<Field> fields) {
    emit(-1, kind, std::string(), fields);
}

void Story::emit(int depth, const std::string &kind, const std::string &text, const std::vector<Field> &fields) {
    if (listener_) {
        // The record refers to the arguments of emit, so a listener that needs them after it
        // returns must copy them.
        listener_(Record{clock_ != nullptr ? *clock_ : 0, depth, kind, text, fields});
    }
    if (trace_ == nullptr) {
        return;
    }
    std::string line = "{\"t\":" + secondsText(clock_ != nullptr ? *clock_ : 0) + ",\"kind\":" + jsonQuote(kind);
    for (const Field &f : fields) {
        line += "," + jsonQuote(f.key) + ":" + f.json;
    }
    line += "}\n";
    std::fputs(line.c_str(), trace_);
    // Flushed line by line, so that the lines so far are in the file even if the process ends
    // abnormally.
    std::fflush(trace_);
}

}  // namespace gwsim
