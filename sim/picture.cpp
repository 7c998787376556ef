// The picture's gathering: each record of the story, by its kind and
// fields, becomes a row (an arrow or a mark), a probe's start or end, a
// report or a failure. The drawing is picture_page.cpp.
#include "picture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gwsim {

namespace {

// Where the marks of a kind go, and how they look; arrows are built below.
struct MarkKind {
    // Compared with Record::kind in Picture::add, which looks here only after the kinds with
    // handling of their own.
    const char *kind;
    Lane lane;
    // The class "fail" does more than style the row: add also lists the record among the failures
    // and gives its row an id.
    const char *cls;
};
// A kind that is missing here is still drawn, as a "note" in the host's lane. The kinds
// route_moves, probe and probe_gone also change notes or probes once their mark is pushed.
constexpr MarkKind kMarks[] = {
    {"timer_expired", Lane::host, "event"},   {"settled", Lane::host, "end"},
    {"summary", Lane::host, "end"},           {"passed", Lane::host, "passed"},
    {"connection", Lane::host, "host"},       {"route_moves", Lane::host, "route"},
    {"log", Lane::plugin, "log"},             {"pause", Lane::plugin, "note"},
    {"kernel_file", Lane::plugin, "note"},    {"reload", Lane::network, "net"},
    {"bridge", Lane::network, "net"},         {"ifc", Lane::network, "net"},
    {"stand_in", Lane::network, "warn"},      {"command_failed", Lane::network, "warn"},
    {"hangup", Lane::network, "warn"},        {"probe", Lane::network, "net"},
    {"probe_gone", Lane::network, "net"},     {"lab_device", Lane::network, "net"},
    {"lab", Lane::line, "lab"},               {"lab_session", Lane::line, "lab"},
    {"expectation_failed", Lane::host, "fail"}, {"invariant_broken", Lane::host, "fail"},
    {"error", Lane::host, "fail"},
};

// Kinds told only with --verbose, one per UCI change or printed list: the
// commits and the sections written say what they did.
constexpr const char *kLeftOut[] = {"uci_set", "uci_delete", "printed", "plugin"};

// An absent or negative state gives nothing; without the test for the minus sign, strtoul would
// wrap -1 round to a huge word.
std::optional<uint32_t> wordOf(const Record &r) {
    const std::string v = r.value("state");
    if (v.empty() || v[0] == '-') {
        return std::nullopt;
    }
    return static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
}

}  // namespace

// The row is moved away, so callers go on with the index returned: rows are only appended here,
// and an index keeps its meaning as they grow.
size_t Picture::push(PictureRow row) {
    rows_.push_back(std::move(row));
    return rows_.size() - 1;
}

// Searches from the newest, because a section name may be used again after its earlier probe has
// ended. The pointer must not be kept across an addition to probes_.
PictureProbe *Picture::probe(const std::string &iface) {
    for (auto it = probes_.rbegin(); it != probes_.rend(); ++it) {
        if (it->iface == iface) {
            return &*it;
        }
    }
    return nullptr;
}

// The first end stands: when a section is deleted and probe_gone follows for it, the second call
// changes nothing. Names that belong to no probe are ignored, so callers may pass any section.
void Picture::endProbe(const std::string &iface, size_t row) {
    PictureProbe *p = probe(iface);
    if (p != nullptr && !p->last) {
        p->last = row;
    }
}

