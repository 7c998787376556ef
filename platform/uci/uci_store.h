// In-memory model of one UCI configuration file, with its reader and writer.
//
// The model keeps the text it read: a section that no change touched is
// written back exactly as it was read, byte for byte, and so are the lines
// before the first section and after the last one. A section that a change
// touched is written again in the canonical form
//
//     config TYPE 'NAME'
//     <tab>option NAME 'VALUE'
//     <tab>list NAME 'VALUE'
//
// keeping the comment and blank lines that sat between its option lines and
// the trailing comments of its lines.
//
// Sections are addressed by name, or as "@TYPE[INDEX]" (the INDEX-th section
// of that type, named or anonymous, counted from 0; a negative INDEX counts
// from the end), which is how an anonymous section is reached.
//
// The reader takes these as the gateway's own configuration library does:
//   - "option NAME" without a value sets nothing; the line is kept as it is;
//   - a "config" line of a name already defined goes on with that section
//     (one section, at the place of its first definition, of the type the
//     last of its "config" lines gives). Unchanged, every part stays where
//     it is in the text; the first change to the section writes it as one,
//     in canonical form, at its first place: the options of every part in
//     order, with the comments above and on the later "config" lines;
//   - a line that ends in a backslash outside single quotes (before its
//     '\n' or "\r\n") goes on with the next line: the backslash and the
//     line end are taken out. A backslash at the end of the file is refused.
#ifndef UCISTORE_UCI_STORE_H
#define UCISTORE_UCI_STORE_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ucistore {

// A configuration, section, option or type name as the changes below take
// it: one or more of A-Z, a-z, 0-9 and '_'. (Types read from a file may also
// hold '-'.)
bool isValidName(std::string_view text);

// A value the writer can hold on one line: no byte below 0x20 except tab.
bool isValidValue(std::string_view value);

// The value in single quotes as the writer writes it; a ' becomes '\''.
std::string quoteValue(std::string_view value);

// Outcome of reading a file. On failure, line is the 1-based line of the
// fault and message says what it is.
struct ReadResult {
    bool ok = true;
    int line = 0;
    std::string message;
    explicit operator bool() const { return ok; }
};

enum class Status {
    ok,        // done (or nothing had to change)
    notFound,  // no such section (or, for deleteOption, no such option)
    badName,   // a section name, type or option name that isValidName refuses
    badValue,  // a value that isValidValue refuses
};

struct SectionInfo {
    std::string type;
    std::string name;  // empty for an anonymous section
    bool operator==(const SectionInfo &) const = default;
};

struct OptionInfo {
    std::string name;
    bool isList = false;
    std::vector<std::string> values;  // one value for an option
    bool operator==(const OptionInfo &) const = default;
};

class Store {
public:
    Store();
    ~Store();
    Store(const Store &);
    Store &operator=(const Store &);
    Store(Store &&) noexcept;
    Store &operator=(Store &&) noexcept;

    // Reads a whole file's text. On success the store holds exactly that file;
    // on failure the store is left as it was.
    ReadResult read(std::string_view text);

    // The file's text.
    std::string render() const;

    // Name given by a "package" line, or empty.
    const std::string &packageName() const;

    // ---- queries ----
    std::vector<SectionInfo> sections() const;
    bool hasSection(std::string_view section) const;
    std::optional<std::string> type(std::string_view section) const;
    // The value of an option; nothing for a missing option or for a list.
    std::optional<std::string> option(std::string_view section, std::string_view name) const;
    // The values of a list; nothing for a missing list or for a plain option.
    std::optional<std::vector<std::string>> list(std::string_view section, std::string_view name) const;
    // Every option and list of a section, in the order they first appear.
    std::vector<OptionInfo> options(std::string_view section) const;

    // ---- changes ----
    // Creates a named section of a type at the end, or retypes an existing one
    // keeping its options.
    Status setSection(std::string_view name, std::string_view type);
    // Sets an option, replacing an option or a whole list of that name.
    Status setOption(std::string_view section, std::string_view name, std::string_view value);
    // Removes a section with its options and the comment and blank lines
    // between it and the section before it. The lines above the first section
    // belong to the file's head and stay.
    Status deleteSection(std::string_view section);
    // Removes an option or a whole list.
    Status deleteOption(std::string_view section, std::string_view name);

private:
    struct Entry;
    struct Section;

    const Section *find(std::string_view ref) const;
    Section *find(std::string_view ref);
    // The entries of a section, over every part of a name defined twice.
    std::vector<Entry> entriesOf(const Section &section) const;
    void mergeParts(Section &section);
    // The entries of a section as read are made when first needed: read
    // only checks its lines and keeps them as they were.
    static void parseBody(std::string_view raw, std::vector<Entry> &out);
    void materialize(Section &section);

    // Keeps a line made up by a change, for as long as the store (or a copy)
    // lives.
    std::string_view own(std::string text);

    // The texts that the raw lines below point into: the file as read and
    // the lines made up by changes. Shared, never changed: a copy of the
    // store points into the same texts.
    std::vector<std::shared_ptr<const std::string>> texts_;
    std::string package_;
    std::vector<std::string_view> prologue_;  // raw lines before the first section
    std::vector<Section> sections_;
    std::vector<std::string_view> epilogue_;  // raw lines after the last section
};

}  // namespace ucistore

#endif  // UCISTORE_UCI_STORE_H
