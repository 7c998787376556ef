// A picture of a run: one self-contained HTML page (inline SVG and CSS, no
// script, nothing fetched) drawn from the same records as the story and the
// trace (Story::listen). Lanes for the host daemon, the plug-in, the
// network daemon with the kernel, and the line (the lab: the ISP's real
// servers); every request, reply and notification an arrow, every probe a
// bar from the commit that wrote it to the one that removed it, the state
// word after every request as a strip of its four bytes, every failure
// marked on its row.
//
// The picture knows nothing of the gateway: it reads the records' kinds and
// fields only (picture.cpp); picture_page.cpp draws what it gathered. Every
// text in the page goes through escapeMarkup.
#ifndef GWSIM_PICTURE_H
#define GWSIM_PICTURE_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "story.h"

namespace gwsim {

// The lanes, left to right.
enum class Lane { host, plugin, network, line };

// One row of the picture: an arrow between two lanes, or a mark on one.
struct PictureRow {
    uint64_t millis = 0;
    Lane from = Lane::host;
    std::optional<Lane> to;  // an arrow when set, else a mark on from
    std::string label;       // on the arrow: "#3 73"
    std::string text;        // the story's line
    std::string cls;         // what it is: request, reply, report, notify, timer, command, uci, probe, event, ...
    std::string id;          // an element id for the readers of the page ("" for none)
    std::optional<uint32_t> word;      // the state word after a request (on a reply row)
    std::optional<uint32_t> wordBefore;  // the word of the reply before it
    bool failure = false;              // a failed expectation or a broken invariant
};

// A probe: from the row that wrote its interface section to the row that
// deleted it (or the last row, when it stays).
struct PictureProbe {
    std::string iface;
    std::string proto;
    size_t first = 0;
    std::optional<size_t> last;
    std::optional<size_t> up;        // the row where it came up
    std::optional<size_t> answered;  // the row where the line answered it
    std::string downWhy;             // why it stayed down, when it did
    bool won = false;                // it came up and the plug-in reported it
    int slot = 0;                    // its column among the probes
};

// A report and what it did to the default route, for the page's findings.
struct PictureReport {
    size_t row = 0;
    std::string probe;  // the probe whose connection-up brought it ("" when none)
    std::string text;   // the report's parameters
    std::string mode, proto, vlan, defaultRoute;
    std::optional<uint32_t> wordBefore, wordAfter;
};

class Picture {
public:
    // lab: the clock is the wall clock and the line is the ISP's servers.
    explicit Picture(bool lab) : lab_(lab) {}

    // Every record of the story and of the trace, in order.
    void add(const Record &record);

    // The page, once the run has ended with this exit code (gateway.h).
    std::string page(int exitCode) const;

    // What was gathered (the page and its tests read it).
    const std::vector<PictureRow> &rows() const { return rows_; }
    const std::vector<PictureProbe> &probes() const { return probes_; }
    const std::vector<PictureReport> &reports() const { return reports_; }
    const std::string &name() const { return name_; }

private:
    size_t push(PictureRow row);
    PictureProbe *probe(const std::string &iface);
    void endProbe(const std::string &iface, size_t row);

    bool lab_;
    std::string name_, file_, summary_;
    std::vector<PictureRow> rows_;
    std::vector<PictureProbe> probes_;
    std::vector<PictureReport> reports_;
    std::vector<std::string> failures_;
    // What moved the default route besides a report: the host's moves, and
    // a request that changed the word's route priority (a deletion); by row.
    std::vector<std::pair<size_t, std::string>> routeNotes_;
    std::string requestText_;  // the current request's
    size_t requests_ = 0;
    std::optional<uint32_t> word_;    // after the last reply
    std::string upProbe_;             // the probe whose connection-up the current request carries
    std::optional<size_t> pendingReport_;  // a report whose word comes with the reply
};

// text made safe for HTML and XML text and attribute values: the markup
// characters as entities; a control byte (C0, DEL, a C1 control in UTF-8)
// and a byte that is not part of well-formed UTF-8 as the visible text
// \xNN, as the plug-in's log writes them.
std::string escapeMarkup(std::string_view text);

// At most max characters of text (UTF-8 sequences kept whole), with "..."
// when it was cut.
std::string shortened(const std::string &text, size_t max);

// The page's file, opened before the run (a lab run moves into namespaces
// of its own), or nullptr and the reason. writePicture writes the page and
// closes the file; false and the reason when it cannot.
std::FILE *openPicture(const std::string &path, std::string *error);
bool writePicture(std::FILE *file, const std::string &page, std::string *error);

}  // namespace gwsim

#endif
