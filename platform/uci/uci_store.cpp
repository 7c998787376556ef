#include "uci_store.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <utility>

#include "uci_tokenizer.h"

namespace ucistore {

// One line of a section after its "config" line: an option, a list value or
// a comment/blank line kept as it was.
struct Store::Entry {
    enum class Kind { comment, option, list };
    Kind kind = Kind::comment;
    std::string_view raw;  // the line as read, with its line end (in texts_); empty if new
    std::string name;
    std::string value;
    std::string trailing;  // a trailing "# ..." comment, without the line end
};

struct Store::Section {
    // The comment/blank lines just above "config", whole lines of the text
    // as read, one after the other: one text for all of them.
    std::string_view leading;
    std::string_view headerRaw;  // the "config" line as read
    std::string headerTrailing;  // its trailing comment
    std::string type;
    std::string name;
    std::vector<Entry> body;
    // Read from a file and not changed since: body is empty, and bodyRaw
    // holds its lines as read (after "config", up to the last option line).
    bool lazy = false;
    std::string_view bodyRaw;
    bool dirty = false;  // written again in canonical form
    // A later "config" line of a name already defined: its lines belong to the
    // first section of that name. On the first section, whether it has any.
    bool continuation = false;
    bool continued = false;
};

namespace {

bool isNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Types as found in files may also hold '-'; names never do.
bool isValidFileType(std::string_view text) {
    if (text.empty())
        return false;
    for (unsigned char c : text) {
        if (!isNameByte(c) && c != '-')
            return false;
    }
    return true;
}

// Equal names. Names of one kind (awd_32_1, awd_32_2) differ in their last
// byte, which is compared first: a lookup compares with every section.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || a.back() == b.back()) && a == b;
}

enum class Keyword { option, list, config, package, unknown };

// The keyword of a line, the most frequent looked for first.
Keyword keywordOf(std::string_view word) {
    if (word == "option")
        return Keyword::option;
    if (word == "list")
        return Keyword::list;
    if (word == "config")
        return Keyword::config;
    if (word == "package")
        return Keyword::package;
    return Keyword::unknown;
}

// Lines that follow one another in one text, as one text.
std::string_view linesOf(const std::vector<std::string_view> &lines) {
    if (lines.empty())
        return {};
    const char *end = lines.back().data() + lines.back().size();
    return std::string_view(lines.front().data(), static_cast<size_t>(end - lines.front().data()));
}

// Splits text into lines that keep their '\n'; the last may lack one.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t count = 1;
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        ++count;
    lines.reserve(count);
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Appends the value in single quotes, a ' as '\''.
void appendQuoted(std::string &out, std::string_view value) {
    out.push_back('\'');
    for (char c : value) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
}

// Builds the output; makes sure a line that lacked its '\n' (the last line of
// a file) gets one when anything follows it.
class Writer {
public:
    explicit Writer(size_t expected) { out_.reserve(expected); }
    // Lines as read (none when empty).
    void raw(std::string_view line) {
        if (line.empty())
            return;
        if (open_)
            out_.push_back('\n');
        out_ += line;
        open_ = !line.empty() && line.back() != '\n';
    }
    // A line of its own, made of the pieces given; written straight into the
    // output, without a text of its own.
    template <typename... Pieces>
    void line(const Pieces &...pieces) {
        if (open_)
            out_.push_back('\n');
        (add(pieces), ...);
        out_.push_back('\n');
        open_ = false;
    }
    std::string take() { return std::move(out_); }

    // A value to be written in single quotes (see quoteValue).
    struct Quoted {
        std::string_view value;
    };

private:
    void add(std::string_view piece) { out_ += piece; }
    void add(char c) { out_.push_back(c); }
    void add(Quoted quoted) { appendQuoted(out_, quoted.value); }

    std::string out_;
    bool open_ = false;
};

bool isBlankLine(std::string_view line) {
    for (char c : line) {
        if (!isWordSpace(c) && c != '\n')
            return false;
    }
    return true;
}

}  // namespace

