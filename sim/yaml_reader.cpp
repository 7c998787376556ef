/*
 * Loads YAML text into a libyaml document within limits and turns scalar nodes into C++ values.
 * The load parses the text twice: a first pass over the events builds nothing and can refuse the
 * text, and only an accepted text is parsed again into a tree. The value readers build on each
 * other, from integer to number to scalar, and their failures go through fail, whose false result
 * they return directly.
 */
#include "yaml_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace gwsim {

namespace {

// A bound as written in a scenario: 0.01, 86400, 4294967295 (not 4.29497e+09).
std::string fmt(double v) {
    char buf[32];
    // Fifteen significant digits show every 32-bit whole number in full. The longest result, such
    // as -1.23456789012345e-308, has 22 characters and fits the buffer.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// The libyaml reader's problem as a message: "FILE:LINE: malformed YAML: ...".
std::string malformed(const yaml_parser_t &parser, const std::string &file) {
    // libyaml counts lines from 0, hence the + 1.
    std::string message = file + ":" + std::to_string(parser.problem_mark.line + 1) +
                          ": malformed YAML: " + (parser.problem != nullptr ? parser.problem : "unknown problem");
    if (parser.context != nullptr) {
        message += std::string(" (") + parser.context + ")";
    }
    return message;
}

// One pass over the events, before any document is built: a text nested
// deeper than the limit is refused at its first level too deep, so that its
// cost stays that of the levels up to the limit, and a text with an alias at
// its first alias. False and the message when the text is refused or
// malformed.
bool checkShape(const std::string &text, const std::string &file, const YamlLimits &limits, std::string *message) {
    yaml_parser_t parser;
    if (yaml_parser_initialize(&parser) == 0) {
        *message = file + ": cannot start the YAML reader";
        return false;
    }
    // The parser reads from the caller's text without copying it, so text must outlive the parser.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    const std::string subject = limits.subject;
    size_t depth = 0;
    bool ok = true;
    for (bool done = false; ok && !done;) {
        yaml_event_t event;
        // A failed parse yields no event, so leaving the loop before yaml_event_delete leaks
        // nothing.
        if (yaml_parser_parse(&parser, &event) == 0) {
            *message = malformed(parser, file);
            ok = false;
            break;
        }
        const std::string at = file + ":" + std::to_string(event.start_mark.line + 1) + ": ";
        switch (event.type) {
        case YAML_MAPPING_START_EVENT:
        case YAML_SEQUENCE_START_EVENT:
            // Only mappings and sequences count as levels. With a limit of 2, "a: {b: {c: 1}}" is
            // refused at its third mapping, when depth becomes 3.
            if (++depth > limits.depth) {
                *message =
                    at + subject + " is nested deeper than the limit of " + std::to_string(limits.depth) + " levels";
                ok = false;
            }
            break;
        case YAML_MAPPING_END_EVENT:
        case YAML_SEQUENCE_END_EVENT:
            --depth;
            break;
        case YAML_ALIAS_EVENT:
            *message = at + subject + " uses the alias '*" + reinterpret_cast<const char *>(event.data.alias.anchor) +
                       "': aliases are refused, so that " + subject + " holds no more than its text (at most " +
                       std::to_string(limits.bytes) + " bytes, " + std::to_string(limits.depth) + " levels)";
            ok = false;
            break;
        // The walk goes on to the end of the stream, so later documents in the text must pass too,
        // although load builds only the first.
        case YAML_STREAM_END_EVENT:
            done = true;
            break;
        default:
            break;
        }
        // Refusals set ok instead of returning, so that the event and the parser are still
        // released. The alias message has copied the anchor by now.
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    return ok;
}

}  // namespace

YamlDocument::~YamlDocument() {
    // doc_ owns libyaml memory only after a successful load.
    if (loaded_) {
        yaml_document_delete(&doc_);
    }
}

bool YamlDocument::load(const std::string &text, const std::string &file, const YamlLimits &limits,
                        std::string *message) {
    // Loading again frees the earlier document, and its nodes with it. If the new load fails,
    // root() is null rather than the old tree.
    if (loaded_) {
        yaml_document_delete(&doc_);
        loaded_ = false;
    }
    // A text of exactly the limit passes. The size is tested first, so an oversized text costs no
    // parsing.
    if (text.size() > limits.bytes) {
        *message = file + ": " + limits.subject + " is " + std::to_string(text.size()) +
                   " bytes, more than the limit of " + std::to_string(limits.bytes) + " bytes";
        return false;
    }
    if (!checkShape(text, file, limits, message)) {
        return false;
    }
    yaml_parser_t parser;
    if (yaml_parser_initialize(&parser) == 0) {
        *message = file + ": cannot start the YAML reader";
        return false;
    }
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    loaded_ = yaml_parser_load(&parser, &doc_) != 0;
    if (!loaded_) {
        *message = malformed(parser, file);
    }
    // The message is built before this, because it reads the problem and its position from the
    // parser.
    yaml_parser_delete(&parser);
    return loaded_;
}

bool YamlReader::fail(const yaml_node_t *node, const std::string &what) {
    *message_ = file_ + ":" + std::to_string(lineOf(node)) + ": " + what;
    return false;
}

bool YamlReader::scalar(const yaml_node_t *n, const std::string &what, std::string *out) {
    if (!isScalar(n)) {
        return fail(n, what + " must be a single value");
    }
    *out = text(n);
    return true;
}

bool YamlReader::number(const yaml_node_t *n, const std::string &what, double lo, double hi, double *out) {
    std::string t;
    if (!scalar(n, what, &t)) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    // An empty text needs its own test, because strtod then stops at the terminator just as after
    // a full number. "10s" fails because end stops at the s. The range test is negated so that
    // NaN, which fails both comparisons, is refused.
    if (t.empty() || end == nullptr || *end != '\0' || errno != 0 || !(v >= lo && v <= hi)) {
        return fail(n, what + " must be a number from " + fmt(lo) + " to " + fmt(hi) + ", not '" + t + "'");
    }
    *out = v;
    return true;
}

// The value passes through a double, which is exact for whole numbers up to 2^53, so bounds should
// stay within that. Spellings such as 1e3 and 5.0 are accepted as whole numbers.
bool YamlReader::integer(const yaml_node_t *n, const std::string &what, long long lo, long long hi, long long *out) {
    double v = 0;
    if (!number(n, what, static_cast<double>(lo), static_cast<double>(hi), &v)) {
        return false;
    }
    // The cast drops the fraction: 2.5 becomes 2 and no longer matches. number has already held v
    // to the bounds, so a wild value never reaches the cast.
    if (v != static_cast<double>(static_cast<long long>(v))) {
        return fail(n, what + " must be a whole number");
    }
    *out = static_cast<long long>(v);
    return true;
}

bool YamlReader::boolean(const yaml_node_t *n, const std::string &what, bool *out) {
    std::string t;
    if (!scalar(n, what, &t)) {
        return false;
    }
    // The comparison is exact, so "True" or "UP" is refused.
    for (const char *yes : {"true", "yes", "up", "on"}) {
        if (t == yes) {
            *out = true;
            return true;
        }
    }
    for (const char *no : {"false", "no", "down", "off"}) {
        if (t == no) {
            *out = false;
            return true;
        }
    }
    return fail(n, what + " must be up/down (or true/false), not '" + t + "'");
}

}  // namespace gwsim
