// The simulator's YAML reader (over libyaml): one document, loaded within
// limits, and a reader that walks its nodes with messages that name the
// file and line of every fault. What the keys mean is the caller's (the
// scenario's schema, scenario.cpp).
//
// Reading stops at the first fault: every reading helper returns false after
// it set the message.
#ifndef GWSIM_YAML_READER_H
#define GWSIM_YAML_READER_H

#include <yaml.h>

#include <cstddef>
#include <string>

namespace gwsim {

// What a text may be, checked before any document is built.
struct YamlLimits {
    const char *subject;  // what the text is, in messages: "the scenario"
    size_t bytes;         // its size
    size_t depth;         // levels of mappings and sequences
};

// One YAML document. Besides the limits, a text with an alias (*name) is
// refused: an alias stands for a copy of what it names, so that a few bytes
// could make a document far larger than its text and every limit on the
// text would mean nothing.
class YamlDocument {
public:
    YamlDocument() = default;
    ~YamlDocument();
    YamlDocument(const YamlDocument &) = delete;
    YamlDocument &operator=(const YamlDocument &) = delete;

    // Loads the first document of text; file names it in messages. False
    // and "FILE[:LINE]: what" in *message when the text is over a limit,
    // has an alias or is not well-formed YAML.
    bool load(const std::string &text, const std::string &file, const YamlLimits &limits, std::string *message);

    yaml_document_t *get() { return &doc_; }
    // Null for an empty text.
    yaml_node_t *root() { return loaded_ ? yaml_document_get_root_node(&doc_) : nullptr; }

private:
    yaml_document_t doc_{};
    bool loaded_ = false;
};

class YamlReader;

// One key of a mapping with fixed keys, and how its value is read into T.
template <typename T>
struct YamlKey {
    const char *name;
    bool (*read)(YamlReader &r, const std::string &key, const yaml_node_t *value, T *into);
};

class YamlReader {
public:
    YamlReader(yaml_document_t *doc, const std::string &file, std::string *message)
        : doc_(doc), file_(file), message_(message) {}

    // "FILE:LINE: what" in the message; always false.
    bool fail(const yaml_node_t *node, const std::string &what);
    static int lineOf(const yaml_node_t *node) {
        return node != nullptr ? static_cast<int>(node->start_mark.line) + 1 : 0;
    }
    yaml_node_t *node(int index) { return yaml_document_get_node(doc_, index); }

    static bool isScalar(const yaml_node_t *n) { return n != nullptr && n->type == YAML_SCALAR_NODE; }
    static bool isMap(const yaml_node_t *n) { return n != nullptr && n->type == YAML_MAPPING_NODE; }
    static bool isSeq(const yaml_node_t *n) { return n != nullptr && n->type == YAML_SEQUENCE_NODE; }
    // The text of a scalar node.
    static std::string text(const yaml_node_t *n) {
        return std::string(reinterpret_cast<const char *>(n->data.scalar.value), n->data.scalar.length);
    }
    // A scalar that is exactly word ("none", "silent").
    static bool isWord(const yaml_node_t *n, const char *word) { return isScalar(n) && text(n) == word; }

    // A single value; what names it in the message.
    bool scalar(const yaml_node_t *n, const std::string &what, std::string *out);
    // A number from lo to hi.
    bool number(const yaml_node_t *n, const std::string &what, double lo, double hi, double *out);
    // A whole number from lo to hi (long long: a 32-bit id does not fit a
    // 32-bit target's long).
    bool integer(const yaml_node_t *n, const std::string &what, long long lo, long long hi, long long *out);
    // up/down, true/false, yes/no, on/off.
    bool boolean(const yaml_node_t *n, const std::string &what, bool *out);

    // A mapping with any names as keys: fn(name, key node, value node) for
    // each pair, in order.
    template <typename Fn>
    bool mapping(const yaml_node_t *n, const std::string &what, Fn &&fn) {
        if (!isMap(n)) {
            return fail(n, what + " must be a mapping of names to values");
        }
        for (yaml_node_pair_t *p = n->data.mapping.pairs.start; p < n->data.mapping.pairs.top; ++p) {
            yaml_node_t *key = node(p->key);
            yaml_node_t *value = node(p->value);
            if (!isScalar(key)) {
                return fail(key, "a key in " + what + " must be a name");
            }
            if (!fn(text(key), key, value)) {
                return false;
            }
        }
        return true;
    }

    // A mapping whose keys are those of the table: each value is read into
    // *into by its key's entry; another key is refused with the known ones.
    template <typename T, size_t N>
    bool fields(const yaml_node_t *n, const std::string &what, const YamlKey<T> (&keys)[N], T *into) {
        return mapping(n, what, [&](const std::string &k, const yaml_node_t *key, const yaml_node_t *value) {
            for (const YamlKey<T> &entry : keys) {
                if (k == entry.name) {
                    return entry.read(*this, k, value, into);
                }
            }
            std::string list;
            for (const YamlKey<T> &entry : keys) {
                list += (list.empty() ? "" : ", ") + std::string(entry.name);
            }
            return fail(key, "unknown key '" + k + "' in " + what + " (known: " + list + ")");
        });
    }

    // A list: fn(item node) for each item, in order.
    template <typename Fn>
    bool sequence(const yaml_node_t *n, const std::string &what, Fn &&fn) {
        if (!isSeq(n)) {
            return fail(n, what + " must be a list");
        }
        for (yaml_node_item_t *i = n->data.sequence.items.start; i < n->data.sequence.items.top; ++i) {
            if (!fn(node(*i))) {
                return false;
            }
        }
        return true;
    }

private:
    yaml_document_t *doc_;
    const std::string &file_;
    std::string *message_;
};

}  // namespace gwsim

#endif