bool isValidName(std::string_view text) {
    if (text.empty())
        return false;
    for (unsigned char c : text) {
        if (!isNameByte(c))
            return false;
    }
    return true;
}

bool isValidValue(std::string_view value) {
    for (unsigned char c : value) {
        if (c < 0x20 && c != '\t')
            return false;
    }
    return true;
}

std::string quoteValue(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    appendQuoted(out, value);
    return out;
}

Store::Store() = default;
Store::~Store() = default;
Store::Store(const Store &) = default;
Store &Store::operator=(const Store &) = default;
Store::Store(Store &&) noexcept = default;
Store &Store::operator=(Store &&) noexcept = default;

const std::string &Store::packageName() const { return package_; }

std::string_view Store::own(std::string text) {
    texts_.push_back(std::make_shared<const std::string>(std::move(text)));
    return *texts_.back();
}

ReadResult Store::read(std::string_view text) {
    Store next;
    // The raw lines point into one copy of the text that the store keeps.
    auto source = std::make_shared<const std::string>(text);
    next.texts_.push_back(source);
    text = *source;
    std::vector<std::string_view> pending;  // comment/blank lines not yet placed
    Tokens tokens;
    tokens.words.reserve(4);  // a keyword and at most three words
    const auto lines = splitLines(text);
    // A section takes a few lines; a commit adds a few sections.
    next.sections_.reserve(lines.size() / 4 + 8);
    auto fail = [](int line, std::string message) {
        ReadResult r;
        r.ok = false;
        r.line = line;
        r.message = std::move(message);
        return r;
    };

    std::string joined;  // a line that backslashes join to the next ones
    for (size_t index = 0; index < lines.size(); ++index) {
        const int lineNo = static_cast<int>(index) + 1;
        // A line that ends in a backslash and the lines it joins are read as one;
        // raw keeps them all as they were.
        std::string_view raw;
        size_t faultAt = index;
        if (const std::string_view fault = splitLogicalLine(lines, index, joined, tokens, raw, faultAt); !fault.empty())
            return fail(static_cast<int>(faultAt) + 1, std::string(fault));
        if (tokens.words.empty()) {
            pending.emplace_back(raw);
            continue;
        }
        const std::string_view keyword = tokens.words[0];
        const size_t args = tokens.words.size() - 1;

        const Keyword kind = keywordOf(keyword);
        if (kind == Keyword::package) {
            if (!next.sections_.empty())
                return fail(lineNo, "package after the first section");
            if (!next.package_.empty())
                return fail(lineNo, "second package line");
            if (args != 1)
                return fail(lineNo, "package takes one name");
            if (!isValidName(tokens.words[1]))
                return fail(lineNo, "invalid package name");
            next.package_ = tokens.words[1];
            pending.emplace_back(raw);
        } else if (kind == Keyword::config) {
            if (args < 1 || args > 2)
                return fail(lineNo, "config takes a type and an optional name");
            if (!isValidFileType(tokens.words[1]))
                return fail(lineNo, "invalid section type");
            Section section;
            section.lazy = true;
            section.type = tokens.words[1];
            if (args == 2) {
                if (!isValidName(tokens.words[2]))
                    return fail(lineNo, "invalid section name");
                // A name defined again goes on with the section of that name, which
                // takes the later type.
                if (Section *earlier = next.find(tokens.words[2])) {
                    earlier->type = section.type;
                    earlier->continued = true;
                    section.continuation = true;
                }
                section.name = tokens.words[2];
            }
            section.headerRaw = raw;
            section.headerTrailing = tokens.trailing;
            if (next.sections_.empty()) {
                next.prologue_ = std::move(pending);
            } else {
                section.leading = linesOf(pending);
            }
            pending.clear();
            next.sections_.push_back(std::move(section));
        } else if (kind == Keyword::option || kind == Keyword::list) {
            if (next.sections_.empty())
                return fail(lineNo, std::string(keyword) + " outside a section");
            // "option NAME" without a value sets nothing: the line is kept as it
            // is and passed over.
            const bool noValue = kind == Keyword::option && args == 1;
            if (args != 2 && !noValue)
                return fail(lineNo, std::string(keyword) + " takes a name and a value");
            if (!isValidName(tokens.words[1]))
                return fail(lineNo, "invalid option name");
            // The body runs from the "config" line to this one: the comment
            // lines above it and "option NAME" lines are part of it.
            Section &section = next.sections_.back();
            const char *start = section.headerRaw.data() + section.headerRaw.size();
            section.bodyRaw = std::string_view(start, static_cast<size_t>(raw.data() + raw.size() - start));
            pending.clear();
        } else {
            return fail(lineNo, "unknown keyword '" + std::string(keyword) + "'");
        }
    }
    if (next.sections_.empty()) {
        next.prologue_ = std::move(pending);
    } else {
        next.epilogue_ = std::move(pending);
    }
    *this = std::move(next);
    return ReadResult{};
}

