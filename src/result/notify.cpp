#include "detect/detect.h"
#include "model/autowan_model.h"
#include "model/modes.h"
#include "model/probe_names.h"
#include "result/result.h"
#include "sl/help_objlist.h"
#include "sl/host.h"
#include "sl/log.h"
#include "sl/text.h"

namespace aw::result {

namespace {

constexpr char kOp[] = "sl_autowan_notify";

// How a link notification changes the state word.
struct LinkRow {
    uint32_t startedBit;  // while clear, the group's probes are removed first
    uint32_t stopModes;
    uint32_t startMode;
    uint32_t clearBits;
    uint32_t setBits;
};
// The whole group is stopped and loses its started bits, so that afterwards PTM is the one mode of
// it marked as started.
constexpr LinkRow kPtmLink = {startedBits(MODE_PTM), kModeDslGroup, MODE_PTM,
                              startedBits(kModeDslGroup) | linkBits(MODE_ATM),
                              startedBits(MODE_PTM) | linkBits(MODE_PTM)};
// Ethernet clears nothing, so the bits of the DSL modes survive its link-up.
constexpr LinkRow kEthLink = {startedBits(MODE_ETH), MODE_ETH, MODE_ETH, 0, startedBits(MODE_ETH) | linkBits(MODE_ETH)};
// Unlike the PTM row, this one clears the link bits of the whole group, ATM's own included, and
// then sets ATM's again.
constexpr LinkRow kAtmLink = {startedBits(MODE_ATM), kModeDslGroup, MODE_ATM,
                              startedBits(kModeDslGroup) | linkBits(kModeDslGroup),
                              startedBits(MODE_ATM) | linkBits(MODE_ATM)};

// NextNode lets the walk go on, so a later matching parameter can try again; Done ends it.
enum class Outcome { NextNode, Done };

// The list is owned locally until the last step, so each early return releases it and the message
// keeps what it had.
Outcome linkReaction(SlMsg *msg, const LinkRow &row, bool failWithoutList) {
    ObjListOwner list(
        host::loadAutoWan([] { AW_LOG(kLogCritical, kOp, "Failed to create ObjList for pxAutoWANObjList\n"); }));
    if (!list) {
        if (failWithoutList) {
            msg->status = SL_STATUS_FAILED;
        }
        return Outcome::Done;
    }
    uint32_t word = 0;
    if (!readStateWord(list.get(), word)) {
        return Outcome::NextNode;
    }
    if ((word & row.startedBit) == 0) {
        (void)detect::stopOn(row.stopModes);
    }
    // The new word is written only after a successful start; otherwise it would mark a mode as
    // started that has no detection running.
    if (detect::startOn(row.startMode, 0) != kOk) {
        return Outcome::NextNode;
    }
    // Clearing comes before setting because the masks overlap: the PTM row has PTM's started bit
    // in both, and it must end up set.
    word = (word & ~row.clearBits) | row.setBits;
    if (!writeStateWord(list.get(), word)) {
        return Outcome::NextNode;
    }
    storeResultList(msg, list.release());
    return Outcome::Done;
}

// The links of one notification whose reaction has run, whatever its
// outcome: a later node naming one of them is passed over, so that a
// notification that repeats a link stops and starts its modes once, not
// once a node; a node naming another link is still tried.
class LinksTried {
public:
    // True the first time the link is asked for, false after that.
    bool first(const LinkRow &row) {
        const bool tried = (modes_ & row.startMode) != 0;
        modes_ |= row.startMode;
        return !tried;
    }

private:
    uint32_t modes_ = 0;
};

void dslEthLink(SlMsg *msg) {
    LinksTried tried;
    forEachParam(msg->paramList, [msg, &tried](std::string_view name, std::string_view value) {
        if (!startsWithNoCase(name, "device"sv)) {
            return true;
        }
        const LinkRow *row = nullptr;
        if (containsNoCase(value, "ptm"sv)) {
            row = &kPtmLink;
        } else if (startsWith(value, "eth1"sv)) {
            row = &kEthLink;
        } else {
            return true;
        }
        return !tried.first(*row) || linkReaction(msg, *row, false) == Outcome::NextNode;
    });
}

void atmLink(SlMsg *msg) {
    LinksTried tried;
    forEachParam(msg->paramList, [msg, &tried](std::string_view name, std::string_view value) {
        if (!startsWithNoCase(name, "iface"sv) || !containsNoCase(value, "atm"sv)) {
            return true;
        }
        return !tried.first(kAtmLink) || linkReaction(msg, kAtmLink, true) == Outcome::NextNode;
    });
}

void connectionDeleted(SlMsg *msg) {
    uint32_t mode = 0;
    forEachParam(msg->paramList, [msg, &mode](std::string_view name, std::string_view value) {
        if (startsWithNoCase(name, "enable"sv)) {
            if (!startsWithNoCase(value, "false"sv) && !startsWithNoCase(value, "0"sv)) {
                AW_LOG(kLogError, kOp, "No Autowans were deleted. So doing nothing.\n");
                return false;
            }
            return true;
        }
        if (startsWithNoCase(name, "mode"sv)) {
            // A value that names no mode a user may delete keeps the mode
            // of an earlier one.
            if (const uint32_t named = modeFromText(value, ModeNames::UserDeletes)) {
                mode = named;
            }
            if (AwObjList *list = userDeleteFor(mode)) {
                storeResultList(msg, list);
                return false;
            }
        }
        return true;
    });
}

void connectionUp(SlMsg *msg) {
    char connection[64];
    char device[64];
    connection[0] = '\0';
    device[0] = '\0';
    forEachParam(msg->paramList, [&](std::string_view name, std::string_view value) {
        if (startsWithNoCase(name, "connname"sv)) {
            (void)copyText(connection, value);
        } else if (startsWithNoCase(name, "device"sv)) {
            (void)copyText(device, value);
        }
        return true;
    });
    const std::string_view conn = fieldText(connection);
    if (containsNoCase(conn, "awn"sv)) {
        AW_LOG(kLogDebug, kOp, "CPE came up with an autowan. Check in internet connections page.\n");
    } else if (namesProbeInterface(conn)) {
        reportWan(msg, device);
    }
}

}  // namespace

void handleNotify(SlMsg *msg) {
    // Set before the dispatch so that a handler can still turn it into a failure; an id without a
    // case is answered with OK.
    msg->status = SL_STATUS_OK;
    switch (msg->notifyId) {
    case AW_NOTIFY_LINK_DSL_ETH:
        dslEthLink(msg);
        break;
    case AW_NOTIFY_LINK_ATM:
        atmLink(msg);
        break;
    case AW_NOTIFY_WAN_DELETED:
        connectionDeleted(msg);
        break;
    case AW_NOTIFY_CONN_UP:
    case AW_NOTIFY_CONN_UP_ALT:
        connectionUp(msg);
        break;
    default:
        break;
    }
}

}  // namespace aw::result
