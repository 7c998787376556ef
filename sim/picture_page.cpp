// The picture's drawing: the page of what picture.cpp gathered. Time runs
// down the page, one row per happening; the clock stands on the left
// wherever it moved. Every text goes through escapeMarkup; the page holds
// no script and names no outside resource, and its Content-Security-Policy
// forbids both, so that a text that got through as markup still ran
// nothing and fetched nothing.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "picture.h"
#include "state_word.h"

namespace gwsim {

namespace {

// Turns the gathered rows, probes and reports into one HTML string. Picture::page first settles
// the geometry, because the line's lane, the state strip and the text column all move right as
// more probe columns are needed. It then writes the result, the failures, the findings and the
// legend, and after them two drawings: a sticky heading and the run itself. Both take their x
// positions from the same values, so the heading stays above its columns. Probes and reports refer
// to rows by index, and those indexes are used without a check.
constexpr int kRowHeight = 16;
constexpr int kClockGap = 6;  // more room where the clock moved
constexpr int kTop = 10;
// The line's lane has no constant here: page() computes its x from the number of probe columns and
// passes it to laneX.
constexpr int kHostX = 110, kPluginX = 230, kNetworkX = 350;
// The centre of a probe's bar is 368 + 11 * slot; bars are drawn 8 px wide, which leaves 3 px
// between neighbours.
constexpr int kBarsX = 368, kBarWidth = 11;
// Listed from the lowest byte of the state word to the highest. The row loop counts to four by
// itself and the heading indexes kCellNames by the length of this array, so the two arrays have to
// keep four entries each.
constexpr int kCellWidths[] = {66, 66, 76, 56};
constexpr const char *kCellNames[] = {"link", "started", "provided", "route"};
constexpr size_t kTextChars = 120;
constexpr int kCharWidth = 6;  // of the 11 px text, for the page's width

// A row's cls becomes a second class beside a (arrow), m (mark) or x (text), so a new kind of row
// is drawn in the plain style until it gets a rule here. The text goes into the style element
// unescaped.
const char *kStyle = R"(body{font:14px sans-serif;margin:16px;color:#222;background:#fff}
h1{font-size:20px;margin:0 0 4px}p,li{margin:2px 0}.passed{color:#126b12;font-weight:bold}
.failed{color:#b00;font-weight:bold}.box{border:1px solid #ccc;padding:6px 10px;margin:8px 0;max-width:1200px}
.sw{display:inline-block;width:22px;height:10px;margin-right:4px;vertical-align:middle;border:1px solid #555}
.head{position:sticky;top:0;background:#fff;border-bottom:1px solid #999}
svg text{font:11px sans-serif;fill:#222}svg .t{font:10px monospace;fill:#555}svg .l{font-size:10px;fill:#333}
.lane{stroke:#bbb;stroke-width:1}.ln{font-weight:bold}
.a{stroke:#333;stroke-width:1.2;fill:none}.a.reply{stroke:#888;stroke-dasharray:4 3}
.a.report{stroke:#1b5e20;stroke-width:2.2}.a.notify{stroke:#1b5e20}.a.timer{stroke:#7a4;stroke-dasharray:2 2}
.a.command,.a.uci{stroke:#1565c0}.a.up{stroke:#2e7d32}.a.down{stroke:#b00}
.m{fill:#777}.m.event,.m.wait{fill:#333}.m.log{fill:#a0a}.m.warn{fill:#e65100}.m.route{fill:#1b5e20}
.m.fail{fill:#b00}.m.passed{fill:#126b12}.m.lab{fill:#6a1b9a}
.x.report,.x.route{font-weight:bold;fill:#1b5e20}.x.fail{font-weight:bold;fill:#b00}.x.wait{fill:#555;font-style:italic}
.x.request{font-weight:bold}.failband{fill:#fdd}.gap{stroke:#ddd;stroke-dasharray:2 4}
.bar{fill:#ffcc80;stroke:#e65100;stroke-width:.8}.bar.down{fill:#ddd;stroke:#999}.bar.won{fill:#ffd600;stroke:#1b5e20;stroke-width:2}
.upmark{fill:#2e7d32;stroke:#fff}.won-star{fill:#1b5e20;font-size:13px;font-weight:bold}
.cell{fill:#f4f4f4;stroke:#999;stroke-width:.6}.cell.chg{fill:#fff59d;stroke:#f57f17;stroke-width:1.2}
.cv{font-size:10px}.ah{fill:#333})";

// Only the line's lane uses lineX; the other three stand still however many probes there are.
int laneX(Lane lane, int lineX) {
    switch (lane) {
    case Lane::host:
        return kHostX;
    case Lane::plugin:
        return kPluginX;
    case Lane::network:
        return kNetworkX;
    case Lane::line:
        return lineX;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new lane.
    return kHostX;
}

// These names become parts of element ids, lane-host and lane-name-host for example, so they must
// stay unique and free of spaces.
const char *laneId(Lane lane) {
    switch (lane) {
    case Lane::host:
        return "host";
    case Lane::plugin:
        return "plugin";
    case Lane::network:
        return "network";
    case Lane::line:
        return "line";
    }
    return "host";
}

// Pads to eight digits, so the text is 10 characters and a terminator, well within the buffer.
std::string hexWord(uint32_t word) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", word);
    return buf;
}

// Cell 0 is the lowest byte. For 0x02000100, cell 3 gives "2" and cell 1 hands the byte 1 to
// modeSet; a zero in cell 3 reads "0 (none)".
std::string cellText(uint32_t word, int cell) {
    const uint8_t byte = static_cast<uint8_t>(word >> (8 * cell));
    return cell == 3 ? std::to_string(byte) + (byte == 0 ? " (none)" : "") : modeSet(byte);
}

// The leading space lets calls be chained straight after an element's name. Only the value is
// escaped, so the name must be a literal from this code.
std::string attr(const std::string &name, const std::string &value) {
    return " " + name + "=\"" + escapeMarkup(value) + "\"";
}

// content and cls are escaped but extra is inserted as it is: it must be finished attributes with
// a leading space, such as the result of attr.
std::string text(int x, int y, const std::string &cls, const std::string &content, const std::string &extra = "") {
    return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"" +
           (cls.empty() ? "" : attr("class", cls)) + extra + ">" + escapeMarkup(content) + "</text>";
}

// Why a report's connection took the default route or left it, from the
// word before it and the report's defaultroute.
std::string routeWhy(const PictureReport &r) {
    // The route priority is the top byte of the word: 0x05000000 gives "5". A report with no word
    // on that side gives "unknown".
    const auto priority = [](const std::optional<uint32_t> &w) { return w ? std::to_string(*w >> 24) : "unknown"; };
    if (r.defaultRoute == "1") {
        // A missing word is not taken for priority 0: only a known word with a zero top byte says
        // that no connection held the route.
        const bool none = r.wordBefore && (*r.wordBefore >> 24) == 0;
        return "it takes the default route: " +
               (none ? std::string("no provided connection held it (route priority 0)")
                     : "its Priority is better (lower) than the route priority " + priority(r.wordBefore)) +
               "; the route priority is now " + priority(r.wordAfter);
    }
    return "it leaves the default route where it is: the connection holding it has route priority " +
           priority(r.wordBefore) + ", as good as or better than this one's Priority";
}

std::string clockText(uint64_t millis) { return secondsText(millis); }

}  // namespace

// Changes no member, so calling it again for the same run gives the same page. The exit code
// affects the title, the result line and its class, not the drawing.
std::string Picture::page(int exitCode) const {
    // The vertical place of every row.
    std::vector<int> y(rows_.size());
    // y holds text baselines. Rows at 0, 0 and 1000 ms get 26, 42 and 64: 16 px per row, and 6
    // more before the third because the clock moved.
    int at = kTop;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (i > 0 && rows_[i].millis != rows_[i - 1].millis) {
            at += kClockGap;
        }
        at += kRowHeight;
        y[i] = at;
    }
    // Leaves one row's height below the last baseline; a run with no rows still gets a height of
    // 26.
    const int height = at + kRowHeight;
    int slots = 0;
    for (const PictureProbe &p : probes_) {
        // Slots count from 0, hence the + 1. Taking the highest slot and not the number of probes
        // lets probes that share a column take no extra room.
        slots = std::max(slots, p.slot + 1);
    }
    // The lane stays at 460 until the bars need more: five slots would ask for 453 and get 460,
    // six ask for 464 and get it.
    const int lineX = std::max(kNetworkX + 110, kBarsX + slots * kBarWidth + 30);
    const int stripX = lineX + 30;
    int stripWidth = 0;
    for (int w : kCellWidths) {
        stripWidth += w;
    }
    // The strip is 66 + 66 + 76 + 56 = 264 px wide, so the text column starts 304 px right of the
    // line's lane, at 764 when that lane stands at 460.
    const int textX = stripX + stripWidth + 10;
    size_t longest = 0;
    for (const PictureRow &r : rows_) {
        // size() counts bytes, so text with multi-byte characters is given more room than its
        // characters need. The + 3 is for the dots that shortened adds to a cut text.
        longest = std::max(longest, std::min(r.text.size(), kTextChars + 3));
    }
    const int width = textX + static_cast<int>(longest) * kCharWidth + 20;
    const std::string w = std::to_string(width);

    // Codes other than 0, 1, 3 and 4 share the last text. The title and the result's class know
    // only two outcomes, 0 and the rest.
    const char *result = exitCode == 0   ? "passed"
                         : exitCode == 1 ? "FAILED: an expectation did not hold"
                         : exitCode == 3 ? "the plug-in did not load"
                         : exitCode == 4 ? "the lab could not run or was interrupted"
                                         : "the scenario could not be played";
    std::string out;
    // Merely an estimate to spare reallocations while appending; a longer page still grows as
    // needed.
    out.reserve(16384 + rows_.size() * 700);
    // The policy's style-src 'unsafe-inline' is needed for the style element and the legend's
    // style attributes to apply; default-src 'none' alone would block them too.
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
           "<title>gwsim: " +
           escapeMarkup(name_) + " (" + (exitCode == 0 ? "passed" : "failed") + ")</title>\n<style>" + kStyle +
           "</style></head>\n<body>\n";
    out += "<h1 id=\"name\">scenario '" + escapeMarkup(name_) + "'</h1>\n";
    out += "<p>" + escapeMarkup(file_) + (summary_.empty() ? "" : ": " + escapeMarkup(summary_)) + "</p>\n";
    out += std::string("<p id=\"result\" class=\"") + (exitCode == 0 ? "passed" : "failed") + "\">result: " +
           escapeMarkup(result) + "</p>\n";
    if (!failures_.empty()) {
        out += "<div class=\"box\" id=\"failures\"><b>What failed</b> (marked in red where it failed):<ul>\n";
        for (size_t i = 0; i < failures_.size(); ++i) {
            // Links count from 1 in the order of failures_, so the failed rows must carry the ids
            // fail-1, fail-2 and so on in that same order.
            out += "<li><a href=\"#fail-" + std::to_string(i + 1) + "\">" + escapeMarkup(failures_[i]) + "</a></li>\n";
        }
        out += "</ul></div>\n";
    }
    out += "<div class=\"box\" id=\"findings\"><b>What was found</b><ul>\n";
    if (reports_.empty()) {
        out += "<li>No probe won: the plug-in sent no report (notification 87).</li>\n";
    }
    // The reports and what else moved the route, in the order they came.
    size_t note = 0;
    // note is a cursor that outlives the calls and only moves forward, so a note is written once.
    // This needs routeNotes_ in ascending row order. The <= puts a note on the report's own row
    // ahead of the report.
    const auto notesBefore = [&](size_t row) {
        for (; note < routeNotes_.size() && routeNotes_[note].first <= row; ++note) {
            out += "<li>at " + clockText(rows_[routeNotes_[note].first].millis) + " s: " +
                   escapeMarkup(routeNotes_[note].second) + "</li>\n";
        }
    };
    for (const PictureReport &r : reports_) {
        notesBefore(r.row);
        // An empty probe means that no probe's connection-up brought the report, and an empty vlan
        // reads as untagged.
        out += "<li><a href=\"#" + rows_[r.row].id + "\">at " + clockText(rows_[r.row].millis) + " s</a>: " +
               (r.probe.empty() ? std::string("a report") : "probe <b>" + escapeMarkup(r.probe) + "</b> came up and won") +
               ": " + escapeMarkup(r.mode) + " " + escapeMarkup(r.proto) +
               (r.vlan.empty() ? " untagged" : " VLAN " + escapeMarkup(r.vlan)) +
               ", defaultroute=" + escapeMarkup(r.defaultRoute) + "; " + escapeMarkup(routeWhy(r)) + ".</li>\n";
    }
    // The row count is above any valid index, so this writes the notes left after the last report,
    // or all of them when there was no report.
    notesBefore(rows_.size());
    out += "</ul></div>\n";
    // The colour samples repeat fills from kStyle (.bar, .bar.down, .bar.won, .cell.chg and
    // .failband); a colour changed there has to be changed here as well.
    out += "<div class=\"box\" id=\"legend\"><b>How to read it</b>: time runs down the page, one row per happening, "
           "the " +
           std::string(lab_ ? "wall clock (seconds since the run began)" : "simulated clock (seconds)") +
           " on the left where it moved."
           "<ul><li>Arrows: a request or notification from the host daemon to the plug-in (solid, with its "
           "number in the run and the notification's id), the reply (dashed), the plug-in's report "
           "(notification 87, thick green), its timer (dotted green), its commands and UCI changes to the "
           "network daemon (blue), a probe or connection coming up on the line (green, from the right).</li>"
           "<li><span class=\"sw\" style=\"background:#ffcc80\"></span>a probe, from the commit that wrote it to the "
           "one that removed it; <span class=\"sw\" style=\"background:#ddd\"></span>one that nothing answered; "
           "a green dot where it came up; <span class=\"sw\" style=\"background:#ffd600\"></span>&#9733; the probe "
           "that won (its connection-up brought the report). Hover a bar for its name.</li>"
           "<li>After each reply, the state word AutoWANState in its four bytes: link (uplinks up), started "
           "(modes being probed), provided (modes with a connection), route priority (the Priority of the "
           "connection holding the default route, 0 none); <span class=\"sw\" style=\"background:#fff59d\"></span>"
           "a byte the request changed.</li>"
           "<li>A report takes the default route when no provided connection holds it (route priority 0) or when "
           "its entry's Priority is better (lower) than the route priority; otherwise it says defaultroute=0.</li>"
           "<li><span class=\"sw\" style=\"background:#fdd\"></span>a failed expectation or a broken rule, "
           "on the row where it failed.</li></ul></div>\n";

    // The lane names and the strip's columns, kept in sight.
    std::string head = "<div class=\"head\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
                       "\" height=\"34\" id=\"lanes\">";
    const struct {
        Lane lane;
        const char *name, *under;
    } names[] = {{Lane::host, "host daemon", ""},
                 {Lane::plugin, "plug-in", ""},
                 {Lane::network, "network daemon", "and kernel; probes"},
                 {Lane::line, lab_ ? "ISP" : "line", lab_ ? "(real servers)" : "(the scenario)"}};
    head += text(4, 14, "ln", "clock") + text(4, 28, "t", lab_ ? "wall, s" : "sim., s");
    for (const auto &n : names) {
        const int x = laneX(n.lane, lineX);
        // Centred on the same x that the lane's vertical line uses in the lower drawing.
        head += text(x, 14, "ln", n.name, attr("id", std::string("lane-name-") + laneId(n.lane)) +
                                               " text-anchor=\"middle\"");
        head += text(x, 28, "l", n.under, " text-anchor=\"middle\"");
    }
    head += text(stripX, 12, "ln", "AutoWANState after the request");
    int cx = stripX;
    for (size_t c = 0; c < std::size(kCellWidths); ++c) {
        head += text(cx + 2, 28, "l", kCellNames[c]);
        // Advances by the full width, as the row loop does for its cells; otherwise the names
        // would drift away from the columns.
        cx += kCellWidths[c];
    }
    head += text(textX, 20, "ln", "what happened (the story)");
    out += head + "</svg></div>\n";

    // refX 8 puts the arrow's tip on the end of the line. The marker turns with the line's
    // direction, so replies going left need no second marker.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"run\" width=\"" + w + "\" height=\"" +
           std::to_string(height) + "\">\n<defs><marker id=\"ah\" viewBox=\"0 0 8 8\" refX=\"8\" refY=\"4\" "
           "markerWidth=\"7\" markerHeight=\"7\" orient=\"auto-start-reverse\"><path class=\"ah\" "
           "d=\"M0,0 L8,4 L0,8 z\"/></marker></defs>\n";
    // Failure bands first, behind everything.
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].failure) {
            // The band runs from 11 px above the baseline to 5 px below it: for a baseline of 42,
            // from 31 to 47.
            out += "<rect class=\"failband\" x=\"0\" y=\"" + std::to_string(y[i] - kRowHeight + 5) + "\" width=\"" +
                   w + "\" height=\"" + std::to_string(kRowHeight) + "\"/>\n";
        }
    }
    // SVG paints in document order, so the lanes come before the bars and arrows that have to lie
    // over them.
    for (const Lane lane : {Lane::host, Lane::plugin, Lane::network, Lane::line}) {
        const std::string x = std::to_string(laneX(lane, lineX));
        out += "<line class=\"lane\" id=\"lane-" + std::string(laneId(lane)) + "\" x1=\"" + x + "\" x2=\"" + x +
               "\" y1=\"0\" y2=\"" + std::to_string(height) + "\"/>\n";
    }
    // The probes.
    for (size_t i = 0; i < probes_.size(); ++i) {
        const PictureProbe &p = probes_[i];
        const int x = kBarsX + p.slot * kBarWidth;
        const int top = y[p.first] - 4;
        // A probe that was not removed reaches almost to the bottom of the drawing.
        const int bottom = p.last ? y[*p.last] : height - 4;
        // A probe that was answered but did not come up is not grey: it keeps the ordinary colour.
        // Winning takes precedence over both.
        const bool down = !p.up && !p.answered;
        const std::string cls = std::string("bar") + (p.won ? " won" : down ? " down" : "");
        std::string title = "probe " + p.iface + " (" + p.proto + "): written at " + clockText(rows_[p.first].millis) +
                            " s, " +
                            (p.last ? "removed at " + clockText(rows_[*p.last].millis) + " s" : "still there at the end");
        if (p.up) {
            title += "; up at " + clockText(rows_[*p.up].millis) + " s";
        }
        if (p.won) {
            title += "; won: its connection-up brought the report";
        }
        if (!p.downWhy.empty()) {
            title += "; stayed down: " + p.downWhy;
        }
        // The id comes from the probe's position, since two probes may have the same interface
        // name; the name itself goes into data-iface. A probe written and removed on one row still
        // gets a bar 4 px high.
        out += "<g class=\"probe\" id=\"probe-" + std::to_string(i + 1) + "\"" + attr("data-iface", p.iface) +
               "><title>" + escapeMarkup(title) + "</title><rect" + attr("class", cls) + " x=\"" +
               std::to_string(x - 4) + "\" y=\"" + std::to_string(top) + "\" width=\"8\" height=\"" +
               std::to_string(std::max(4, bottom - top)) + "\" rx=\"3\"/>";
        if (p.up) {
            out += "<circle class=\"upmark\" cx=\"" + std::to_string(x) + "\" cy=\"" + std::to_string(y[*p.up] - 4) +
                   "\" r=\"4\"/>";
            if (p.won) {
                // The star needs the row where the probe came up; a winner without one shows only
                // the gold bar.
                out += text(x + 5, y[*p.up] + 1, "won-star", "\u2605");
            }
        }
        out += "</g>\n";
    }
    // The rows.
    std::optional<uint32_t> shownBefore;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const PictureRow &r = rows_[i];
        const int ry = y[i];
        out += "<g" + attr("class", "row " + r.cls) + (r.id.empty() ? "" : attr("id", r.id)) + ">";
        // The clock is written on the first row and then only where it differs from the row above,
        // the same test that widened the spacing.
        if (i == 0 || r.millis != rows_[i - 1].millis) {
            if (i > 0) {
                // Drawn 12 px above this baseline and so 10 px below the previous one, inside the
                // widened gap.
                out += "<line class=\"gap\" x1=\"0\" x2=\"" + w + "\" y1=\"" +
                       std::to_string(ry - kRowHeight + 4) + "\" y2=\"" + std::to_string(ry - kRowHeight + 4) + "\"/>";
            }
            out += text(62, ry, "t", clockText(r.millis), " text-anchor=\"end\"");
        }
        const int x1 = laneX(r.from, lineX);
        if (r.to) {
            const int x2 = laneX(*r.to, lineX);
            const int ay = ry - 1;
            // The arrow stops 2 px short of its target lane on either side: host to plug-in runs
            // from 110 to 228, the reply from 230 to 112.
            out += "<line" + attr("class", "a " + r.cls) + " x1=\"" + std::to_string(x1) + "\" x2=\"" +
                   std::to_string(x2 + (x2 > x1 ? -2 : 2)) + "\" y1=\"" + std::to_string(ay) + "\" y2=\"" +
                   std::to_string(ay) + "\" marker-end=\"url(#ah)\"/>";
            out += text(std::min(x1, x2) + 12, ay - 3, "l", r.label);
        } else {
            out += "<circle" + attr("class", "m " + r.cls) + " cx=\"" + std::to_string(x1) + "\" cy=\"" +
                   std::to_string(ry - 1) + "\" r=\"4\"/>";
        }
        if (r.word) {
            // Takes what follows the first hyphen of the row's id: an id "x-3" gives word-3.
            // Without a hyphen, npos + 1 wraps to 0 and the whole id is used.
            out += "<g class=\"word\" id=\"word-" + r.id.substr(r.id.find('-') + 1) + "\" data-word=\"" +
                   hexWord(*r.word) + "\">";
            int x = stripX;
            for (int c = 0; c < 4; ++c) {
                const uint32_t mask = 0xffu << (8 * c);
                // Compares with the word drawn last, so the first word of a run has all four cells
                // marked. From 0x00000101 to 0x02000101 only the route cell differs.
                const bool changed = !shownBefore || ((*shownBefore ^ *r.word) & mask) != 0;
                out += "<rect class=\"cell" + std::string(changed ? " chg" : "") + "\" x=\"" + std::to_string(x) +
                       "\" y=\"" + std::to_string(ry - 11) + "\" width=\"" + std::to_string(kCellWidths[c] - 2) +
                       "\" height=\"14\"/>";
                out += text(x + 3, ry - 1, "cv", cellText(*r.word, c));
                x += kCellWidths[c];
            }
            out += "</g>";
            // Set only on rows that carry a word, so rows in between do not disturb the
            // comparison.
            shownBefore = r.word;
        }
        std::string line = r.text;
        for (const PictureReport &rep : reports_) {
            // The winner is appended to a copy, before the cut below, so rows_ keeps the story's
            // own text.
            if (rep.row == i && !rep.probe.empty()) {
                line += " <= probe " + rep.probe + " won";
            }
        }
        // Cut before escaping: a cut made afterwards could split an entity in the middle.
        const std::string shown = shortened(line, kTextChars);
        // A difference in size tells that the text was cut; the full line is then added as a
        // title, which browsers show on hovering.
        out += "<text" + attr("class", "x " + r.cls) + " x=\"" + std::to_string(textX) + "\" y=\"" +
               std::to_string(ry) + "\">" + escapeMarkup(shown) +
               (shown.size() != line.size() ? "<title>" + escapeMarkup(line) + "</title>" : "") + "</text>";
        out += "</g>\n";
    }
    out += "</svg>\n</body></html>\n";
    return out;
}

}  // namespace gwsim