std::string Store::render() const {
    size_t expected = 64;
    for (const auto &text : texts_)
        expected += text->size();
    Writer out(expected + expected / 8);
    for (std::string_view line : prologue_)
        out.raw(line);
    for (const Section &section : sections_) {
        out.raw(section.leading);
        if (!section.dirty) {
            out.raw(section.headerRaw);
            if (section.lazy)
                out.raw(section.bodyRaw);
            for (const Entry &entry : section.body)
                out.raw(entry.raw);
            continue;
        }
        const std::string_view headerTrailing = section.headerTrailing;
        if (section.name.empty()) {
            out.line("config ", std::string_view(section.type), headerTrailing.empty() ? "" : " ", headerTrailing);
        } else {
            out.line("config ", std::string_view(section.type), ' ', Writer::Quoted{section.name},
                     headerTrailing.empty() ? "" : " ", headerTrailing);
        }
        for (const Entry &entry : section.body) {
            if (entry.kind == Entry::Kind::comment) {
                out.raw(entry.raw);
                continue;
            }
            const std::string_view trailing = entry.trailing;
            out.line(entry.kind == Entry::Kind::option ? "\toption " : "\tlist ", std::string_view(entry.name), ' ',
                     Writer::Quoted{entry.value}, trailing.empty() ? "" : " ", trailing);
        }
    }
    for (std::string_view line : epilogue_)
        out.raw(line);
    return out.take();
}

const Store::Section *Store::find(std::string_view ref) const {
    if (ref.size() > 1 && ref[0] == '@') {
        const size_t open = ref.find('[');
        if (open == std::string_view::npos || ref.back() != ']' || open < 2)
            return nullptr;
        const std::string_view type = ref.substr(1, open - 1);
        const std::string_view number = ref.substr(open + 1, ref.size() - open - 2);
        long index = 0;
        const char *end = number.data() + number.size();
        const auto parsed = std::from_chars(number.data(), end, index);
        if (number.empty() || parsed.ec != std::errc() || parsed.ptr != end)
            return nullptr;
        std::vector<const Section *> ofType;
        for (const Section &section : sections_) {
            if (section.type == type && !section.continuation)
                ofType.push_back(&section);
        }
        const long count = static_cast<long>(ofType.size());
        if (index < 0)
            index += count;
        if (index < 0 || index >= count)
            return nullptr;
        return ofType[static_cast<size_t>(index)];
    }
    if (ref.empty())
        return nullptr;
    for (const Section &section : sections_) {
        if (sameName(section.name, ref))
            return &section;  // the first of that name
    }
    return nullptr;
}

Store::Section *Store::find(std::string_view ref) { return const_cast<Section *>(std::as_const(*this).find(ref)); }

void Store::parseBody(std::string_view raw, std::vector<Entry> &out) {
    const std::vector<std::string_view> lines = splitLines(raw);
    out.reserve(out.size() + lines.size());
    std::string joined;
    Tokens tokens;
    for (size_t index = 0; index < lines.size(); ++index) {
        std::string_view lineRaw;
        size_t faultAt = 0;
        (void)splitLogicalLine(lines, index, joined, tokens, lineRaw, faultAt);  // read took every line
        Entry entry;
        entry.raw = lineRaw;
        // Else a comment or blank line, or "option NAME" without a value.
        if (tokens.words.size() == 3) {
            entry.kind = keywordOf(tokens.words[0]) == Keyword::option ? Entry::Kind::option : Entry::Kind::list;
            entry.name = tokens.words[1];
            entry.value = tokens.words[2];
            entry.trailing = tokens.trailing;
        }
        out.push_back(std::move(entry));
    }
}