// Records must come in the order of the story, because some take their meaning from earlier ones:
// a report belongs to the request before it and gets its later state word from the reply after it.
// Each branch pushes its row first and then uses the index to tie probes, reports and notes to it.
void Picture::add(const Record &r) {
    if (r.depth < 0 || std::find(std::begin(kLeftOut), std::end(kLeftOut), r.kind) != std::end(kLeftOut)) {
        return;
    }
    if (r.kind == "scenario") {
        name_ = r.value("name");
        file_ = r.value("file");
        summary_ = r.value("summary");
        return;
    }
    PictureRow row;
    row.millis = r.millis;
    row.text = r.text;
    if (r.kind == "request") {
        ++requests_;
        const std::string id = r.value("notifyId");
        row.to = Lane::plugin;
        row.cls = "request";
        row.id = "req-" + std::to_string(requests_);
        row.text = r.text.rfind("-> ", 0) == 0 ? r.text.substr(3) : r.text;
        // The label is the request's number with its notification id, or with the first word of
        // the text when there is no id, as in "#3 71".
        row.label = "#" + std::to_string(requests_) + " " + (id.empty() ? row.text.substr(0, row.text.find(' ')) : id);
        requestText_ = row.label + ", " + row.text;
        // Cleared for every request, so that a report is never credited to the probe named by an
        // earlier one.
        upProbe_.clear();
        if (id == "71" || id == "73") {
            if (const Field *params = r.field("params")) {
                for (const auto &[k, v] : params->items) {
                    if (k == "connname") {
                        upProbe_ = v;
                    }
                }
            }
        }
        push(std::move(row));
        return;
    }
    if (r.kind == "reply") {
        row.from = Lane::plugin;
        row.to = Lane::host;
        row.cls = "reply";
        row.id = "reply-" + std::to_string(requests_);
        row.label = "status " + r.value("status");
        row.text = r.text.rfind("<- ", 0) == 0 ? r.text.substr(3) : r.text;
        // word_ holds the last state word that a reply carried; a reply without one leaves it
        // alone, and the next comparison reaches back past it.
        row.wordBefore = word_;
        row.word = wordOf(r);
        if (row.word) {
            word_ = row.word;
        }
        // The top byte is the route part: from 0x01000000 to 0x02000000 it goes from 1 to 2. The
        // first word seen has nothing to compare with and counts as no change.
        const bool routeChanged = row.word && row.wordBefore && (*row.word >> 24) != (*row.wordBefore >> 24);
        // Taken before push, which moves the row away.
        const std::string before = row.wordBefore ? std::to_string(*row.wordBefore >> 24) : "";
        const size_t at = push(std::move(row));
        // A reply that closes a report gets no route note of its own, since the report already
        // carries the words before and after. If that reply has no word, wordAfter stays empty.
        if (pendingReport_) {
            reports_[*pendingReport_].wordAfter = rows_[at].word;
            pendingReport_.reset();
        } else if (routeChanged) {
            routeNotes_.emplace_back(at, "request " + requestText_ + ": the route priority goes from " + before +
                                             " to " + std::to_string(*rows_[at].word >> 24));
        }
        return;
    }
    if (r.kind == "report" || r.kind == "notify_out" || r.kind == "timer") {
        row.from = Lane::plugin;
        row.to = Lane::host;
        row.cls = r.kind == "report" ? "report" : r.kind == "timer" ? "timer" : "notify";
        row.label = r.kind == "report" ? "87 report" : r.kind == "timer" ? "timer " + r.value("action")
                                                                           : r.value("notifyId");
        const size_t at = push(std::move(row));
        if (r.kind == "report") {
            PictureReport report;
            report.row = at;
            report.probe = upProbe_;
            report.text = r.text;
            if (const Field *params = r.field("params")) {
                // Pairs each parameter name with the field it fills; other parameters are passed
                // over, and a repeated one keeps its last value.
                const std::pair<const char *, std::string *> kept[] = {
                    {"mode", &report.mode}, {"proto", &report.proto}, {"vlanid", &report.vlan},
                    {"defaultroute", &report.defaultRoute}};
                for (const auto &[k, v] : params->items) {
                    for (const auto &[name, into] : kept) {
                        if (k == name) {
                            *into = v;
                        }
                    }
                }
            }
            report.wordBefore = word_;
            rows_[at].id = "report-" + std::to_string(reports_.size() + 1);
            if (PictureProbe *p = probe(upProbe_)) {
                p->won = true;
            }
            // An index, taken just before the report is appended. With two reports before one
            // reply, only the later one gets its wordAfter.
            pendingReport_ = reports_.size();
            reports_.push_back(std::move(report));
        }
        return;
    }
    if (r.kind == "command" || r.kind == "section_written" || r.kind == "sections_deleted") {
        row.from = Lane::plugin;
        row.to = Lane::network;
        row.cls = r.kind == "command" ? "command" : "uci";
        row.label = r.kind == "command" ? "run" : r.kind == "section_written" ? "UCI write" : "UCI delete";
        const size_t at = push(std::move(row));
        if (r.kind == "section_written" && !r.value("proto").empty()) {
            const std::string iface = r.value("section");
            PictureProbe *open = probe(iface);
            // Writing the section again while its probe is open starts no second probe; after the
            // probe's end, the same name starts a new one.
            if (open == nullptr || open->last) {
                PictureProbe p;
                p.iface = iface;
                p.proto = r.value("proto");
                p.first = at;
                // The lowest column that no open probe holds.
                for (;; ++p.slot) {
                    // Ended probes hold no column, so probes that follow one another may share
                    // one, while those open at the same time never do.
                    const bool taken = std::any_of(probes_.begin(), probes_.end(), [&](const PictureProbe &o) {
                        return !o.last && o.slot == p.slot;
                    });
                    if (!taken) {
                        break;
                    }
                }
                probes_.push_back(std::move(p));
            }
        } else if (const Field *deleted = r.field("sections"); r.kind == "sections_deleted" && deleted != nullptr) {
            for (const std::string &section : deleted->list) {
                endProbe(section, at);
            }
        }
        return;
    }
    if (r.kind == "probe_up" || r.kind == "connection_up" || r.kind == "connection_down") {
        // The line's answer, through the network daemon, to the host.
        row.from = Lane::line;
        row.to = Lane::host;
        row.cls = r.kind == "connection_down" ? "down" : "up";
        row.label = r.kind == "connection_down" ? "down" : "up";
        const size_t at = push(std::move(row));
        if (r.kind == "probe_up") {
            // Only the first probe_up counts, and only while the probe is open. connection_up and
            // connection_down draw an arrow but leave the probes alone.
            if (PictureProbe *p = probe(r.value("iface")); p != nullptr && !p->last && !p->up) {
                p->up = at;
            }
        }
        return;
    }
    if (r.kind == "event") {
        const bool link = r.field("port") != nullptr;
        // An event with a port is a link change, which comes from the line when there is a lab and
        // from the network lane otherwise.
        row.from = link ? (lab_ ? Lane::line : Lane::network) : Lane::host;
        row.cls = r.field("millis") != nullptr ? "wait" : "event";
        push(std::move(row));
        return;
    }
    const auto mark = std::find_if(std::begin(kMarks), std::end(kMarks),
                                   [&](const MarkKind &m) { return r.kind == m.kind; });
    row.from = mark != std::end(kMarks) ? mark->lane : Lane::host;
    row.cls = mark != std::end(kMarks) ? mark->cls : "note";
    row.failure = row.cls == "fail";
    if (row.failure) {
        // Added before the id is built, so the numbers start at fail-1 and follow the order of
        // failures_.
        failures_.push_back(r.text);
        row.id = "fail-" + std::to_string(failures_.size());
    }
    const size_t at = push(std::move(row));
    if (r.kind == "route_moves") {
        routeNotes_.emplace_back(at, r.text);
    } else if (r.kind == "probe") {
        if (PictureProbe *p = probe(r.value("iface")); p != nullptr && !p->last) {
            // A record with an "at" field is an answer and wipes the reason kept from earlier
            // tries. One without it replaces the reason but leaves an earlier answered row in
            // place.
            if (r.field("at") != nullptr) {
                p->answered = at;
                p->downWhy.clear();
            } else {
                p->downWhy = r.value("why");
            }
        }
    } else if (r.kind == "probe_gone") {
        endProbe(r.value("iface"), at);
    }
}