void Store::materialize(Section &section) {
    if (!section.lazy)
        return;
    parseBody(section.bodyRaw, section.body);
    section.lazy = false;
    section.bodyRaw = {};
}

std::vector<Store::Entry> Store::entriesOf(const Section &section) const {
    std::vector<Entry> out;
    auto add = [&out](const Section &part) {
        if (part.lazy) {
            parseBody(part.bodyRaw, out);
        } else {
            out.insert(out.end(), part.body.begin(), part.body.end());
        }
    };
    add(section);
    if (!section.continued)
        return out;
    for (const Section &part : sections_) {
        if (part.continuation && part.name == section.name)
            add(part);
    }
    return out;
}

// Moves the later parts of a section defined more than once into its first
// part, which is then written again as one section: their options in order,
// the comments above their "config" lines and on them as comment lines.
// Blank lines above them go; the sections around them keep theirs.
void Store::mergeParts(Section &section) {
    if (!section.continued)
        return;
    materialize(section);
    const size_t at = static_cast<size_t>(&section - sections_.data());
    for (size_t i = at + 1; i < sections_.size();) {
        Section &part = sections_[i];
        if (!part.continuation || part.name != sections_[at].name) {
            ++i;
            continue;
        }
        materialize(part);
        std::vector<Entry> &body = sections_[at].body;
        for (std::string_view rest = part.leading; !rest.empty();) {
            const size_t nl = rest.find('\n');
            const std::string_view line = rest.substr(0, nl == std::string_view::npos ? nl : nl + 1);
            rest.remove_prefix(line.size());
            if (isBlankLine(line))
                continue;
            Entry comment;
            comment.raw = line;
            body.push_back(std::move(comment));
        }
        if (!part.headerTrailing.empty()) {
            Entry comment;
            comment.raw = own("\t" + part.headerTrailing + "\n");
            body.push_back(std::move(comment));
        }
        for (Entry &entry : part.body)
            body.push_back(std::move(entry));
        sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    sections_[at].continued = false;
    sections_[at].dirty = true;
}

std::vector<SectionInfo> Store::sections() const {
    std::vector<SectionInfo> out;
    out.reserve(sections_.size());
    for (const Section &section : sections_) {
        if (!section.continuation)
            out.push_back(SectionInfo{section.type, section.name});
    }
    return out;
}

bool Store::hasSection(std::string_view section) const { return find(section) != nullptr; }

std::optional<std::string> Store::type(std::string_view section) const {
    const Section *found = find(section);
    if (found == nullptr)
        return std::nullopt;
    return found->type;
}

std::vector<OptionInfo> Store::options(std::string_view section) const {
    std::vector<OptionInfo> out;
    const Section *found = find(section);
    if (found == nullptr)
        return out;
    for (const Entry &entry : entriesOf(*found)) {
        if (entry.kind == Entry::Kind::comment)
            continue;
        OptionInfo *info = nullptr;
        for (OptionInfo &existing : out) {
            if (existing.name == entry.name)
                info = &existing;
        }
        if (info == nullptr) {
            out.push_back(OptionInfo{entry.name, false, {}});
            info = &out.back();
        }
        if (entry.kind == Entry::Kind::option) {
            // A later option line replaces what came before, list or not.
            info->isList = false;
            info->values.assign(1, entry.value);
        } else {
            // A list line after an option turns the option into a list.
            info->isList = true;
            info->values.push_back(entry.value);
        }
    }
    return out;
}

std::optional<std::string> Store::option(std::string_view section, std::string_view name) const {
    for (const OptionInfo &info : options(section)) {
        if (info.name == name && !info.isList)
            return info.values.front();
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> Store::list(std::string_view section, std::string_view name) const {
    for (const OptionInfo &info : options(section)) {
        if (info.name == name && info.isList)
            return info.values;
    }
    return std::nullopt;
}

Status Store::setSection(std::string_view name, std::string_view type) {
    if (!isValidName(name) || !isValidName(type))
        return Status::badName;
    if (Section *found = find(name)) {
        if (found->type != type) {
            mergeParts(*found);
            materialize(*found);
            found->type = std::string(type);
            found->dirty = true;
        }
        return Status::ok;
    }
    Section section;
    section.name = std::string(name);
    section.type = std::string(type);
    section.dirty = true;
    // Keep one blank line between this section and what comes before it. The
    // last line of a section is its header or an option line, unless options
    // were removed below a blank line.
    bool blankBefore = true;
    if (!sections_.empty()) {
        const Section &previous = sections_.back();
        // A section as read ends in its "config" line or an option line.
        blankBefore = !previous.lazy && !previous.body.empty() && previous.body.back().kind == Entry::Kind::comment &&
                      isBlankLine(previous.body.back().raw);
    } else {
        blankBefore = prologue_.empty() || isBlankLine(prologue_.back());
    }
    if (!blankBefore)
        section.leading = "\n";
    sections_.push_back(std::move(section));
    return Status::ok;
}

Status Store::setOption(std::string_view section, std::string_view name, std::string_view value) {
    if (!isValidName(name))
        return Status::badName;
    if (!isValidValue(value))
        return Status::badValue;
    Section *found = find(section);
    if (found == nullptr)
        return Status::notFound;

    if (found->continued) {
        const std::vector<Entry> all = entriesOf(*found);
        const Entry *only = nullptr;
        size_t count = 0;
        for (const Entry &entry : all) {
            if (entry.kind != Entry::Kind::comment && entry.name == name) {
                only = &entry;
                ++count;
            }
        }
        if (count == 1 && only->kind == Entry::Kind::option && only->value == value)
            return Status::ok;
        mergeParts(*found);
    }
    materialize(*found);
    std::vector<Entry> &body = found->body;
    size_t first = body.size();
    size_t count = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i].kind != Entry::Kind::comment && body[i].name == name) {
            if (first == body.size())
                first = i;
            ++count;
        }
    }
    if (count == 1 && body[first].kind == Entry::Kind::option && body[first].value == value) {
        return Status::ok;
    }
    if (first == body.size()) {
        if (body.capacity() == 0)
            body.reserve(8);  // a new section gets a few options, one by one
        Entry entry;
        entry.kind = Entry::Kind::option;
        entry.name = std::string(name);
        entry.value = std::string(value);
        body.push_back(std::move(entry));
    } else {
        body[first].kind = Entry::Kind::option;
        body[first].value = std::string(value);
        for (size_t i = body.size(); i-- > first + 1;) {
            if (body[i].kind != Entry::Kind::comment && body[i].name == name) {
                body.erase(body.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    found->dirty = true;
    return Status::ok;
}

Status Store::deleteSection(std::string_view section) {
    const Section *found = find(section);
    if (found == nullptr)
        return Status::notFound;
    if (found->continued) {
        const std::string name = found->name;
        std::erase_if(sections_, [&](const Section &each) { return each.name == name; });
        return Status::ok;
    }
    sections_.erase(sections_.begin() + (found - sections_.data()));
    return Status::ok;
}

Status Store::deleteOption(std::string_view section, std::string_view name) {
    Section *found = find(section);
    if (found == nullptr)
        return Status::notFound;
    if (found->continued) {
        bool any = false;
        for (const Entry &entry : entriesOf(*found)) {
            any = any || (entry.kind != Entry::Kind::comment && entry.name == name);
        }
        if (!any)
            return Status::notFound;
        mergeParts(*found);
    }
    materialize(*found);
    std::vector<Entry> &body = found->body;
    const size_t before = body.size();
    std::erase_if(body, [&](const Entry &entry) { return entry.kind != Entry::Kind::comment && entry.name == name; });
    if (body.size() == before)
        return Status::notFound;
    found->dirty = true;
    return Status::ok;
}

}  // namespace ucistore