// ---- text ---------------------------------------------------------------------

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0.
size_t utf8Length(std::string_view s, size_t i) {
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
    // fail every range test below.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    size_t n = 0;
    unsigned min = 0;
    unsigned cp = 0;
    // The lead byte gives the length and the smallest code point allowed for it. The bytes 0xc0
    // and 0xc1 are left out because they could only begin overlong forms.
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xc2 && c <= 0xdf) {
        n = 2, cp = c & 0x1fu, min = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3, cp = c & 0x0fu, min = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4, cp = c & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + n > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xc0u) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3fu);
    }
    // Refuses overlong forms, surrogates and values past the end of Unicode. The bytes e2 82 ac
    // give 0x20ac and pass with length 3; ed a0 80 give 0xd800 and fail.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        return 0;
    }
    return n;
}

void hexByte(std::string &out, unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out += buf;
}

}  // namespace

// Both kinds of quote are replaced, so the result fits element text and quoted attributes alike.
// Bytes that cannot be shown as they are appear as visible \xNN text.
std::string escapeMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = utf8Length(text, i);
        // Only one byte is consumed, so reading resumes at the very next one: the bytes ff 41
        // become \xff followed by A.
        if (n == 0) {
            hexByte(out, c);
            ++i;
            continue;
        }
        // The range c2 80 to c2 9f is well-formed UTF-8 but holds control characters; c2 a0 and
        // above are copied unchanged.
        if (n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            hexByte(out, c);  // a C1 control
            hexByte(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
            continue;
        }
        if (n > 1) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // Tabs and line breaks fall under this too and come out as \x09 and \x0a.
            if (c < 0x20 || c == 0x7f) {
                hexByte(out, c);
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out;
}

// Counts characters, not bytes, so a cut never splits a sequence; a malformed byte counts as one.
// A text of exactly max characters comes back whole, while a longer one gets three dots beyond
// max. Shorten before escapeMarkup, because a cut afterwards could fall inside an entity.
std::string shortened(const std::string &text, size_t max) {
    size_t i = 0;
    size_t chars = 0;
    while (i < text.size() && chars < max) {
        const size_t n = utf8Length(text, i);
        i += n == 0 ? 1 : n;
        ++chars;
    }
    return i >= text.size() ? text : text.substr(0, i) + "...";
}

// Opening empties an existing file at once, before any page is written. On failure the result is
// null and error is set; otherwise the caller owns the stream until writePicture closes it.
std::FILE *openPicture(const std::string &path, std::string *error) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        *error = "cannot write the picture " + path + ": " + std::strerror(errno);
    }
    return f;
}

// Closes the file in every case, so the caller must not use or close it again.
bool writePicture(std::FILE *file, const std::string &page, std::string *error) {
    const bool written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
    // fclose stands first in the condition so that it runs even after a short write. Its own
    // result counts as well, because buffered data may fail to reach the disk only at that point.
    if (std::fclose(file) != 0 || !written) {
        *error = std::string("cannot write the picture: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace gwsim
